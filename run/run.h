// One run, from the banner to the swap.
#ifndef QUILLCOUNT_RUN_RUN_H_
#define QUILLCOUNT_RUN_RUN_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace qc {

// Runs the tool in the current directory with the words after the program's
// own name; gives the exit status.
int RunQuillcount(const std::vector<std::string>& words, FileSystem& fs);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RUN_H_
