// The fault seam. A test makes the nth file operation of a kind fail (or
// kills the process there) without a full disk, and installs a hook that the
// run calls at named points. Nothing in the product sets either: the file
// layer asks FaultAt before each operation it counts, and that is all.
#ifndef QUILLCOUNT_PLATFORM_FAULT_H_
#define QUILLCOUNT_PLATFORM_FAULT_H_

#include <string>

namespace qc {

// kRead is each refill of a read buffer from the disk. kStat is the look at
// a name (lstat); kLink and kUnlink are the two halves of a rename done
// without the no-replace flag, and the removal of a name.
enum class OpKind { kAny, kOpen, kRead, kWrite, kSync, kClose, kRename, kStat, kLink, kUnlink };

// The nth operation (1-based) of `kind` whose path contains `pathPart`
// fails with `error`, or the process kills itself with SIGKILL (or
// `killSignal`) there.
struct FaultPlan {
  OpKind kind = OpKind::kAny;
  std::string pathPart;
  long nth = 0;  // 0: nothing fails
  int error = 5;  // EIO
  bool kill = false;
  int killSignal = 9;  // SIGKILL; a catchable one (SIGINT) tests the run's handler
  bool persist = false;  // every matching operation from the nth on fails
  // The file system refuses renameat2's RENAME_NOREPLACE (EINVAL), so that a
  // rename that never replaces is done as link + unlink. Holds whatever nth is.
  bool refuseNoReplaceFlag = false;
};
void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
// Operations counted since the last SetFaultPlan/ClearFaultPlan, all kinds.
long CountedOperations();

// For the file layer: counts one operation of `kind` on `path` and gives the
// errno the plan fails it with, or 0 when it goes ahead.
int FaultAt(OpKind kind, const std::string& path);
// For the file layer: whether the plan makes renameat2 refuse RENAME_NOREPLACE.
bool NoReplaceFlagRefused();

// Called by the run at named points: "in-loop" (after the first user),
// "before-swap" (after the checked close,
// before the live files are compared with their stamps), "before-pair-1" to
// "before-pair-3" (in the commit, before a pair's live file is checked again)
// and "pair-swapped" (after each pair's renames, with the signals held). Tests set it to
// change files behind the run's back or to signal it.
using TestHook = void (*)(const char* point);
void SetTestHook(TestHook hook);
void CallTestHook(const char* point);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FAULT_H_
