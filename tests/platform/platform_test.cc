// The platform layer: text mode, sticky write errors, renames that never
// replace, and the tests' fault file system over it.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/posix_file_system.h"
#include "platform/pretend_file_system.h"
#include "support/bbs_dir.h"
#include "support/fault_file_system.h"
#include "support/memory_file.h"

namespace qc {
namespace {

// An input opened as the run opens the live files.
Status OpenInput(FileSystem& fs, File& file, const std::string& path) {
  FileStamp stamp;
  return OpenRegularInput(fs, file, path, stamp);
}

TEST(PlatformFiles, TextModeWidensOnlyLineFeeds) {
  test::BbsDir dir;
  PosixFileSystem fs;
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("t.txt"), FileMode::kWriteText).ok());
  ASSERT_TRUE(WriteText(file, std::string("\na\r\n\x1a\x00z\n", 8)).ok());
  ASSERT_TRUE(CloseFile(file).ok());
  EXPECT_EQ(dir.Read("t.txt"), std::string("\r\na\r\r\n\x1a\x00z\r\n", 11));

  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("b.bin"), FileMode::kWriteBinary).ok());
  ASSERT_TRUE(WriteText(file, "\n\n").ok());
  ASSERT_TRUE(CloseFile(file).ok());
  EXPECT_EQ(dir.Read("b.bin"), "\n\n");
}

TEST(PlatformFiles, LargeWritesAndReadsGoThroughTheBuffer) {
  test::BbsDir dir;
  PosixFileSystem fs;
  std::string bytes = test::OpaqueBytes(300000, 9);
  File out;
  ASSERT_TRUE(CreateNewFile(fs, out, dir.PathOf("big"), FileMode::kWriteBinary).ok());
  for (size_t i = 0; i < bytes.size(); i += 253) {
    ASSERT_TRUE(WriteBytes(out, bytes.data() + i, std::min<size_t>(253, bytes.size() - i)).ok());
  }
  ASSERT_TRUE(CloseFile(out).ok());
  File in;
  ASSERT_TRUE(OpenInput(fs, in, dir.PathOf("big")).ok());
  std::string back(bytes.size() + 10, '\0');
  EXPECT_EQ(ReadBytes(in, &back[0], back.size()), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(CloseFile(in).ok());
}

TEST(PlatformFiles, InjectedWriteFailureIsStickyAndReportedAtClose) {
  test::BbsDir dir;
  FaultPlan plan;
  plan.kind = OpKind::kWrite;
  plan.nth = 1;
  plan.error = 28;
  PosixFileSystem posix;
  FaultFileSystem fs(posix, plan);
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("f"), FileMode::kWriteBinary).ok());
  WriteBytes(file, "abc", 3);  // buffered: the failure comes at the flush
  EXPECT_FALSE(CloseFile(file).ok());
  EXPECT_EQ(file.error(), 28);
}

// Room to make a line in is given by a file open for writing alone: not by
// one open for reading, nor by one closed; once a file failed, its room's
// bytes are dropped and every commit fails.
TEST(PlatformFiles, RoomIsMadeOnlyInAFileOpenForWriting) {
  test::BbsDir dir;
  dir.Write("r", test::OpaqueBytes(100, 3));
  PosixFileSystem fs;
  File file;
  ASSERT_TRUE(OpenInput(fs, file, dir.PathOf("r")).ok());
  EXPECT_EQ(WriteRoom(file, 10), nullptr) << "open for reading";
  ASSERT_TRUE(CloseFile(file).ok());
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("w"), FileMode::kWriteBinary).ok());
  char* room = WriteRoom(file, 10);
  ASSERT_NE(room, nullptr);
  memcpy(room, "kept", 4);
  EXPECT_TRUE(CommitRoom(file, 4).ok());
  ASSERT_TRUE(CloseFile(file).ok());
  EXPECT_EQ(WriteRoom(file, 10), nullptr) << "closed";
  EXPECT_EQ(dir.Read("w"), "kept");

  FaultPlan plan;
  plan.kind = OpKind::kWrite;
  plan.nth = 1;
  FaultFileSystem failing(fs, plan);
  ASSERT_TRUE(CreateNewFile(failing, file, dir.PathOf("f"), FileMode::kWriteText).ok());
  memcpy(WriteRoom(file, 10), "lost", 4);
  ASSERT_TRUE(CommitRoom(file, 4).ok());
  EXPECT_FALSE(FlushFile(file).ok());
  room = WriteRoom(file, 10);
  ASSERT_NE(room, nullptr) << "a failed file still gives room";
  memcpy(room, "dropped", 7);
  EXPECT_FALSE(CommitRoom(file, 7).ok()) << "a failed file keeps nothing more";
  EXPECT_FALSE(CloseFile(file).ok());
}

