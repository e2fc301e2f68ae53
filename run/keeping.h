// --keep=N: the plan of what the night keeps, made once every user is read
// and before the checks that end a dry run, so that a dry run meets the
// same refusals; and what the summary says of it.
#ifndef QUILLCOUNT_RUN_KEEPING_H_
#define QUILLCOUNT_RUN_KEEPING_H_

#include <string>
#include <vector>

#include "run/night.h"

namespace qc {

// The phase: the night's KeepPlan, or its refusal (status 1, nothing
// changed) when the directory of kept generations is a link, a file or
// cannot be written, or a name of it cannot be looked at.
PhaseResult PlanKept(Run& run);

// The summary's lines of what the night kept, pruned and left alone (or,
// for a dry run, would), for a night that ends as `end`: none unless it
// swapped (or would).
std::vector<std::string> KeepingLines(const Run& run, const PhaseResult& end);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_KEEPING_H_
