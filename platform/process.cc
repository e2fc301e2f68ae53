#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/screen.h"

namespace qc {
namespace {

sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void HoldSignals() {
  sigset_t set = HeldSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseSignals() {
  FlushScreen();
  sigset_t set = HeldSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

LocalDate CurrentLocalDate() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  LocalDate date;
  date.day = local.tm_mday;
  date.month = local.tm_mon + 1;
  date.year = local.tm_year + 1900;
  return date;
}

}  // namespace qc
