// The system calls under the two screen channels of platform/screen.cc, one
// implementation per platform (posix_screen_io.cc, win32_screen_io.cc):
// everything else of the screen is the same everywhere.
#ifndef QUILLCOUNT_PLATFORM_SCREEN_IO_H_
#define QUILLCOUNT_PLATFORM_SCREEN_IO_H_

#include <cstddef>

namespace qc {

// Writes all of `count` bytes to standard output (`fd` 1) or standard error
// (2). A failed write drops the rest: nobody reads it any more, and the run
// goes on.
void WriteStandard(int fd, const char* data, size_t count);
// When standard error is a pipe, makes it hold at least `bytes`: true when
// it does.
bool EnlargeConsolePipe(size_t bytes);
// Whether standard error is a terminal that takes escape sequences.
bool StandardErrorIsTerminal();
// Has `forget` called in every child this process forks: false when that
// cannot be arranged.
bool ForgetInForkedChildren(void (*forget)());
// From the handler of an ending signal whose default action is back in
// force: writes `count` bytes to standard error unbuffered, then ends the
// process as that signal does.
void WriteAndEndBySignal(int sig, const char* data, size_t count);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_SCREEN_IO_H_
