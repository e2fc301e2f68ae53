// The file system of the tests: the POSIX one, wrapped. It counts the
// operations of a run and makes the nth of a kind fail (or kills the
// process there) without a full disk; it fires hooks at named operations,
// so that a test can change files behind the run's back or signal it; it
// checks that every rename is made with the stop signals held; it can make
// the owners of files look like another user's and notes the owner the run
// asks for; and it models a power cut: it remembers what was synced (a
// file's data at its fsync, a directory's names at the directory's sync)
// and, when the power is cut, drops what was not: each file it created back
// to its synced bytes, each name created, renamed or removed since its
// directory's last sync (for a rename between two directories: since the
// later of their syncs; a directory made or removed as any name) back to
// how it was (and, for a plan's power cut,
// each such file's status-change time as it was, as a journalling file
// system keeps it).
#ifndef QUILLCOUNT_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define QUILLCOUNT_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_system_wrapper.h"

namespace qc {

// kRead is each refill of a read buffer from the disk. kStat is the look at
// a name (LookAtName); kLink and kUnlink are the two halves of a rename done
// without the no-replace flag, and the removal of a name; kMkdir and kRmdir
// make and remove a directory.
enum class OpKind { kAny, kOpen, kRead, kWrite, kSync, kClose, kRename, kStat, kLink, kUnlink, kMkdir, kRmdir };

// The nth operation (1-based) of `kind` whose path contains `pathPart`
// fails with `error`, or the process kills itself with SIGKILL (or
// `killSignal`) there, or the power is cut there.
struct FaultPlan {
  OpKind kind = OpKind::kAny;
  std::string pathPart;
  long nth = 0;  // 0: nothing fails
  int error = 5;  // EIO
  bool kill = false;
  int killSignal = 9;  // SIGKILL; a catchable one (SIGINT) tests the run's handler
  // The power is cut before the nth operation: what was not synced is
  // dropped and the process is killed (SIGKILL).
  bool powerCut = false;
  bool persist = false;  // every matching operation from the nth on fails
  bool wholeName = false;  // `pathPart` is the whole path, not a part of it
  // The file system refuses renameat2's RENAME_NOREPLACE (EINVAL), so that a
  // rename that never replaces is done as link + unlink. Holds whatever nth is.
  bool refuseNoReplaceFlag = false;
};

// Whether an operation is the plan's nth (or, persisting, from its nth
// on), counting it in `matching` when it matches.
bool PlanMeets(const FaultPlan& plan, long& matching, OpKind kind, const std::string& path);

// A moment of a run, as the tests name it: "in-loop" (while the run reads
// the user base: the refill of USERS.BBS after its first buffer),
// "before-swap" (the run's first look at the name USERS.BBS, after the
// checked close), "before-pair-1" to "before-pair-3" (in a commit, the
// first look at a pair's live name once the journal is in place) and
// "pair-swapped" (after the last rename of each pair, MAINT.TMP's).
using TestHook = void (*)(const char* point);

// One operation as the hooks see it, before it is made and after.
struct Operation {
  OpKind kind = OpKind::kAny;
  std::string path;
  std::string to;  // a rename's or link's new name
  bool after = false;
  bool ok = true;  // after: whether it succeeded
};

class FaultFileSystem : public FileSystemWrapper {
 public:
  explicit FaultFileSystem(FileSystem& real, const FaultPlan& plan = FaultPlan());
  ~FaultFileSystem() override;
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // A new plan; the counts start again.
  void SetPlan(const FaultPlan& plan);
  // A second failure besides the plan's, counted on its own: the nth
  // operation it names fails with its error (its kill and power cut are not
  // used). SetPlan forgets it.
  void AlsoFail(const FaultPlan& plan);
  // Operations counted since the last SetPlan, all kinds.
  long Counted() const { return counted_; }
  void SetHook(TestHook hook) { hook_ = hook; }
  // Called before and after every counted operation.
  void OnOperation(std::function<void(const Operation&)> watch) { watch_ = std::move(watch); }

  // Every rename and link is checked to be made with SIGINT, SIGTERM,
  // SIGHUP and SIGQUIT blocked; one that is not ends the process (status
  // 86, the rename on standard error). For a forked run: RunInChild turns
  // it on.
  void RequireSignalsHeldAtRenames(bool on) { signalsAtRenames_ = on; }

