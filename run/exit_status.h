// The exit statuses a run ends with, named once. Only the verdict's table
// (run/verdict.cc) gives them out; nothing below run/ includes this.
#ifndef QUILLCOUNT_RUN_EXIT_STATUS_H_
#define QUILLCOUNT_RUN_EXIT_STATUS_H_

namespace qc {

constexpr int kExitOk = 0;
constexpr int kExitStopped = 1;      // stopped before the swap; live files untouched
constexpr int kExitCommandLine = 2;  // refused before any file was opened
constexpr int kExitSwapFailed = 255;

}  // namespace qc

#endif  // QUILLCOUNT_RUN_EXIT_STATUS_H_
