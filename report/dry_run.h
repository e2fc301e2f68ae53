// What a dry run shows on the console: each user's verdict after the usual
// console line, and a summary at the end.
#ifndef QUILLCOUNT_REPORT_DRY_RUN_H_
#define QUILLCOUNT_REPORT_DRY_RUN_H_

#include <string>

#include "assess/assess.h"
#include "userbase/records.h"

namespace qc {

// Deleted and why; untouchable; or the level and flag bytes before -> after
// (or unchanged). `name` is the printable name.
void ShowDryRunVerdict(const UserRecord& before, const UserRecord& after,
                       const UserVerdict& verdict, const std::string& name);

// The counts, then `guardLine` when it is not empty (what --max-delete
// would do), and a note when MAINT.TMP would stop the real run.
void ShowDryRunSummary(const RunCounts& counts, const std::string& guardLine, bool tempPresent);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_DRY_RUN_H_
