// The calls of the memory file system that open, look and ask, each as its
// POSIX call answers; those that change names are in memory_file_names.cc.
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "support/memory_file_system.h"
#include "support/memory_node.h"

namespace qc {
namespace test {
namespace {

// An open file: it follows its inode, whatever its names become, and is
// gone (EBADF) once closed or once the program that opened it ended.
class NodeHandle final : public FileHandle {
 public:
  NodeHandle(MemoryFileSystem& fs, InodeId inode, long boot, std::string path, bool writes)
      : fs_(fs), inode_(inode), boot_(boot), path_(std::move(path)), writes_(writes) {}

  // Refuses a handle opened for writing with EBADF. An injected error returns before anything is
  // read, so the position stays where it was.
  Status Read(void* data, size_t count, size_t& got) override {
    got = 0;
    if (const int injected = fs_.Fault(OpKind::kRead, path_)) return Status{injected};
    MemoryNode* node = Open();
    if (!node || writes_) return Status{EBADF};
    const size_t at = static_cast<size_t>(pos_);
    // With 10 bytes, position 8 and `count` 4, `got` is 2. At position 10 or beyond it is 0 with
    // success, which is how the end of the file shows.
    got = at < node->bytes.size() ? std::min(count, node->bytes.size() - at) : 0;
    if (got > 0) node->bytes.copy(static_cast<char*>(data), got, at);
    pos_ += static_cast<FileOffset>(got);
    fs_.After(OpKind::kRead, path_, true);
    return Status{};
  }
  Status Write(const void* data, size_t count) override {
    if (const int injected = fs_.Fault(OpKind::kWrite, path_)) return Status{injected};
    MemoryNode* node = Open();
    if (!node || !writes_) return Status{EBADF};
    const size_t at = static_cast<size_t>(pos_);
    const size_t end = at + count;
    // Only growth needs room: 5 bytes written at position 8 of a 10-byte file end at 13 and need 3
    // free bytes. If they do not fit, nothing is written at all; there is no short write.
    if (end > node->bytes.size() &&
        static_cast<FileOffset>(end - node->bytes.size()) > fs_.FreeBytes()) {
      return Status{ENOSPC};
    }
    // Must come before the replace, which throws when its start lies past the end. After a Seek
    // beyond the end, the gap is filled with zero bytes.
    if (end > node->bytes.size()) node->bytes.resize(end);
    node->bytes.replace(at, count, static_cast<const char*>(data), count);
    pos_ = static_cast<FileOffset>(end);
    node->ctime = node->mtime = fs_.Tick();
    fs_.After(OpKind::kWrite, path_, true);
    return Status{};
  }
  // Not put to Fault, so no plan can fail it. Going past the end is allowed and changes nothing
  // until a write.
  Status Seek(FileOffset offset) override {
    if (!Open()) return Status{fs_.Stopped() ? EIO : EBADF};
    if (offset < 0) return Status{EINVAL};
    pos_ = offset;
    return Status{};
  }
  Status Sync() override {
    if (const int injected = fs_.Fault(OpKind::kSync, path_)) return Status{injected};
    MemoryNode* node = Open();
    if (!node) return Status{EBADF};
    // Records the whole contents of the inode with both times, whichever handle wrote them. Names,
    // owner and mode are not recorded here.
    node->syncedBytes = node->bytes;
    node->syncedMtime = node->mtime;
    node->syncedCtime = node->ctime;
    fs_.After(OpKind::kSync, path_, true);
    return Status{};
  }
  Status Truncate(FileOffset size) override {
    // Put to Fault as a write, so a plan that names kWrite can fail a truncation too.
    if (const int injected = fs_.Fault(OpKind::kWrite, path_)) return Status{injected};
    MemoryNode* node = Open();
    // An open handle that only reads gets EINVAL, a handle that is no longer open EBADF.
    if (!node || !writes_) return Status{node ? EINVAL : EBADF};
    if (size < 0) return Status{EINVAL};
    node->bytes.resize(static_cast<size_t>(size));
    node->ctime = node->mtime = fs_.Tick();
    return Status{};
  }
  Status Close() override {
    const int injected = fs_.Fault(OpKind::kClose, path_);
    // Has to be asked before closed_ is set; after that Open() gives null even for a first close.
    const bool open = Open() != nullptr;
    closed_ = true;  // closed even when the call fails, as close(2) does
    if (injected) return Status{injected};
    if (!open) return Status{EBADF};
    fs_.After(OpKind::kClose, path_, true);
    return Status{};
  }
  Status Stat(FileStamp& stamp) override {
    if (!Open()) return Status{fs_.Stopped() ? EIO : EBADF};
    fs_.StampOfNode(inode_, stamp);
    return Status{};
  }
  Status SetOwnerAndMode(UserId owner, GroupId group, ModeBits mode) override {
    MemoryNode* node = Open();
    if (!node) return Status{fs_.Stopped() ? EIO : EBADF};
    // Asking for the owner and group the file already has passes without a check. Any other pair
    // must be exactly kOwner and kGroup; otherwise EPERM is returned and the mode stays unchanged
    // too.
    if (owner != node->owner || group != node->group) {
      if (owner != MemoryFileSystem::kOwner || group != MemoryFileSystem::kGroup) return Status{EPERM};
      node->owner = owner;
      node->group = group;
    }
    // Keeps the file type and replaces the permission bits: S_IFREG | 0600 asked for 0644 becomes
    // S_IFREG | 0644.
    node->mode = (node->mode & ~ModeBits{07777}) | (mode & 07777);
    // Only the status-change time moves, as with chmod(2); the contents are the same.
    node->ctime = fs_.Tick();
    return Status{};
  }
  Status Reserve(FileOffset size) override {
    MemoryNode* node = Open();
    if (!node) return Status{fs_.Stopped() ? EIO : EBADF};
    // Checks for room but sets none aside: for a 10-byte file, a size of 25 asks for 15 free
    // bytes. A size below the present one gives a negative number.
    const FileOffset more = size - static_cast<FileOffset>(node->bytes.size());
    return more > fs_.FreeBytes() ? Status{ENOSPC} : Status{};
  }
  void StartWriteback(FileOffset, FileOffset) override {}

