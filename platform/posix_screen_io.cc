#include "platform/screen_io.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qc {

void WriteStandard(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads it any more; the run goes on
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
}

bool EnlargeConsolePipe(size_t bytes) {
  const int wanted = static_cast<int>(bytes);
  struct stat st;
  return fstat(2, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(2, F_SETPIPE_SZ, wanted) >= wanted;
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

bool ForgetInForkedChildren(void (*forget)()) {
  return pthread_atfork(nullptr, nullptr, forget) == 0;
}

// Async-signal-safe: write(2) and raise(3). The handler was installed with
// SA_RESETHAND, so the signal raised again ends the process.
void WriteAndEndBySignal(int sig, const char* data, size_t count) {
  const int savedErrno = errno;
  if (count > 0) {
    const ssize_t written = write(2, data, count);
    static_cast<void>(written);
  }
  raise(sig);
  errno = savedErrno;
}

}  // namespace qc
