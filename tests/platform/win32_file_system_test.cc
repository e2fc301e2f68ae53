// The Win32 file system keeps the promises of platform/file_system.h that
// the run rests on: a staged file is never made through a name that is
// there, a rename that must not replace does not, the lock excludes as
// flock does and leaves nothing behind, a name's identity survives its
// rename, and failures come back as the errno values the run tells apart.
// Built for Windows only; run under wine by tools/wine_check.sh.
#include "platform/win32_file_system.h"

#include <errno.h>
#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/win32_text.h"

namespace qc {
namespace {

// A fresh directory under the temporary directory, removed with its files.
class Win32Dir {
 public:
  // The process id keeps parallel test processes apart, and the static counter keeps apart the
  // directories one process makes: its first ends in "-1", its second in "-2".
  Win32Dir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int made = 0;
    path_ = NarrowName(base) + "qc-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++made);
    CreateDirectoryW(WideName(path_).c_str(), nullptr);
  }
  // Clears one level only: plain files and empty subdirectories go, then the directory itself,
  // which Windows removes only when nothing is left in it. A test that puts files into a
  // subdirectory must remove them itself.
  ~Win32Dir() {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(WideName(path_ + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = NarrowName(entry.cFileName);
        // The listing includes the directory itself and its parent; neither is an entry to delete.
        if (name == "." || name == "..") continue;
        const std::wstring full = WideName(At(name));
        // DeleteFileW fails on a directory, so that failure is the cue to try the name as a
        // subdirectory.
        if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
      } while (FindNextFileW(find, &entry));
      // The search holds the directory open, so it has to end before the directory can really go
      // away.
      FindClose(find);
    }
    RemoveDirectoryW(WideName(path_).c_str());
  }
  // A copy would share the path, and whichever of the two was destroyed first would delete the
  // files under the other.
  Win32Dir(const Win32Dir&) = delete;
  Win32Dir& operator=(const Win32Dir&) = delete;

  const std::string& path() const { return path_; }
  // Joined with a forward slash although the temporary path has backslashes, so the calls under
  // test get mixed separators.
  std::string At(const std::string& name) const { return path_ + "/" + name; }

  // A failed ASSERT here returns from this helper only; the test that called it is marked failed
  // but runs on.
  void Write(Win32FileSystem& fs, const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(fs.WriteNewFileSynced(At(name), bytes).ok()) << name;
  }
  // Reads at most 1 MiB. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value; after a failure the caller still gets a string to compare.
  std::string Read(Win32FileSystem& fs, const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(fs.ReadSmallFile(At(name), 1 << 20, bytes).ok()) << name;
    return bytes;
  }
  bool Exists(Win32FileSystem& fs, const std::string& name) const {
    return fs.PathExists(At(name));
  }

 private:
  std::string path_;
};

TEST(Win32FileSystem, AStagedFileIsNeverMadeThroughANameThatIsThere) {
  Win32FileSystem fs;
  Win32Dir dir;
  dir.Write(fs, "USERS.BAK.qc-new", "someone's");
  std::unique_ptr<FileHandle> file;
  EXPECT_EQ(fs.CreateExclusive(dir.At("USERS.BAK.qc-new"), file).error, EEXIST);
  // The error alone would not show that the file was left alone: an open that truncated first and
  // then failed would leave it empty.
  EXPECT_EQ(dir.Read(fs, "USERS.BAK.qc-new"), "someone's");
  ASSERT_TRUE(CreateDirectoryW(WideName(dir.At("quills.asc.qc-new")).c_str(), nullptr));
  EXPECT_EQ(fs.CreateExclusive(dir.At("quills.asc.qc-new"), file).error, EEXIST);
}

TEST(Win32FileSystem, TheBufferedFileWritesTextAsCrLfAndSyncsOnClose) {
  Win32FileSystem fs;
  Win32Dir dir;
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.At("quills.asc"), FileMode::kWriteText).ok());
  ASSERT_TRUE(WriteText(file, "one\ntwo\n").ok());
  ASSERT_TRUE(CloseFile(file).ok());
  // Eight bytes were written; the two line feeds each gain a carriage return, which makes the ten
  // bytes the stamp is checked for below.
  EXPECT_EQ(dir.Read(fs, "quills.asc"), "one\r\ntwo\r\n");

  // A record read back after a seek, as the run reads its inputs.
  FileStamp stamp;
  ASSERT_TRUE(OpenRegularInput(fs, file, dir.At("quills.asc"), stamp).ok());
  EXPECT_EQ(stamp.size, 10);
  // Offsets count bytes as stored: "one" and its CR LF take 0 to 4, so 5 is the "t" of "two".
  ASSERT_TRUE(SeekTo(file, 5).ok());
  char bytes[3];
  ASSERT_EQ(ReadBytes(file, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "two");
  ASSERT_TRUE(CloseFile(file).ok());
}