 private:
  // Looks the inode up anew for every call and keeps no pointer between calls. Null means closed,
  // stopped, or no such node for the boot the handle was opened in, so callers test it before use.
  MemoryNode* Open() { return closed_ || fs_.Stopped() ? nullptr : fs_.NodeOf(inode_, boot_); }

  MemoryFileSystem& fs_;
  InodeId inode_;
  long boot_;
  std::string path_;
  bool writes_;
  FileOffset pos_ = 0;
  bool closed_ = false;
};

// A lock the file system handed out: let go when it is destroyed.
class MemoryLockHandle final : public LockHandle {
 public:
  // Shares ownership of the lock table, so that a lock destroyed after its file system still has a
  // table to erase itself from.
  MemoryLockHandle(std::shared_ptr<MemoryLocks> locks, InodeId dir, long id)
      : locks_(std::move(locks)), dir_(dir), id_(id) {}
  // Erases by id, so other holders of the same directory keep their locks; an id that is already
  // gone does no harm.
  ~MemoryLockHandle() override { locks_->held[dir_].erase(id_); }
  MemoryLockHandle(const MemoryLockHandle&) = delete;
  MemoryLockHandle& operator=(const MemoryLockHandle&) = delete;

 private:
  std::shared_ptr<MemoryLocks> locks_;
  InodeId dir_;
  long id_;
};

}  // namespace

Status MemoryFileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                   FileStamp& stamp) {
  if (const int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  Place place;
  // The last name is not followed, so a symbolic link is seen as one and refused with ELOOP below,
  // as O_NOFOLLOW does.
  Status opened = Resolve(path, false, place);
  // Resolve can succeed without an inode: the place is known but the name is free. Here that is an
  // error; CreateExclusive builds on it.
  if (opened.ok() && !place.inode) opened = Status{ENOENT};
  if (opened.ok()) {
    const ModeBits mode = Node(place.inode).mode;
    if (S_ISLNK(mode)) opened = Status{ELOOP};
    else if (S_ISDIR(mode)) opened = Status{EISDIR};
    else if (!S_ISREG(mode)) opened = Status{ENXIO};
  }
  // `stamp` and `file` are set only on success; after a failure they hold what the caller had in
  // them.
  if (opened.ok()) {
    StampOfNode(place.inode, stamp);
    file = std::make_unique<NodeHandle>(*this, place.inode, boot_, path, false);
  }
  After(OpKind::kOpen, path, opened.ok());
  return opened;
}

Status MemoryFileSystem::CreateExclusive(const std::string& path, std::unique_ptr<FileHandle>& file) {
  if (const int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  Place place;
  Status created = Resolve(path, false, place);
  // Any inode at the name counts as taken, a symbolic link included, as with O_EXCL.
  if (created.ok() && place.inode) created = Status{EEXIST};
  if (created.ok()) {
    const InodeId inode = MakeAt(place, S_IFREG | 0600);
    file = std::make_unique<NodeHandle>(*this, inode, boot_, path, true);
  }
  After(OpKind::kOpen, path, created.ok());
  return created;
}

// The whole call is one kOpen operation; its reading is not put to Fault as a kRead. `bytes` is
// empty after every failure.
Status MemoryFileSystem::ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  if (const int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  Place place;
  Status read = Resolve(path, false, place);
  if (read.ok() && !place.inode) read = Status{ENOENT};
  if (read.ok() && !S_ISREG(Node(place.inode).mode)) read = Status{EINVAL};
  // A file of exactly `maxBytes` is still read; one byte more gives EFBIG, and no part of it is
  // handed over.
  if (read.ok() && Node(place.inode).bytes.size() > maxBytes) read = Status{EFBIG};
  if (read.ok()) bytes = Node(place.inode).bytes;
  After(OpKind::kOpen, path, read.ok());
  return read;
}

Status MemoryFileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  exists = false;
  stamp = FileStamp();
  if (const int injected = Fault(OpKind::kStat, path)) return Status{injected};
  Place place;
  Status looked = Resolve(path, false, place);
  // ENOENT is an answer here, not a failure: the call succeeds with `exists` false and an empty
  // stamp. Other errors are passed on.
  if (looked.error == ENOENT) looked = Status{};
  if (looked.ok() && place.inode) {
    exists = true;
    StampOfNode(place.inode, stamp);
  }
  After(OpKind::kStat, path, looked.ok());
  return looked;
}

Status MemoryFileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  Place place;
  // Neither Fault nor After is called, so this look cannot be failed by a plan; that is why
  // stopped_ is tested here directly.
  Status looked = stopped_ ? Status{EIO} : Resolve(path, false, place);
  if (looked.ok() && !place.inode) looked = Status{ENOENT};
  if (looked.ok()) StampOfNode(place.inode, stamp);
  return looked;
}

Status MemoryFileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  Place place;
  // Unlike Lstat, this follows a link in the last name, so the stamp is that of the file it leads
  // to.
  Status looked = stopped_ ? Status{EIO} : Resolve(path, true, place);
  if (looked.ok() && !place.inode) looked = Status{ENOENT};
  if (looked.ok()) StampOfNode(place.inode, stamp);
  return looked;
}

