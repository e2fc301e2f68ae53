// A file system held in memory, for the unit tests of what the run does on
// disk without a temporary directory or a fork: a tree of directories from
// the root "/" (relative paths start at a current directory it is given),
// regular files with their bytes, symbolic links (kept as names; a path
// through one is followed, a last name never is), FIFOs. Each call answers
// as its POSIX call answers, errno values included. Inode numbers are its
// own; the times come from a clock that moves on at every change, so that
// a file written, renamed or linked shows another status-change time.
//
// The power cut: what was written but not synced is dropped by CutPower, as
// the fault file system models it. A file's bytes, size and times go back to
// its handle's last Sync (a file never synced, to empty); each name made,
// renamed, replaced or removed (directories too) since the last
// SyncDirectory of every directory the change touched goes back to how it
// was, last first, each such file with the status-change time it had
// before, as a journalling file system keeps it. Files and directories set
// up by the test (Put*) are on the disk already.
//
// A process stopped: a fault plan's kill stops the program before the call
// it names (nothing it does after reaches the disk: every call fails with
// EIO and changes nothing), its power cut drops what was unsynced first.
// Restart starts the next program: the handles and locks of the one before
// are gone.
#ifndef QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_file_system.h"

namespace qc {
namespace test {

struct MemoryNode;
struct MemoryLocks;

class MemoryFileSystem : public FileSystem {
 public:
  // Whose process it is (not root): every file it makes is theirs.
  static constexpr UserId kOwner = 1000;
  static constexpr GroupId kGroup = 1000;
  static constexpr FileOffset kCapacity = FileOffset{1} << 30;  // the disk, in bytes

  explicit MemoryFileSystem(const std::string& currentDirectory = "/");
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // ---- faults, counted as the fault file system counts them (OpKind):
  // opening, creating and reading a small file are kOpen, MakeDirectory
  // kMkdir, RemoveDirectory kRmdir; a handle's Truncate is kWrite. Lstat,
  // StampOfPath, a handle's Stat, Seek, SetOwnerAndMode and Reserve, the
  // locks and the questions are not counted. A plan's refuseNoReplaceFlag
  // holds whatever its nth.
  // A new plan; the counts start again, the program runs.
  void SetPlan(const FaultPlan& plan);
  // A second failure besides the plan's, counted on its own (its kill and
  // power cut are not used). SetPlan forgets it.
  void AlsoFail(const FaultPlan& plan);
  long Counted() const { return counted_; }
  // Called before and after every counted operation.
  void OnOperation(std::function<void(const Operation&)> watch) { watch_ = std::move(watch); }
  // Whether a plan's kill or power cut, or CutPower, stopped the program.
  bool Stopped() const { return stopped_; }
  // The next program: the plan and the watch forgotten, calls reach the
  // disk again, the handles and locks of the program before are gone.
  void Restart();

  // ---- the power cut: what was not synced is dropped and the program
  // stops (Restart for the next).
  void CutPower();

  // ---- the test's own hands: no count, no fault, on the disk at once.
  // Paths as the calls take them. Put* makes what the directories lack.
  void PutFile(const std::string& path, const std::string& bytes);
  void PutDirectory(const std::string& path);
  void PutLink(const std::string& path, const std::string& target);
  void PutFifo(const std::string& path);
  // Another program writes `bytes` over a file (its inode kept), as the BBS
  // does; `keepTimes`: it puts the modification time back. Not synced.
  void Rewrite(const std::string& path, const std::string& bytes, bool keepTimes = false);
  // The bytes of a regular file (a link not followed); "(missing)" when
  // the name holds none.
  std::string Contents(const std::string& path) const;
  bool Has(const std::string& path) const;
  bool IsLink(const std::string& path) const;
  // Every regular file under `dir`, by path, with its bytes (a file of two
  // names under each).
  std::map<std::string, std::string> FilesUnder(const std::string& dir) const;
  // A lock on `dir` held by a process that is no run of this program.
  void HoldAsAnotherProgram(const std::string& dir, bool exclusive);