TEST(PlatformFiles, InjectedReadFailureEndsTheReadingAndIsReportedAtClose) {
  test::BbsDir dir;
  dir.Write("r", test::OpaqueBytes(100, 3));
  FaultPlan plan;
  plan.kind = OpKind::kRead;
  plan.nth = 1;
  PosixFileSystem posix;
  FaultFileSystem fs(posix, plan);
  File file;
  ASSERT_TRUE(OpenInput(fs, file, dir.PathOf("r")).ok());
  char bytes[10];
  EXPECT_EQ(ReadBytes(file, bytes, sizeof bytes), 0u);
  EXPECT_TRUE(file.failed());
  EXPECT_EQ(ReadBytes(file, bytes, sizeof bytes), 0u) << "a failed file reads nothing more";
  const Status closed = CloseFile(file);
  EXPECT_FALSE(closed.ok());
  EXPECT_EQ(closed.error, 5);
  EXPECT_EQ(fs.Counted(), 2);  // the open and the one refill
}

// A text file written as the run writes a bulletin: lines made in place
// (CR LF their own), text with line feeds and bare records, of sizes that
// never divide 64 KiB. Gives what the file must hold.
std::string WriteMixed(File& file) {
  std::string expected;
  const std::string opaque = test::OpaqueBytes(400, 11);
  for (size_t i = 0; expected.size() < 300000; ++i) {
    const size_t size = 1 + i * 37 % 250;
    if (char* room = WriteRoom(file, size + 64)) {
      memcpy(room, opaque.data(), size);
      memset(room + size, '#', 64);  // made past the end, never kept
      CommitRoom(file, size);
      expected.append(opaque, 0, size);
    }
    if (i % 3 == 0) {
      WriteText(file, "a\nb");
      expected += "a\r\nb";
    }
    if (i % 5 == 0) {
      const std::string record = opaque.substr(0, 158);
      WriteBytes(file, record.data(), record.size());
      expected += record;  // text mode widens its line feeds too
      for (size_t at = expected.size() - record.size(); (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.insert(at, 1, '\r');
      }
    }
  }
  return expected;
}

TEST(PlatformFiles, LinesMadeInPlaceKeepTheirOrderAmongOtherWrites) {
  test::BbsDir dir;
  PosixFileSystem fs;
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("mixed"), FileMode::kWriteText).ok());
  const std::string expected = WriteMixed(file);
  ASSERT_TRUE(CloseFile(file).ok());
  EXPECT_EQ(dir.Read("mixed"), expected);

  std::string sink;
  test::OpenMemoryFile(file, &sink, FileMode::kWriteText);
  EXPECT_EQ(WriteMixed(file), expected);
  ASSERT_TRUE(FlushFile(file).ok());
  EXPECT_EQ(sink, expected);
  EXPECT_EQ(WriteRoom(file, kWriteRoomLimit + 1), nullptr);
}