Status MemoryFileSystem::LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) {
  // Released first, so that the caller's earlier lock on the same directory does not stand in the
  // way of the new one. After a failure `lock` therefore holds nothing.
  lock.Release();
  if (stopped_) return Status{EIO};
  InodeId inode = 0;
  const Status found = DirectoryAt(dir, inode);
  if (!found.ok()) return found;
  for (const auto& holder : locks_->held[inode]) {
    // Shared locks go together; an exclusive one on either side refuses. The answer comes at once,
    // with no waiting.
    if (exclusive || holder.second.exclusive) return Status{EWOULDBLOCK};
  }
  const long id = locks_->nextId++;
  // The second value is otherProgram: locks taken through this call are the program's own, and
  // HeldByAnotherProgram passes over them.
  locks_->held[inode][id] = {exclusive, false};
  lock = DirectoryLock(std::make_unique<MemoryLockHandle>(locks_, inode, id));
  return Status{};
}

Status MemoryFileSystem::HeldByAnotherProgram(const std::string& dir, bool& held) {
  held = false;
  if (stopped_) return Status{EIO};
  InodeId inode = 0;
  const Status found = DirectoryAt(dir, inode);
  if (!found.ok()) return found;
  for (const auto& holder : locks_->held[inode]) held = held || holder.second.otherProgram;
  return Status{};
}

