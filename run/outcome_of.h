// How a run ended, as its outcome line tells it (report/outcome.h): from
// the phase that ended it and, for a swap, from what became of it.
#ifndef QUILLCOUNT_RUN_OUTCOME_OF_H_
#define QUILLCOUNT_RUN_OUTCOME_OF_H_

#include "report/outcome.h"
#include "run/night.h"

namespace qc {

Outcome OutcomeOf(const Run& run, const PhaseResult& result);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_OUTCOME_OF_H_
