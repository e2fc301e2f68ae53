/*
 * Walks a directory tree, records what each name in it holds and its metadata, and compares two
 * such records as test expectations. A test takes one state before a run and one after it, then
 * hands both to the comparison. Ageing the files belongs before the first of the two, since it
 * changes the modification times that the state holds.
 */
#include "support/dir_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"

namespace qc {
namespace test {
namespace {

// Reads 1 MiB at a time, so a large file never sits in memory whole. Multiplying before each
// addition makes the order of the blocks count. std::hash promises equal results only within one
// run of a program, so these texts must not be stored for a later one. An empty file gives "0
// bytes, hash 0".
std::string SizeAndHash(const std::string& path) {
  uint64_t hash = 0;
  off_t size = 0;
  const int fd = open(path.c_str(), O_RDONLY);
  std::string buffer(1 << 20, '\0');
  ssize_t n;
  while (fd >= 0 && (n = read(fd, &buffer[0], buffer.size())) > 0) {
    hash = hash * 1099511628211ull +
           std::hash<std::string_view>()(std::string_view(buffer.data(), static_cast<size_t>(n)));
    size += n;
  }
  if (fd >= 0) close(fd);
  return std::to_string(size) + " bytes, hash " + std::to_string(hash);
}

// Recurses with the path and the key prefix growing together: below "d", the subdirectory "sub" is
// walked as "d/sub" with prefix "sub/", so its file a gets the key "sub/a". The top directory
// itself gets no entry.
void Collect(const std::string& dir, const std::string& prefix, FileBytes bytes, DirState& state) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat describes a link itself, so a link to a directory is not descended into and a cycle of
    // links cannot trap the walk.
    if (lstat(path.c_str(), &st) != 0) continue;
    FileState& file = state[prefix + name];
    file.mtimeSec = st.st_mtim.tv_sec;
    file.mtimeNsec = st.st_mtim.tv_nsec;
    file.inode = st.st_ino;
    file.mode = st.st_mode;
    file.owner = st.st_uid;
    file.group = st.st_gid;
    if (S_ISREG(st.st_mode)) {
      file.bytes = bytes == FileBytes::kKept ? ReadFileBytes(path) : SizeAndHash(path);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      // readlink adds no terminating zero, so the length must come from n.
      if (n > 0) file.bytes.assign(target, static_cast<size_t>(n));
    } else if (S_ISDIR(st.st_mode)) {
      Collect(path, prefix + name + "/", bytes, state);
    }
  }
  closedir(d);
}

}  // namespace

DirState StateOf(const std::string& dir, FileBytes bytes) {
  DirState state;
  Collect(dir, "", bytes, state);
  return state;
}

void ExpectSameState(const DirState& before, const DirState& after) {
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) {
      ADD_FAILURE() << entry.first << " is gone";
      continue;
    }
    const FileState& was = entry.second;
    const FileState& is = it->second;
    // Short ones (a link's target, a hash) as they are; others by sizes and
    // place: the bytes may be a large user base's.
    if (is.bytes != was.bytes && is.bytes.size() < 128 && was.bytes.size() < 128) {
      ADD_FAILURE() << entry.first << ": changed from " << testing::PrintToString(was.bytes)
                    << " to " << testing::PrintToString(is.bytes);
    } else if (is.bytes != was.bytes) {
      // Equal beginnings stop the count at the shorter length: 200 bytes cut to 150 are reported
      // as differing at byte 150.
      size_t at = 0;
      while (at < is.bytes.size() && at < was.bytes.size() && is.bytes[at] == was.bytes[at]) ++at;
      ADD_FAILURE() << entry.first << ": bytes changed (" << was.bytes.size() << " before, "
                    << is.bytes.size() << " after, the first difference at byte " << at << ")";
    }
    EXPECT_EQ(is.mtimeSec, was.mtimeSec) << entry.first << ": mtime changed";
    EXPECT_EQ(is.mtimeNsec, was.mtimeNsec) << entry.first << ": mtime changed";
    // Catches a file rewritten under another name and renamed into place, even with equal bytes
    // and times.
    EXPECT_EQ(is.inode, was.inode) << entry.first << ": replaced";
    EXPECT_EQ(is.mode, was.mode) << entry.first << ": mode changed";
    EXPECT_EQ(is.owner, was.owner) << entry.first << ": owner changed";
    EXPECT_EQ(is.group, was.group) << entry.first << ": group changed";
  }
  for (const auto& entry : after) {
    EXPECT_TRUE(before.count(entry.first)) << entry.first << " was created";
  }
}

void AgeFiles(const std::string& dir) {
  // Access time, then modification time. The odd nanoseconds reveal a copy that kept whole seconds
  // only.
  const struct timespec old[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  for (const auto& entry : StateOf(dir)) {
    const std::string path = dir + "/" + entry.first;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
}

}  // namespace test
}  // namespace qc