// access(2) for writing and searching: a file that is no directory is
// refused unless its mode lets anyone write and execute it.
Status MemoryFileSystem::CanCreateIn(const std::string& dir) {
  if (stopped_) return Status{EIO};
  Place place;
  const Status found = Resolve(dir.empty() ? "." : dir, true, place);
  if (!found.ok() || !place.inode) return found.ok() ? Status{ENOENT} : found;
  const ModeBits mode = Node(place.inode).mode;
  // A directory is accepted whatever its mode; the mode bits matter only for other files.
  return S_ISDIR(mode) || ((mode & 0200) && (mode & 0100)) ? Status{} : Status{EACCES};
}

Status MemoryFileSystem::CanGiveOwner(const std::string& dir, UserId owner, GroupId group) {
  InodeId inode = 0;
  const Status found = stopped_ ? Status{EIO} : DirectoryAt(dir, inode);
  if (!found.ok()) return found;
  // The same rule as in SetOwnerAndMode, except that here the answer does not depend on who owns a
  // file now.
  return owner == kOwner && group == kGroup ? Status{} : Status{EPERM};
}

// No name carries the immutable or append-only flag here.
Status MemoryFileSystem::CanReplace(const std::string& path) {
  if (stopped_) return Status{EIO};
  Place place;
  const Status looked = Resolve(path, false, place);
  // A name that does not exist yet is nothing in the way of a replacement, so ENOENT becomes
  // success.
  return looked.error == ENOENT ? Status{} : looked;
}

Status MemoryFileSystem::RoomIn(const std::string& dir, FreeRoom& room) {
  InodeId inode = 0;
  const Status found = stopped_ ? Status{EIO} : DirectoryAt(dir, inode);
  if (!found.ok()) return found;
  room.block = 4096;
  room.bytes = FreeBytes();
  return Status{};
}

// For "USERS.BBS" an entry "users.bbs" is given back, while "USERS.BBS" itself is passed over. An
// empty string means no such name, but also a stopped file system or a directory that was not
// found.
std::string MemoryFileSystem::NameInOtherCase(const std::string& dir, const std::string& name) {
  InodeId inode = 0;
  if (stopped_ || !DirectoryAt(dir, inode).ok()) return std::string();
  for (const auto& entry : Node(inode).entries) {
    if (entry.first != name && strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.first;
  }
  return std::string();
}

Status MemoryFileSystem::ListNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  if (stopped_) return Status{EIO};
  Place place;
  // The last name is not followed, so a symbolic link to a directory gives ENOTDIR. An empty `dir`
  // means the working directory.
  Status listed = Resolve(dir.empty() ? "." : dir, false, place);
  if (listed.ok() && !place.inode) listed = Status{ENOENT};
  if (listed.ok() && !S_ISDIR(Node(place.inode).mode)) listed = Status{ENOTDIR};
  if (!listed.ok()) return listed;
  for (const auto& entry : Node(place.inode).entries) names.push_back(entry.first);
  return listed;
}

}  // namespace test
}  // namespace qc
