/*
 * Forks a child that takes a flock and reports through a pipe, so that the constructor waits for
 * the lock itself and not for a guessed delay.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qc {
namespace test {

LockHolder::LockHolder(const std::string& dir, double seconds, bool shared) {
  int ready[2];
  if (pipe(ready) != 0) {
    ADD_FAILURE() << "no pipe for the lock holder";
    return;
  }
  pid_ = fork();
  if (pid_ < 0) ADD_FAILURE() << "no lock holder could be started";
  if (pid_ == 0) {
    close(ready[0]);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, shared ? LOCK_SH : LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    const time_t whole = static_cast<time_t>(seconds);
    struct timespec hold = {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
    // An interrupted nanosleep leaves the remaining time in `hold`, so the loop sleeps only the
    // rest.
    while (nanosleep(&hold, &hold) != 0) {
    }
    _exit(0);
  }
  // With this end still open, the read below would never see end of file if the child ended
  // without the lock.
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder took the lock";
  close(ready[0]);
}

LockHolder::~LockHolder() {
  // Without a child pid_ is -1, and kill(-1) would signal every process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace test
}  // namespace qc