// Every write but the last is a whole 64 KiB block: a failure of the nth
// write leaves exactly n - 1 blocks in the file.
TEST(PlatformFiles, EveryWriteButTheLastIsAWholeBlock) {
  for (long nth : {1L, 2L, 4L}) {
    test::BbsDir dir;
    FaultPlan plan;
    plan.kind = OpKind::kWrite;
    plan.nth = nth;
    PosixFileSystem posix;
  FaultFileSystem fs(posix, plan);
    File file;
    ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("blocks"), FileMode::kWriteText).ok());
    const std::string expected = WriteMixed(file);
    char* room = WriteRoom(file, 10);
    ASSERT_NE(room, nullptr) << "a failed file still gives room";
    memcpy(room, "dropped", 7);
    EXPECT_FALSE(CommitRoom(file, 7).ok());
    EXPECT_FALSE(CloseFile(file).ok());
    const size_t kept = static_cast<size_t>(nth - 1) << 16;
    EXPECT_EQ(dir.Read("blocks"), expected.substr(0, kept)) << "write " << nth;
  }
  // Without a failure: ceil(size / 64 KiB) writes, no more.
  test::BbsDir dir;
  PosixFileSystem posix;
  FaultFileSystem fs(posix);
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("blocks"), FileMode::kWriteText).ok());
  const size_t size = WriteMixed(file).size();
  ASSERT_TRUE(CloseFile(file).ok());
  // open, writes, sync, close
  EXPECT_EQ(fs.Counted(), static_cast<long>(3 + (size + 65535) / 65536));
}