  // ---- the interface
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
  Status SyncDirectory(const std::string& dir) override;
  Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) override;
  Status CanCreateIn(const std::string& dir) override;
  Status CanGiveOwner(const std::string& dir, UserId owner, GroupId group) override;
  Status CanReplace(const std::string& path) override;
  Status RoomIn(const std::string& dir, FreeRoom& room) override;
  Status HeldByAnotherProgram(const std::string& dir, bool& held) override;
  std::string NameInOtherCase(const std::string& dir, const std::string& name) override;
  Status ListNames(const std::string& dir, std::vector<std::string>& names) override;
  std::string CurrentDirectory() override { return cwd_; }
  ModeBits DefaultFileMode() override { return 0644; }
  // mkdir(2) (the umask 022 applied): EEXIST when anything is called so.
  Status MakeDirectory(const std::string& path, ModeBits mode) override;
  // rmdir(2): an empty directory only; ENOTDIR for a link or a file.
  Status RemoveDirectory(const std::string& path) override;

  // ---- for the handles
  int Fault(OpKind kind, const std::string& path);
  void After(OpKind kind, const std::string& path, bool ok, const std::string& to = "");
  MemoryNode* NodeOf(InodeId inode, long boot);
  void StampOfNode(InodeId inode, FileStamp& stamp) const;
  int64_t Tick() { return ++clock_; }
  FileOffset FreeBytes() const;

 private:
  // Where a path leads: the directory holding its last name, that name,
  // and what the name holds (0: nothing).
  struct Place {
    InodeId dir = 0;
    std::string name;
    InodeId inode = 0;
  };
  enum class Change { kMade, kRenamed, kReplaced, kRemoved };
  struct NameChange {
    long seq = 0;
    Change change = Change::kMade;
    InodeId fromDir = 0, toDir = 0;
    std::string from, to;
    InodeId moved = 0, replaced = 0;
    int64_t movedCtime = 0, replacedCtime = 0;  // before the change
  };

  // The path resolved, every name but the last followed through links;
  // `followLast` follows the last too. ENOENT, ENOTDIR, ELOOP as POSIX.
  Status Resolve(const std::string& path, bool followLast, Place& place) const;
  Status ResolveFrom(InodeId start, const std::string& path, bool followLast, int& hops,
                     Place& place) const;
  // The directory `dir` names, links followed; "" is the current one.
  Status DirectoryAt(const std::string& dir, InodeId& inode) const;
  MemoryNode& Node(InodeId inode);
  const MemoryNode& Node(InodeId inode) const;
  InodeId NewNode(ModeBits mode);
  // Name changes, noted for the power cut.
  void Enter(InodeId dir, const std::string& name, InodeId inode);
  void Leave(InodeId dir, const std::string& name);
  void Note(NameChange change);
  // A new node of `mode` (type and permission bits) entered at `place`, a
  // name made for the power-cut model.
  InodeId MakeAt(const Place& place, ModeBits mode);
  void Touch(InodeId inode, bool data);
  void Undo(const NameChange& change);
  Status Put(const std::string& path, InodeId& dir, std::string& name);
  Status Rename(const std::string& from, const std::string& to, bool replace);
  Status Remove(const std::string& path, bool directory);

  std::string cwd_;
  InodeId cwdInode_ = 0;
  std::map<InodeId, std::unique_ptr<MemoryNode>> nodes_;
  InodeId nextInode_ = 2;  // the root is 1
  int64_t clock_ = 0;
  long boot_ = 1;
  std::shared_ptr<MemoryLocks> locks_;
  // The power-cut model.
  long seq_ = 0;
  std::vector<NameChange> changes_;
  std::map<InodeId, long> dirSynced_;  // each directory: its changes up to here are on the disk
  // Faults.
  FaultPlan plan_;
  long matching_ = 0;
  std::vector<std::pair<FaultPlan, long>> also_;
  long counted_ = 0;
  bool stopped_ = false;
  std::function<void(const Operation&)> watch_;
};

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
