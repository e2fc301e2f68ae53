// The memory file system against the POSIX one: each call of a table made
// on the same small tree in both answers with the same errno and leaves the
// same names; then its power cut, its faults and its clock, where the swap
// engine's tests rely on them.
#include "support/memory_file_system.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/guards.h"

namespace qc {
namespace test {
namespace {

// f: a file; d: a directory with the file g; e: an empty directory;
// dangling, tod, tof: links to nothing, to d, to f; p: a FIFO.
void PutTree(MemoryFileSystem& fs) {
  // No call puts d by itself: putting d/g has to make its parent, or the two trees compared before
  // each call of the table would differ.
  fs.PutFile("f", "bytes");
  fs.PutFile("d/g", "gee");
  fs.PutDirectory("e");
  fs.PutLink("dangling", "nowhere");
  fs.PutLink("tod", "d");
  fs.PutLink("tof", "f");
  fs.PutFifo("p");
}

// Must give the same names, kinds and bytes as PutTree, so a name added to one belongs in the
// other. A failed ASSERT leaves only this function, but the test's first comparison of the trees
// then stops it.
void MakeTree(const BbsDir& dir) {
  dir.Write("f", "bytes");
  dir.MakeSubdir("d");
  dir.Write("d/g", "gee");
  dir.MakeSubdir("e");
  ASSERT_EQ(symlink("nowhere", dir.PathOf("dangling").c_str()), 0);
  ASSERT_EQ(symlink("d", dir.PathOf("tod").c_str()), 0);
  ASSERT_EQ(symlink("f", dir.PathOf("tof").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.PathOf("p").c_str(), 0644), 0);
}

// Every name under `dir` with its kind, and a regular file's bytes, through
// the interface alone.
std::string TreeOf(FileSystem& fs, const std::string& dir) {
  // Goes down depth first and returns one line for each name. For d the inner call gets dir "d",
  // builds the path d/g and adds the line: d/g a file "gee". A directory that cannot be listed
  // puts a text in the tree instead of stopping, so the difference shows in the comparison.
  std::vector<std::string> names;
  if (!fs.ListNames(dir, names).ok()) return "(cannot list " + dir + ")";
  // The system lists names in no fixed order, so both lists are sorted before they are compared as
  // text.
  std::sort(names.begin(), names.end());
  std::string tree;
  for (const std::string& name : names) {
    // An empty dir is the current directory. A slash put before the name there would make the path
    // absolute and leave the tree.
    const std::string path = dir.empty() ? name : dir + "/" + name;
    const std::string kind = fs.KindOfName(path);
    tree += path + " " + (kind.empty() ? "a file" : kind);
    std::string bytes;
    // KindOfName gives an empty string for a regular file, and only those are read; the FIFO, the
    // links and the directories show their kind alone.
    if (kind.empty() && fs.ReadSmallFile(path, 100, bytes).ok()) tree += " \"" + bytes + "\"";
    tree += "\n";
    if (kind == "a directory") tree += TreeOf(fs, path);
  }
  return tree;
}

// mkdir(2) and rmdir(2): the memory file system's calls, or the system's.
Status DirectoryCall(FileSystem& fs, const std::string& path, bool make) {
  // mkdir and rmdir are not reached through the FileSystem interface here, so the type of the
  // object decides. The system's calls take relative paths from the process's working directory,
  // which the test must have set. The errno is read straight after the call that set it.
  if (auto* memory = dynamic_cast<MemoryFileSystem*>(&fs)) {
    return make ? memory->MakeDirectory(path, 0755) : memory->RemoveDirectory(path);
  }
  return (make ? mkdir(path.c_str(), 0755) : rmdir(path.c_str())) == 0 ? Status{} : Status{errno};
}

// Stops the program at its second call, whatever its kind.
FaultPlan StopPlan() {
  // The kind stays at its default, so calls of different kinds count together. In the faults test
  // the create and the lock that go before count as one between them, and the stop falls on
  // RemoveName.
  FaultPlan plan;
  plan.nth = 2;
  plan.kill = true;
  return plan;
}

// One entry is run on both file systems, each with a fresh tree, so entries do not depend on their
// order in the table. The text names the entry in a failure's trace.
struct Call {
  const char* what;
  std::function<Status(FileSystem&)> call;
};

// Only the status matters here; the handle is dropped on return, so no file stays open when the
// trees are compared.
Status Open(FileSystem& fs, const std::string& path) {
  std::unique_ptr<FileHandle> file;
  FileStamp stamp;
  return fs.OpenInput(path, file, stamp);
}

// Writes nothing, so a file it makes shows in TreeOf with empty bytes.
Status Create(FileSystem& fs, const std::string& path) {
  std::unique_ptr<FileHandle> file;
  return fs.CreateExclusive(path, file);
}

// With most at 2 the five bytes of f are over the limit. The table does not say which error that
// gives, only that both file systems give the same.
Status Read(FileSystem& fs, const std::string& path, size_t most) {
  std::string bytes;
  return fs.ReadSmallFile(path, most, bytes);
}

// A missing name is a success with exists false, which the status alone would not tell from a name
// found. An errno is positive, so -1 cannot be taken for one.
Status Look(FileSystem& fs, const std::string& path) {
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(path, stamp, exists);
  return looked.ok() && !exists ? Status{-1} : looked;  // -1: no such name, no failure
}

// The stamp itself is not compared: inodes and times differ between the two file systems, while
// the errno has to agree.
Status StampThrough(FileSystem& fs, const std::string& path) {
  FileStamp stamp;
  return fs.StampOfPath(path, stamp);
}

Status List(FileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  return fs.ListNames(dir, names);
}

// A link refuses a name that exists, so nothing is replaced. If it fails, the old name is left
// alone and its error returned; between the two calls the file has both names.
Status NoReplaceByLink(FileSystem& fs, const std::string& from, const std::string& to) {
  const Status linked = fs.Link(from, to);
  return linked.ok() ? fs.RemoveName(from) : linked;
}

// All paths are relative, taken from the BBS directory in the one and from /tree in the other. A
// lambda may use only the interface or DirectoryCall, since it is handed either file system.
const Call kCalls[] = {
    {"open f", [](FileSystem& fs) { return Open(fs, "f"); }},
    {"open d", [](FileSystem& fs) { return Open(fs, "d"); }},
    {"open p", [](FileSystem& fs) { return Open(fs, "p"); }},
    {"open tof", [](FileSystem& fs) { return Open(fs, "tof"); }},
    {"open dangling", [](FileSystem& fs) { return Open(fs, "dangling"); }},
    {"open missing", [](FileSystem& fs) { return Open(fs, "missing"); }},
    {"open f/x", [](FileSystem& fs) { return Open(fs, "f/x"); }},
    {"open tod/g", [](FileSystem& fs) { return Open(fs, "tod/g"); }},
    {"open d/../f", [](FileSystem& fs) { return Open(fs, "d/../f"); }},
    {"create f", [](FileSystem& fs) { return Create(fs, "f"); }},
    {"create dangling", [](FileSystem& fs) { return Create(fs, "dangling"); }},
    {"create new", [](FileSystem& fs) { return Create(fs, "new"); }},
    {"create tod/new", [](FileSystem& fs) { return Create(fs, "tod/new"); }},
    {"create missing/x", [](FileSystem& fs) { return Create(fs, "missing/x"); }},
    {"create f/x", [](FileSystem& fs) { return Create(fs, "f/x"); }},
    {"read f", [](FileSystem& fs) { return Read(fs, "f", 100); }},
    {"read f, 2 bytes at most", [](FileSystem& fs) { return Read(fs, "f", 2); }},
    {"read tof", [](FileSystem& fs) { return Read(fs, "tof", 100); }},
    {"read d", [](FileSystem& fs) { return Read(fs, "d", 100); }},
    {"read p", [](FileSystem& fs) { return Read(fs, "p", 100); }},
    {"read missing", [](FileSystem& fs) { return Read(fs, "missing", 100); }},
    {"look at dangling", [](FileSystem& fs) { return Look(fs, "dangling"); }},
    {"look at missing", [](FileSystem& fs) { return Look(fs, "missing"); }},
    {"look at f/x", [](FileSystem& fs) { return Look(fs, "f/x"); }},
    {"stat through dangling", [](FileSystem& fs) { return StampThrough(fs, "dangling"); }},
    {"stat through tof", [](FileSystem& fs) { return StampThrough(fs, "tof"); }},
    {"rename f to d/g, no replace", [](FileSystem& fs) { return fs.RenameNoReplace("f", "d/g"); }},
    {"rename f to dangling, no replace", [](FileSystem& fs) { return fs.RenameNoReplace("f", "dangling"); }},
    {"rename f to new, no replace", [](FileSystem& fs) { return fs.RenameNoReplace("f", "new"); }},
    {"rename missing to new, no replace",
     [](FileSystem& fs) { return fs.RenameNoReplace("missing", "new"); }},
    {"rename d into itself", [](FileSystem& fs) { return fs.RenameNoReplace("d", "d/sub"); }},
    {"link f to d/g, unlink f", [](FileSystem& fs) { return NoReplaceByLink(fs, "f", "d/g"); }},
    {"link tof to new, unlink tof", [](FileSystem& fs) { return NoReplaceByLink(fs, "tof", "new"); }},
    {"link d to new", [](FileSystem& fs) { return fs.Link("d", "new"); }},
    {"rename f over d/g", [](FileSystem& fs) { return fs.RenameReplacing("f", "d/g"); }},
    {"rename f over dangling", [](FileSystem& fs) { return fs.RenameReplacing("f", "dangling"); }},
    {"rename f over tof", [](FileSystem& fs) { return fs.RenameReplacing("f", "tof"); }},
    {"rename f over d", [](FileSystem& fs) { return fs.RenameReplacing("f", "d"); }},
    {"rename d over f", [](FileSystem& fs) { return fs.RenameReplacing("d", "f"); }},
    {"rename e over d", [](FileSystem& fs) { return fs.RenameReplacing("e", "d"); }},
    {"rename d over e", [](FileSystem& fs) { return fs.RenameReplacing("d", "e"); }},
    {"remove d", [](FileSystem& fs) { return fs.RemoveName("d"); }},
    {"remove dangling", [](FileSystem& fs) { return fs.RemoveName("dangling"); }},
    {"remove missing", [](FileSystem& fs) { return fs.RemoveName("missing"); }},
    {"sync the directory tod", [](FileSystem& fs) { return fs.SyncDirectory("tod"); }},
    {"sync the directory f", [](FileSystem& fs) { return fs.SyncDirectory("f"); }},
    {"sync the directory missing", [](FileSystem& fs) { return fs.SyncDirectory("missing"); }},
    {"list tod", [](FileSystem& fs) { return List(fs, "tod"); }},
    {"list f", [](FileSystem& fs) { return List(fs, "f"); }},
    {"list missing", [](FileSystem& fs) { return List(fs, "missing"); }},
    {"can create in f", [](FileSystem& fs) { return fs.CanCreateIn("f"); }},
    {"can create in tod", [](FileSystem& fs) { return fs.CanCreateIn("tod"); }},
    {"mkdir f", [](FileSystem& fs) { return DirectoryCall(fs, "f", true); }},
    {"mkdir dangling", [](FileSystem& fs) { return DirectoryCall(fs, "dangling", true); }},
    {"mkdir d", [](FileSystem& fs) { return DirectoryCall(fs, "d", true); }},
    {"mkdir new", [](FileSystem& fs) { return DirectoryCall(fs, "new", true); }},
    {"mkdir missing/new", [](FileSystem& fs) { return DirectoryCall(fs, "missing/new", true); }},
    {"mkdir f/new", [](FileSystem& fs) { return DirectoryCall(fs, "f/new", true); }},
    {"rmdir e", [](FileSystem& fs) { return DirectoryCall(fs, "e", false); }},
    {"rmdir e/", [](FileSystem& fs) { return DirectoryCall(fs, "e/", false); }},
    {"rmdir d", [](FileSystem& fs) { return DirectoryCall(fs, "d", false); }},
    {"rmdir f", [](FileSystem& fs) { return DirectoryCall(fs, "f", false); }},
    {"rmdir tod", [](FileSystem& fs) { return DirectoryCall(fs, "tod", false); }},
    {"rmdir dangling", [](FileSystem& fs) { return DirectoryCall(fs, "dangling", false); }},
    {"rmdir missing", [](FileSystem& fs) { return DirectoryCall(fs, "missing", false); }},
    {"rmdir .", [](FileSystem& fs) { return DirectoryCall(fs, ".", false); }},
};

TEST(MemoryFileSystemCalls, AnswerAsThePosixOnesAndLeaveTheSameNames) {
  // Both trees are made anew for each entry, as many of the calls change them. They are compared
  // before the call as well as after it, since a different start would make the answers mean
  // nothing.
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    BbsDir dir;
    MakeTree(dir);
    // Lets the system's calls find the tree by relative paths. Declared after dir, it is destroyed
    // before it.
    ScopedWorkingDirectory in(dir.path());
    PosixFileSystem posix;
    MemoryFileSystem memory("/tree");
    PutTree(memory);
    ASSERT_EQ(TreeOf(memory, ""), TreeOf(posix, "")) << "the same tree to begin with";
    const Status real = call.call(posix);
    // The POSIX answer is the one expected, so the table holds no errno of its own and follows the
    // system the test runs on.
    EXPECT_EQ(call.call(memory).error, real.error) << ErrorText(real.error);
    EXPECT_EQ(TreeOf(memory, ""), TreeOf(posix, ""));
  }
}

// Creates `path` with `bytes` written; `synced`: its data synced.
void Written(MemoryFileSystem& fs, const std::string& path, const std::string& bytes, bool synced) {
  // Syncing the file makes its bytes last through a power cut but not its name; for that the
  // caller must sync the directory too.
  std::unique_ptr<FileHandle> file;
  ASSERT_TRUE(fs.CreateExclusive(path, file).ok());
  ASSERT_TRUE(file->Write(bytes.data(), bytes.size()).ok());
  if (synced) {
    ASSERT_TRUE(file->Sync().ok());
  }
  ASSERT_TRUE(file->Close().ok());
}

// EXPECT rather than ASSERT, because a fatal assertion can stand only in a function that returns
// void.
int64_t CtimeOf(MemoryFileSystem& fs, const std::string& path) {
  FileStamp stamp;
  EXPECT_TRUE(fs.Lstat(path, stamp).ok()) << path;
  return stamp.ctimeSec;
}

TEST(MemoryFileSystemPowerCut, KeepsWhatWasSyncedAndDropsWhatWasNot) {
  // What the Put calls set up counts as on the disk already: the bulletin in text is never synced
  // here and is still expected after the cut.
  MemoryFileSystem fs("/bbs");
  fs.PutFile("old", "on the disk");
  fs.PutFile("USERS.BBS", "live");
  fs.PutFile("USERS.BAK", "backup");
  fs.PutFile("text/quills.asc", "bulletin");
  Written(fs, "synced", "kept", true);
  Written(fs, "unsynced", "dropped", false);
  // Puts the names synced and unsynced on the disk, but not the bytes of the second.
  ASSERT_TRUE(fs.SyncDirectory(".").ok());
  // Changed after the directories' last syncs: each is taken back.
  const int64_t liveCtime = CtimeOf(fs, "USERS.BBS");
  ASSERT_TRUE(fs.RenameNoReplace("USERS.BBS", "MAINT.TMP").ok());
  // The replaced file has to come back too: after the cut old holds its own bytes again and
  // USERS.BAK the backup.
  ASSERT_TRUE(fs.RenameReplacing("USERS.BAK", "old").ok());
  ASSERT_TRUE(fs.RemoveName("synced").ok());
  ASSERT_TRUE(fs.MakeDirectory("kept", 0755).ok());
  // The same directory by another spelling: the path goes through text and back up. Making and
  // removing it are both unsynced, so no trace of it may remain.
  ASSERT_TRUE(fs.RemoveDirectory("text/../kept").ok());
  ASSERT_TRUE(fs.MakeDirectory("made", 0755).ok());
  ASSERT_TRUE(fs.Link("text/quills.asc", "quills.asc").ok());
  // Renamed from a directory synced since into one that was not: not on
  // the disk either.
  ASSERT_TRUE(fs.RenameNoReplace("text/quills.asc", "moved").ok());
  // Taken alone, this sync would put the loss of the old name on the disk while the new one is not
  // there, and the file would be gone. It is expected back under text/quills.asc.
  ASSERT_TRUE(fs.SyncDirectory("text").ok());
  // Without this the last check below would prove nothing, since the time would be equal whether
  // or not the cut took it back.
  ASSERT_NE(CtimeOf(fs, "MAINT.TMP"), liveCtime) << "a rename moves the status-change time";
  fs.CutPower();
  EXPECT_TRUE(fs.Stopped());
  // Calls such as ListNames belong to a running program and fail once it is stopped, so the next
  // one is started before the names are read.
  fs.Restart();
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListNames("", names).ok());
  std::sort(names.begin(), names.end());
  // MAINT.TMP, kept, made, moved and quills.asc are gone, as none reached the disk. Capitals sort
  // before small letters, hence the order.
  EXPECT_EQ(names, (std::vector<std::string>{"USERS.BAK", "USERS.BBS", "old", "synced", "text", "unsynced"}));
  EXPECT_EQ(fs.Contents("USERS.BBS"), "live");
  EXPECT_EQ(fs.Contents("USERS.BAK"), "backup");
  EXPECT_EQ(fs.Contents("old"), "on the disk");
  EXPECT_EQ(fs.Contents("synced"), "kept");
  EXPECT_EQ(fs.Contents("unsynced"), "") << "its bytes were never synced";
  EXPECT_EQ(fs.Contents("text/quills.asc"), "bulletin");
  EXPECT_EQ(CtimeOf(fs, "USERS.BBS"), liveCtime) << "the time it had before the change lost";
}

TEST(MemoryFileSystemPowerCut, DropsNothingSyncedWhereverItWasMade) {
  // The counterpart of the test before: the same kinds of change, but with each directory synced
  // after its last one.
  MemoryFileSystem fs("/bbs");
  fs.PutFile("USERS.BBS", "live");
  fs.PutFile("text/quills.asc.qc-new", "new bulletin");
  Written(fs, "USERS.BAK.qc-new", "staged", true);
  ASSERT_TRUE(fs.RenameNoReplace("USERS.BBS", "MAINT.TMP").ok());
  ASSERT_TRUE(fs.MakeDirectory("20270101", 0755).ok());
  ASSERT_TRUE(fs.RenameReplacing("text/quills.asc.qc-new", "text/quills.asc").ok());
  // Each directory needs its own sync: this one covers the renamed live file, the staged file and
  // the new directory, the next the bulletin renamed within text.
  ASSERT_TRUE(fs.SyncDirectory(".").ok());
  ASSERT_TRUE(fs.SyncDirectory("text").ok());
  fs.CutPower();
  // Contents and Has look at the file system from outside the program, so they answer without a
  // restart.
  EXPECT_EQ(fs.Contents("MAINT.TMP"), "live");
  // A synced rename is on the disk as a whole: the new name is there and the old one is not.
  EXPECT_FALSE(fs.Has("USERS.BBS"));
  EXPECT_EQ(fs.Contents("USERS.BAK.qc-new"), "staged");
  EXPECT_EQ(fs.Contents("text/quills.asc"), "new bulletin");
  EXPECT_TRUE(fs.Has("20270101"));
}

// The engine's rule of a file unchanged since noted (Unwritten) sees every
// change the clock stamps: a write, one with its modification time put
// back (by its status-change time), a rename, a link, the removal of a
// second name; a rename keeps the inode, a new file gets one of its own.
TEST(MemoryFileSystemStamps, EveryChangeShowsToTheUnchangedRule) {
  MemoryFileSystem fs("/bbs");
  // Each rewrite keeps the length at 158 bytes, so the size cannot give a change away and the
  // times have to.
  fs.PutFile("USERS.BBS", std::string(158, 'u'));
  FileStamp noted, now;
  // Each call moves noted on to the stamp just taken, so the next one asks only about what was
  // done since. The true given to Unwritten makes the status-change time count.
  const auto changed = [&](const char* name) {
    EXPECT_TRUE(fs.Lstat(name, now).ok()) << name;
    const bool seen = !Unwritten(noted, now, true);
    noted = now;
    return seen;
  };
  ASSERT_TRUE(fs.Lstat("USERS.BBS", noted).ok());
  EXPECT_FALSE(changed("USERS.BBS")) << "nothing done";
  fs.Rewrite("USERS.BBS", std::string(158, 'v'), true);
  FileStamp kept;
  // Read into a stamp of its own before changed() is called, as that would overwrite noted, the
  // stamp from before the rewrite.
  ASSERT_TRUE(fs.Lstat("USERS.BBS", kept).ok());
  EXPECT_EQ(kept.mtimeSec, noted.mtimeSec) << "the modification time put back";
  EXPECT_TRUE(changed("USERS.BBS"));
  fs.Rewrite("USERS.BBS", std::string(158, 'w'));
  EXPECT_TRUE(changed("USERS.BBS"));
  ASSERT_TRUE(fs.RenameNoReplace("USERS.BBS", "MAINT.TMP").ok());
  EXPECT_TRUE(changed("MAINT.TMP"));
  EXPECT_EQ(now.inode, noted.inode);
  ASSERT_TRUE(fs.Link("MAINT.TMP", "USERS.BAK").ok());
  // Another name than the one noted, but on the same file, so the stamps can be compared; the new
  // link moved the status-change time.
  EXPECT_TRUE(changed("USERS.BAK"));
  ASSERT_TRUE(fs.RemoveName("MAINT.TMP").ok());
  // Removing one name changes the file that the other still holds.
  EXPECT_TRUE(changed("USERS.BAK"));
  EXPECT_TRUE(Unwritten(noted, now, false)) << "but for the status-change time, the same file";
  // The same bytes as the file now named USERS.BAK, so the inode is what tells the two apart.
  Written(fs, "USERS.BBS", std::string(158, 'w'), true);
  FileStamp other;
  ASSERT_TRUE(fs.Lstat("USERS.BBS", other).ok());
  EXPECT_NE(other.inode, now.inode);
}

TEST(MemoryFileSystemFaults, FailTheNthCallOfAKindOrStopTheProgramThere) {
  MemoryFileSystem fs("/bbs");
  fs.PutFile("a", "1");
  fs.PutFile("b", "2");
  FaultPlan second;
  second.kind = OpKind::kRename;
  // Counts calls of the plan's kind alone: the rename of a is the first, the look between does not
  // count, and the rename of b is the second and fails.
  second.nth = 2;
  second.error = ENOSPC;
  fs.SetPlan(second);
  EXPECT_TRUE(fs.RenameNoReplace("a", "c").ok());
  FileStamp stamp;
  bool exists = false;
  EXPECT_TRUE(fs.LookAtName("c", stamp, exists).ok() && exists) << "another kind goes on";
  EXPECT_EQ(fs.RenameNoReplace("b", "d").error, ENOSPC);
  EXPECT_TRUE(fs.Has("b")) << "a failed call changes nothing";
  EXPECT_TRUE(fs.RenameNoReplace("b", "d").ok()) << "the nth alone";
  // Counted takes in every kind and failed calls too: three renames and one look. The calls of Has
  // are not among them.
  EXPECT_EQ(fs.Counted(), 4);

  // Stopped at its second call: the program's calls from there on fail and
  // change nothing, its open file and its lock go with it.
  fs.SetPlan(StopPlan());
  std::unique_ptr<FileHandle> file;
  ASSERT_TRUE(fs.CreateExclusive("e", file).ok());
  DirectoryLock lock;
  ASSERT_TRUE(fs.LockDirectory(lock, ".", true).ok());
  EXPECT_EQ(fs.RemoveName("c").error, EIO);
  EXPECT_TRUE(fs.Stopped());
  // After the stop, calls by path and through the open handle fail alike.
  EXPECT_EQ(fs.RenameNoReplace("d", "f").error, EIO);
  EXPECT_EQ(file->Write("x", 1).error, EIO);
  fs.Restart();
  // The renames to c and d were never synced, yet they stay: a killed program loses its handles
  // and locks, not the changes it made. Only a power cut drops those.
  EXPECT_TRUE(fs.Has("c") && fs.Has("d") && !fs.Has("f"));
  EXPECT_EQ(file->Write("x", 1).error, EBADF) << "the handle of the program before";
  DirectoryLock next;
  // The lock object of the stopped program still exists and was never released; the restart alone
  // has to free the directory.
  EXPECT_TRUE(fs.LockDirectory(next, ".", true).ok()) << "the lock went with the program";
}

TEST(MemoryFileSystemLocks, ASecondExclusiveLockWouldBlockUntilTheFirstGoes) {
  MemoryFileSystem fs("/bbs");
  DirectoryLock first, second, shared;
  ASSERT_TRUE(fs.LockDirectory(first, ".", true).ok());
  // Another spelling of the same directory. Locks are kept by inode, so the two paths meet, and a
  // second handle is refused even within one program.
  EXPECT_EQ(fs.LockDirectory(second, "/bbs", true).error, EWOULDBLOCK);
  EXPECT_EQ(fs.LockDirectory(shared, ".", false).error, EWOULDBLOCK);
  first.Release();
  EXPECT_TRUE(fs.LockDirectory(shared, ".", false).ok());
  EXPECT_TRUE(fs.LockDirectory(second, ".", false).ok()) << "shared beside shared";
  // A handle that was released can be used again, but an exclusive lock has to wait for both
  // shared ones.
  EXPECT_EQ(fs.LockDirectory(first, ".", true).error, EWOULDBLOCK);
  // Starts as true, so that the false expected below must have been written by the call.
  bool held = true;
  EXPECT_TRUE(fs.HeldByAnotherProgram(".", held).ok());
  EXPECT_FALSE(held) << "its own locks";
  fs.HoldAsAnotherProgram(".", false);
  // This program's two shared locks are still held as before, so only the lock just added can have
  // turned the answer.
  EXPECT_TRUE(fs.HeldByAnotherProgram(".", held).ok());
  EXPECT_TRUE(held);
}

}  // namespace
}  // namespace test
}  // namespace qc