// Space reserved for a rewritten file as large as its live partner: a run
// that deletes users writes less, and what it did not write must not stay
// taken on the disk. A failure to give it back fails the close.
TEST(PlatformFiles, SpaceReservedPastTheEndIsGivenBackAtTheClose) {
  const std::string bytes = test::OpaqueBytes(100000, 4);
  for (bool failTheTrim : {false, true}) {
    test::BbsDir dir;
    FaultPlan plan;
    plan.kind = OpKind::kWrite;
    plan.nth = failTheTrim ? 3 : 0;  // two writes, then the trim
    plan.error = 28;
    PosixFileSystem posix;
  FaultFileSystem fs(posix, plan);
    File file;
    ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("kept"), FileMode::kWriteBinary).ok());
    ReserveSpace(file, 8 << 20);
    if (!file.reserved()) GTEST_SKIP() << "this file system reserves no space";
    struct stat st;
    ASSERT_EQ(stat(dir.PathOf("kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a reservation leaves the size alone";
    EXPECT_GE(st.st_blocks * 512, 8 << 20);
    ASSERT_TRUE(WriteBytes(file, bytes.data(), bytes.size()).ok());
    const Status closed = CloseFile(file);
    if (failTheTrim) {
      EXPECT_EQ(closed.error, 28);
      continue;
    }
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(dir.Read("kept"), bytes);
    ASSERT_EQ(stat(dir.PathOf("kept").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the reserved blocks past the end are given back";
  }
}

TEST(PlatformFiles, PermissionBitsAreSetWhateverTheUmask) {
  test::BbsDir dir;
  PosixFileSystem fs;
  mode_t old = umask(077);
  File file;
  ASSERT_TRUE(CreateNewFile(fs, file, dir.PathOf("p"), FileMode::kWriteBinary).ok());
  ASSERT_TRUE(SetOwnerAndMode(file, getuid(), getgid(), 0644).ok());
  EXPECT_TRUE(CloseFile(file).ok());
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(dir.PathOf("p").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(PlatformRename, NeverReplacesAnExistingFile) {
  test::BbsDir dir;
  PosixFileSystem fs;
  dir.Write("a", "A");
  dir.Write("b", "B");
  EXPECT_FALSE(fs.RenameNoReplace(dir.PathOf("a"), dir.PathOf("b")).ok());
  EXPECT_EQ(dir.Read("a"), "A");
  EXPECT_EQ(dir.Read("b"), "B");
  EXPECT_FALSE(fs.RenameNoReplace(dir.PathOf("missing"), dir.PathOf("c")).ok());
  EXPECT_TRUE(fs.RenameNoReplace(dir.PathOf("a"), dir.PathOf("c")).ok());
  EXPECT_FALSE(dir.Exists("a"));
  EXPECT_EQ(dir.Read("c"), "A");
}

// Every form a bulletin prefix or an output's name arrives in: the part
// before the file's own name, with its final separator.
TEST(PlatformPaths, TheDirectoryPartIsEverythingUpToTheLastSeparator) {
  const struct {
    const char* path;
    const char* part;
  } cases[] = {
      {"", ""},           {"PRE", ""},           {"quills.asc", ""},
      {"TXT/", "TXT/"},   {"TXT/PRE", "TXT/"},   {"TXT/SUB/", "TXT/SUB/"},
      {"../", "../"},     {"../TXT", "../"},     {"/", "/"},
      {"/srv", "/"},      {"/srv/bbs/", "/srv/bbs/"}, {"a//b", "a//"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryPartOf(c.path), c.part) << c.path;
}

TEST(PlatformPaths, AnEmptyDirectoryIsTheCurrentOne) {
  test::BbsDir dir;
  PosixFileSystem fs;
  EXPECT_TRUE(fs.CanCreateIn("").ok());
  EXPECT_EQ(fs.CanCreateIn(DirectoryPartOf(dir.PathOf("missing/x"))).error, ENOENT);
  dir.Write("Quills.asc", "");
  EXPECT_EQ(fs.NameInOtherCase(DirectoryPartOf(dir.PathOf("quills.asc")), "quills.asc"), "Quills.asc");
}

// What a dry run acts on: every rename and removal shows in its own view
// of the names, none on the disk.
TEST(PlatformPretend, RenamesAndRemovalsShowOnlyInItsViewOfTheNames) {
  test::BbsDir dir;
  PosixFileSystem real;
  PretendFileSystem fs(real);
  dir.Write("a", "A");
  dir.Write("b", "B");
  ASSERT_EQ(mkdir(dir.PathOf("d").c_str(), 0700), 0);
  const std::string a = dir.PathOf("a"), b = dir.PathOf("b"), c = dir.PathOf("c");
  EXPECT_EQ(fs.RenameNoReplace(a, b).error, EEXIST);
  EXPECT_EQ(fs.RenameReplacing(a, dir.PathOf("d")).error, EISDIR);
  std::string bytes;
  ASSERT_TRUE(fs.ReadSmallFile(a, 16, bytes).ok());
  EXPECT_EQ(bytes, "A") << "a refused rename changes no name";
  ASSERT_TRUE(fs.RenameNoReplace(a, c).ok());  // a -> c
  ASSERT_TRUE(fs.RenameReplacing(b, a).ok());   // b -> a, over nothing
  ASSERT_TRUE(fs.Link(a, b).ok());              // a and b: B
  ASSERT_TRUE(fs.RemoveName(a).ok());
  EXPECT_EQ(fs.RemoveName(a).error, ENOENT);

  ASSERT_TRUE(fs.ReadSmallFile(c, 16, bytes).ok());
  EXPECT_EQ(bytes, "A");
  ASSERT_TRUE(fs.ReadSmallFile(b, 16, bytes).ok());
  EXPECT_EQ(bytes, "B");
  FileStamp stamp;
  bool exists = true;
  ASSERT_TRUE(fs.LookAtName(a, stamp, exists).ok());
  EXPECT_FALSE(exists);
  std::unique_ptr<FileHandle> file;
  EXPECT_EQ(fs.OpenInput(a, file, stamp).error, ENOENT);
  ASSERT_TRUE(fs.OpenInput(c, file, stamp).ok());
  // A created file is written and closed as any, and never reaches the disk;
  // a name the view holds (c, renamed from a) is not created over.
  EXPECT_EQ(fs.CreateExclusive(c, file).error, EEXIST);
  ASSERT_TRUE(fs.CreateExclusive(dir.PathOf("e"), file).ok());
  EXPECT_TRUE(file->Write("E", 1).ok());
  EXPECT_TRUE(file->Sync().ok());
  EXPECT_TRUE(file->Close().ok());
  // The disk as it was.
  EXPECT_EQ(dir.Read("a"), "A");
  EXPECT_EQ(dir.Read("b"), "B");
  EXPECT_FALSE(dir.Exists("c"));
  EXPECT_FALSE(dir.Exists("e"));
}

TEST(PlatformFaults, PlanCountsOperationsAndFailsOnlyTheNthMatching) {
  test::BbsDir dir;
  FaultPlan plan;
  plan.kind = OpKind::kOpen;
  plan.pathPart = "second";
  plan.nth = 2;
  PosixFileSystem posix;
  FaultFileSystem fs(posix, plan);
  File f;
  EXPECT_TRUE(CreateNewFile(fs, f, dir.PathOf("first"), FileMode::kWriteBinary).ok());
  EXPECT_TRUE(CloseFile(f).ok());
  EXPECT_TRUE(CreateNewFile(fs, f, dir.PathOf("second-1"), FileMode::kWriteBinary).ok());
  EXPECT_TRUE(CloseFile(f).ok());
  EXPECT_FALSE(CreateNewFile(fs, f, dir.PathOf("second-2"), FileMode::kWriteBinary).ok());
  EXPECT_FALSE(dir.Exists("second-2")) << "the failed open made nothing";
  EXPECT_TRUE(CreateNewFile(fs, f, dir.PathOf("second-3"), FileMode::kWriteBinary).ok());
  EXPECT_TRUE(CloseFile(f).ok());
  EXPECT_EQ(fs.Counted(), 10);  // four opens, three syncs, three closes
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// The tests' power-cut model, on which the power-cut sweeps rely: a file's
// data back to its last fsync, every name changed since its directory's
// last sync back to how it was, whatever was synced kept.
TEST(PowerCutModel, DropsWhatWasNotSyncedAndKeepsWhatWas) {
  test::BbsDir dir;
  dir.Write("old", "the old file");
  dir.Write("gone", "removed, unsynced");
  PosixFileSystem posix;
  FaultFileSystem fs(posix);
  fs.ModelPowerCut();
  std::unique_ptr<FileHandle> kept, lost;
  ASSERT_TRUE(fs.CreateExclusive(dir.PathOf("kept"), kept).ok());
  ASSERT_TRUE(kept->Write("synced", 6).ok());
  ASSERT_TRUE(kept->Sync().ok());
  ASSERT_TRUE(kept->Write(" and not", 8).ok());
  ASSERT_TRUE(kept->Close().ok());
  ASSERT_TRUE(fs.SyncDirectory(dir.path()).ok());  // "kept" is a name on the disk now
  ASSERT_TRUE(fs.CreateExclusive(dir.PathOf("lost"), lost).ok());
  ASSERT_TRUE(lost->Write("x", 1).ok());
  ASSERT_TRUE(lost->Sync().ok());  // its data, but never its name
  ASSERT_TRUE(lost->Close().ok());
  ASSERT_TRUE(fs.RenameReplacing(dir.PathOf("kept"), dir.PathOf("old")).ok());
  ASSERT_TRUE(fs.RemoveName(dir.PathOf("gone")).ok());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"lost", "old"}));

  fs.CutPower();
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"gone", "kept", "old"}));
  EXPECT_EQ(dir.Read("kept"), "synced");
  EXPECT_EQ(dir.Read("old"), "the old file");
  EXPECT_EQ(dir.Read("gone"), "removed, unsynced");
}

}  // namespace
}  // namespace qc
