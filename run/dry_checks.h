// What a dry run looks at instead of creating a run's output: whether the
// creation of its staged file, and the owner it must be given, would
// succeed. Each gives the error the real run's step would meet, or none.
#ifndef QUILLCOUNT_RUN_DRY_CHECKS_H_
#define QUILLCOUNT_RUN_DRY_CHECKS_H_

#include <sys/types.h>

#include <string>

#include "platform/file_system.h"

namespace qc {

// The staged file of the output `finalPath`, as its creation would meet
// it: EISDIR for a directory at the final name, EEXIST for a directory
// under the staged name (the real run cannot remove it), a failure to look
// at either, or what a create in its directory would get (no such
// directory, not writable, a read-only file system).
[[nodiscard]] Status ProbeStagedOutput(FileSystem& fs, const std::string& finalPath);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_DRY_CHECKS_H_