TEST(Win32FileSystem, ARenameThatMustNotReplaceLeavesBothFilesAsTheyWere) {
  Win32FileSystem fs;
  Win32Dir dir;
  dir.Write(fs, "USERS.BBS", "live");
  dir.Write(fs, "MAINT.TMP", "in the way");
  EXPECT_EQ(fs.RenameNoReplace(dir.At("USERS.BBS"), dir.At("MAINT.TMP")).error, EEXIST);
  EXPECT_EQ(dir.Read(fs, "USERS.BBS"), "live");
  EXPECT_EQ(dir.Read(fs, "MAINT.TMP"), "in the way");

  // Where nothing is in the way it moves the file, the same file.
  FileStamp before, after;
  // The stamp is taken under the old name and compared with the one under the new name. Equal
  // device and inode show a move rather than a copy. The status-change time is not compared, since
  // a rename may itself move it.
  ASSERT_TRUE(fs.StampOfPath(dir.At("USERS.BBS"), before).ok());
  ASSERT_TRUE(fs.RenameNoReplace(dir.At("USERS.BBS"), dir.At("USERS.BAK")).ok());
  ASSERT_TRUE(fs.StampOfPath(dir.At("USERS.BAK"), after).ok());
  EXPECT_FALSE(dir.Exists(fs, "USERS.BBS"));
  EXPECT_EQ(before.device, after.device);
  EXPECT_EQ(before.inode, after.inode);
  EXPECT_EQ(before.size, after.size);
  EXPECT_EQ(before.mtimeSec, after.mtimeSec);
}

TEST(Win32FileSystem, AReplacingRenameReplacesAFileButNotADirectory) {
  Win32FileSystem fs;
  Win32Dir dir;
  dir.Write(fs, "quills.asc.qc-new", "tonight");
  dir.Write(fs, "quills.asc", "yesterday");
  ASSERT_TRUE(fs.RenameReplacing(dir.At("quills.asc.qc-new"), dir.At("quills.asc")).ok());
  EXPECT_EQ(dir.Read(fs, "quills.asc"), "tonight");
  EXPECT_FALSE(dir.Exists(fs, "quills.asc.qc-new"));

  dir.Write(fs, "RATIO.LOG.qc-new", "tonight");
  ASSERT_TRUE(CreateDirectoryW(WideName(dir.At("RATIO.LOG")).c_str(), nullptr));
  // Only the refusal is checked, not which errno comes with it; the staged file must still be
  // there under its own name with its content.
  EXPECT_FALSE(fs.RenameReplacing(dir.At("RATIO.LOG.qc-new"), dir.At("RATIO.LOG")).ok());
  EXPECT_EQ(dir.Read(fs, "RATIO.LOG.qc-new"), "tonight");
}

TEST(Win32FileSystem, InputsMustBeRegularFilesAndMissingNamesAreNoFailure) {
  Win32FileSystem fs;
  Win32Dir dir;
  ASSERT_TRUE(CreateDirectoryW(WideName(dir.At("USERS.BBS")).c_str(), nullptr));
  std::unique_ptr<FileHandle> file;
  FileStamp stamp;
  EXPECT_EQ(fs.OpenInput(dir.At("USERS.BBS"), file, stamp).error, EISDIR);
  std::string bytes;
  // The same directory gives EISDIR through OpenInput but EINVAL through ReadSmallFile.
  EXPECT_EQ(fs.ReadSmallFile(dir.At("USERS.BBS"), 100, bytes).error, EINVAL);
  EXPECT_EQ(fs.OpenInput(dir.At("LASTREAD.BBS"), file, stamp).error, ENOENT);
  // A missing parent directory reads the same as a missing file, so a caller need not tell the two
  // apart.
  EXPECT_EQ(fs.OpenInput(dir.At("no-such-dir/LASTREAD.BBS"), file, stamp).error, ENOENT);
  // A device name opens no disk file.
  EXPECT_EQ(fs.OpenInput("NUL", file, stamp).error, ENXIO);

  dir.Write(fs, "CONFIG.RA", std::string(300, 'c'));
  // One byte over the limit, 300 against 299, fails the read with EFBIG instead of giving a
  // shortened content.
  EXPECT_EQ(fs.ReadSmallFile(dir.At("CONFIG.RA"), 299, bytes).error, EFBIG);

  // Starts as true so that the false below must come from the call. For LookAtName a missing name
  // is a success with exists false, while Lstat further down reports ENOENT for that same name.
  bool exists = true;
  EXPECT_TRUE(fs.LookAtName(dir.At("MAINT.TMP"), stamp, exists).ok());
  EXPECT_FALSE(exists);
  EXPECT_TRUE(fs.LookAtName(dir.At("USERS.BBS"), stamp, exists).ok());
  EXPECT_TRUE(exists);
  EXPECT_TRUE(IsDirectory(stamp));
  EXPECT_EQ(fs.KindOfName(dir.At("USERS.BBS")), "a directory");
  EXPECT_EQ(fs.Lstat(dir.At("MAINT.TMP"), stamp).error, ENOENT);
}

