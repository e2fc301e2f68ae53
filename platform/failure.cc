/*
 * Turns a failed status into the words of a message: FailureOf joins the errno to the operation
 * and its names, OperationText chooses the wording by operation, and UnableText puts that wording
 * between "Unable to " and the error's text.
 */
#include "platform/failure.h"

#include <utility>

namespace qc {

// An ok status gives error 0, so failed() is false although the operation and the names are filled
// in.
Failure FailureOf(Status status, Op op, std::string name, std::string to) {
  Failure failure;
  failure.op = op;
  failure.name = std::move(name);
  failure.to = std::move(to);
  failure.error = status.error;
  return failure;
}

std::string OperationText(const Failure& failure) {
  switch (failure.op) {
    case Op::kOpen: return "open " + failure.name;
    case Op::kCreate: return "create " + failure.name;
    case Op::kRead: return "read " + failure.name;
    case Op::kWrite: return "write " + failure.name;
    case Op::kSync: return "sync " + failure.name;
    case Op::kClose: return "close " + failure.name;
    case Op::kStat: return "stat " + failure.name;
    case Op::kRename: return "rename " + failure.name + " to " + failure.to;
    case Op::kRenameBack: return "rename " + failure.name + " back to " + failure.to;
    case Op::kRemove: return "remove " + failure.name;
    case Op::kSyncDir: return "sync the directory " + failure.name;
    case Op::kMakeDir: return "make the directory " + failure.name;
    case Op::kRemoveDir: return "remove the directory " + failure.name;
    case Op::kLockDir: return "lock the directory " + failure.name;
    case Op::kCall: return failure.name;
  }
  // Each enumerator has returned above; this serves a value outside them.
  return failure.name;
}

std::string UnableText(const Failure& failure) {
  return "Unable to " + OperationText(failure) + ": " + ErrorText(failure.error);
}

}  // namespace qc