  // The name `name` (exactly as the run spells it) and the open file of
  // that name look owned by `owner`:`group`. An owner asked for with
  // SetOwnerAndMode is noted, and only the mode is set on the disk.
  void PretendOwner(const std::string& name, uid_t owner, gid_t group);
  struct OwnerAsked {
    std::string path;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const std::vector<OwnerAsked>& ownersAsked() const { return ownersAsked_; }

  // From now on what is synced is remembered (a plan with powerCut turns it
  // on too).
  void ModelPowerCut();
  // Drops what was not synced since ModelPowerCut, as a power cut would.
  void CutPower();

  // For the handles.
  int Fault(OpKind kind, const std::string& path);
  void After(OpKind kind, const std::string& path, bool ok, const std::string& to = "");
  void NoteSynced(const std::string& path);
  void Observe(const std::string& path, FileStamp& stamp) const;
  void AskOwner(const std::string& path, uid_t owner, gid_t group, mode_t mode);
  bool pretending() const { return !pretended_.empty(); }

  Status OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                   FileStamp& stamp) override;
  Status CreateExclusive(const std::string& path, std::unique_ptr<FileHandle>& file) override;
  Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) override;
  Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) override;
  Status Lstat(const std::string& path, FileStamp& stamp) override;
  Status StampOfPath(const std::string& path, FileStamp& stamp) override;
  Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                 bool& refused) override;
  Status Link(const std::string& from, const std::string& to) override;
  Status RenameReplacing(const std::string& from, const std::string& to) override;
  Status RemoveName(const std::string& path) override;
  Status MakeDirectory(const std::string& path, ModeBits mode) override;
  Status RemoveDirectory(const std::string& path) override;
  Status SyncDirectory(const std::string& dir) override;

 private:
  // A directory made or removed, as a name renamed into or out of one,
  // holds once its parent (each directory it names) was synced.
  enum class NameOp { kCreate, kRename, kLink, kReplace, kRemove, kMakeDir, kRemoveDir };
  // A file's status-change time before a change of its names.
  struct TimeBefore {
    std::pair<dev_t, ino_t> file;
    std::pair<long long, long> ctime;
  };
  struct NameChange {
    long seq;
    NameOp op;
    std::string from;
    std::string to;
    std::string stash;  // the file a replace or remove took the name of, kept here
    std::vector<std::pair<dev_t, ino_t>> dirs;
    std::vector<TimeBefore> before;
    std::pair<dev_t, ino_t> gone{0, 0};  // a removed directory: what it was
  };
  struct Tracked {
    int fd;
    off_t synced;
  };

  void CheckSignalsHeld(const char* what, const std::string& from, const std::string& to);
  void Moments(const Operation& op);
  std::string Stash(const std::string& path);
  void NoteName(NameOp op, const std::string& from, const std::string& to,
                const std::string& stash = "", std::vector<TimeBefore> before = {});
  std::vector<TimeBefore> TimesBefore(const std::string& from, const std::string& to) const;

  FaultPlan plan_;
  long matching_ = 0;
  std::vector<std::pair<FaultPlan, long>> also_;  // each with its count of matching operations
  long counted_ = 0;
  TestHook hook_ = nullptr;
  std::function<void(const Operation&)> watch_;
  bool signalsAtRenames_ = false;
  std::map<std::string, std::pair<uid_t, gid_t>> pretended_;
  std::vector<OwnerAsked> ownersAsked_;
  // The named moments.
  long usersReads_ = 0;
  bool sawUsersName_ = false;
  bool journalPlaced_ = false;
  bool pairChecked_[3] = {false, false, false};
  bool linkedFromTemp_ = false;
  // The power-cut model.
  bool modelling_ = false;
  long seq_ = 0;
  std::vector<NameChange> changes_;
  std::map<std::pair<dev_t, ino_t>, long> dirSynced_;
  std::map<std::string, Tracked> tracked_;  // by the name each was created under
  std::string stashDir_;
  long stashed_ = 0;
  // A journalling file system loses a file's status-change time with the
  // change of names it came with; the model gives the names back by
  // renaming again, which moves the time. A power cut of a plan (powerCut)
  // notes, in the directory it ran in, the time each such file had, and a
  // fault file system working there shows that time while the file is
  // unchanged since.
  mutable bool cutTimesRead_ = false;
  mutable std::map<std::pair<dev_t, ino_t>, std::pair<std::pair<long long, long>, std::pair<long long, long>>>
      cutTimes_;  // file -> (its time after the cut, the time it shows)
};

}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
