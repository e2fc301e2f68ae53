// Another process that holds a directory's lock, as flock(1) or another
// run of quillcount would.
#ifndef QUILLCOUNT_TESTS_SUPPORT_LOCK_HOLDER_H_
#define QUILLCOUNT_TESTS_SUPPORT_LOCK_HOLDER_H_

#include <sys/types.h>

#include <string>

namespace qc {
namespace test {

// A child that takes a flock on `dir`, exclusive or (as `flock -s` does, a
// backup job say) shared: the constructor returns once it holds it. It keeps
// it `seconds` and ends; killed when the object goes, if still there.
class LockHolder {
 public:
  LockHolder(const std::string& dir, double seconds, bool shared = false);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_LOCK_HOLDER_H_
