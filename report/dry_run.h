// What a dry run shows on the console for each user: its verdict after the
// usual console line. Its summary is the run's (report/summary.h).
#ifndef QUILLCOUNT_REPORT_DRY_RUN_H_
#define QUILLCOUNT_REPORT_DRY_RUN_H_

#include <string>

#include "assess/assess.h"
#include "report/names.h"
#include "userbase/records.h"

namespace qc {

// Deleted and why; untouchable; or the level and flag bytes before -> after
// (or unchanged). `name` is the printable name.
void ShowDryRunVerdict(const UserRecord& before, const UserRecord& after,
                       const UserVerdict& verdict, const ShownName& name);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_DRY_RUN_H_
