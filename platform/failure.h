// A failed operation on a name: what was tried, on which name (and, for a
// rename, to which), and the system's errno. Everything the run says about
// a failed call is said from one of these, in one way:
// "Unable to rename USERS.BAK to USERS.BBS: Read-only file system".
#ifndef QUILLCOUNT_PLATFORM_FAILURE_H_
#define QUILLCOUNT_PLATFORM_FAILURE_H_

#include <string>

#include "platform/stamp.h"

namespace qc {

enum class Op {
  kOpen,        // "open NAME"
  kCreate,      // "create NAME"
  kRead,        // "read NAME"
  kWrite,       // "write NAME"
  kSync,        // "sync NAME"
  kClose,       // "close NAME"
  kStat,        // "stat NAME"
  kRename,      // "rename NAME to TO"
  kRenameBack,  // "rename NAME back to TO"
  kRemove,      // "remove NAME"
  kSyncDir,     // "sync the directory NAME"
  kMakeDir,     // "make the directory NAME"
  kRemoveDir,   // "remove the directory NAME"
  kLockDir,     // "lock the directory NAME"
  kCall,        // "NAME": a call with its arguments, "setuid(1000)"
};

struct Failure {
  Op op = Op::kStat;
  std::string name;  // as it is to be shown (made printable by whoever names it)
  std::string to;    // kRename, kRenameBack: the name renamed to
  int error = 0;     // errno; 0: nothing failed

  bool failed() const { return error != 0; }
};

// A failure of `status`, or none when it is ok.
Failure FailureOf(Status status, Op op, std::string name, std::string to = std::string());

// "rename USERS.BAK to USERS.BBS": the operation and its names.
std::string OperationText(const Failure& failure);
// "Unable to rename USERS.BAK to USERS.BBS: Read-only file system".
std::string UnableText(const Failure& failure);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FAILURE_H_