TEST(Win32FileSystem, TheLockExcludesAsFlockDoesAndLeavesNoFileBehind) {
  Win32FileSystem fs;
  Win32Dir dir;
  {
    // The inner block ends these locks before the lock file's name is looked for.
    DirectoryLock run, other;
    ASSERT_TRUE(fs.LockDirectory(run, dir.path(), true).ok());
    EXPECT_TRUE(run.held());
    // Both locks belong to one process, so the exclusion works between lock objects and not just
    // between processes. A shared request is refused as well while the exclusive lock is held.
    EXPECT_EQ(fs.LockDirectory(other, dir.path(), true).error, EWOULDBLOCK);
    EXPECT_EQ(fs.LockDirectory(other, dir.path(), false).error, EWOULDBLOCK);
    EXPECT_FALSE(other.held());
    run.Release();
    EXPECT_TRUE(fs.LockDirectory(other, dir.path(), true).ok());
  }
  EXPECT_FALSE(dir.Exists(fs, kWin32LockFileName));
  {
    // Dry runs read side by side; a real run waits for them.
    DirectoryLock dry1, dry2, real;
    ASSERT_TRUE(fs.LockDirectory(dry1, dir.path() + "/", false).ok());
    ASSERT_TRUE(fs.LockDirectory(dry2, dir.path(), false).ok());
    EXPECT_EQ(fs.LockDirectory(real, dir.path(), true).error, EWOULDBLOCK);
  }
  EXPECT_FALSE(dir.Exists(fs, kWin32LockFileName));
  DirectoryLock none;
  EXPECT_EQ(fs.LockDirectory(none, dir.At("not-there"), true).error, ENOENT);
}

// Windows permits this only if the open handle shares delete access, so the test fails if
// OpenInput drops that sharing mode. The name is looked for after the close, because a deleted
// file can linger until its last handle is closed.
TEST(Win32FileSystem, AFileTheRunHoldsOpenCanStillBeRenamedAndRemoved) {
  Win32FileSystem fs;
  Win32Dir dir;
  dir.Write(fs, "USERS.BBS", "live");
  File input;
  FileStamp stamp;
  ASSERT_TRUE(OpenRegularInput(fs, input, dir.At("USERS.BBS"), stamp).ok());
  EXPECT_TRUE(fs.RenameNoReplace(dir.At("USERS.BBS"), dir.At("MAINT.TMP")).ok());
  EXPECT_TRUE(fs.RemoveName(dir.At("MAINT.TMP")).ok());
  EXPECT_TRUE(CloseFile(input).ok());
  EXPECT_FALSE(dir.Exists(fs, "MAINT.TMP"));
}

TEST(Win32FileSystem, TheDirectorySyncsAndEachDirectoryHasItsOwnIdentity) {
  Win32FileSystem fs;
  Win32Dir dir;
  ASSERT_TRUE(CreateDirectoryW(WideName(dir.At("txt")).c_str(), nullptr));
  EXPECT_TRUE(fs.SyncDirectory(dir.path()).ok());
  EXPECT_EQ(fs.SyncDirectory(dir.At("not-there")).error, ENOENT);
  FileStamp here, there, again;
  ASSERT_TRUE(fs.StampOfPath(dir.path(), here).ok());
  ASSERT_TRUE(fs.StampOfPath(dir.At("txt"), there).ok());
  // The same directory spelled with backslashes and a trailing separator must give the same
  // identity, or one directory could pass for two.
  ASSERT_TRUE(fs.StampOfPath(dir.path() + "\\txt\\", again).ok());
  EXPECT_NE(here.inode, there.inode);
  EXPECT_EQ(there.inode, again.inode);
  EXPECT_EQ(there.device, again.device);
  EXPECT_TRUE(fs.CanCreateIn(dir.At("txt")).ok());
  EXPECT_EQ(fs.CanCreateIn(dir.At("nowhere")).error, ENOENT);
}

TEST(Win32Text, NamesAreUtf8OrElseTheOemCodePageAndErrorsReadAsOnLinux) {
  EXPECT_EQ(WideName("Zo\xC3\xAB"), L"Zo\u00EB");  // UTF-8
  // 0x89 is a UTF-8 continuation byte with no lead byte before it, so the name is read by the OEM
  // code page. Only the length is checked, as the character depends on the machine's code page.
  const std::wstring oem = WideName("Zo\x89");      // no UTF-8: a DOS name
  EXPECT_EQ(oem.size(), 3u);
  EXPECT_EQ(NarrowName(L"C:\\BBS\\TXT\\"), "C:\\BBS\\TXT\\");
  struct Case {
    DWORD error;
    int errnoValue;
    const char* text;
  };
  // Two Win32 errors share ENOENT, and a lock violation becomes the EWOULDBLOCK that the lock test
  // expects. The texts are fixed here so that messages read the same on both platforms.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_ALREADY_EXISTS, EEXIST, "File exists"},
      {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
      {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_WRITE_PROTECT, EROFS, "Read-only file system"},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK, "Resource temporarily unavailable"},
      {ERROR_CRC, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrnoOf(c.error), c.errnoValue);
    EXPECT_EQ(ErrorText(ErrnoOf(c.error)), c.text);
  }
  EXPECT_EQ(UnableText(FailureOf(Status{ENOENT}, Op::kRename, "USERS.BAK", "USERS.BBS")),
            "Unable to rename USERS.BAK to USERS.BBS: No such file or directory");
}

}  // namespace
}  // namespace qc
