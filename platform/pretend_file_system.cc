/*
 * Plays through a run's changes without making them, reporting the errors the real file system
 * would give. The map names_ leads from a pretended name to the real name holding its contents; an
 * empty value marks a name as gone, and a value starting with kMadeMark is a directory that exists
 * only here. Lookups go through RealName and then to target(), while renames, links and removals
 * first ask target() whether they could be done and then edit only the map. Staged files keep no
 * bytes, but their growth is charged against the disk's room in taken_. Directory locks are really
 * taken.
 */
#include "platform/pretend_file_system.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace qc {
namespace {

constexpr Status kOk{};

// The first byte of the real name of a directory only pretended made.
constexpr char kMadeMark = '\x01';

bool IsMade(const std::string& real) { return !real.empty() && real[0] == kMadeMark; }

// A staged file that is never made: its size is what was written to it,
// its owner the one a file created there would get, and an owner given to
// it is asked of the real file system.
class PretendHandle final : public FileHandle {
 public:
  PretendHandle(PretendFileSystem& fs, std::string dir, GroupId group)
      : fs_(fs), dir_(std::move(dir)), group_(group) {}

  // Fails as a read does on a descriptor opened only for writing.
  Status Read(void*, size_t, size_t& got) override {
    got = 0;
    return Status{EBADF};
  }
  // Only the size is kept, and it moves on only if the room was there, so a refused write leaves
  // the file as it was.
  Status Write(const void*, size_t count) override {
    const FileOffset written = written_ + static_cast<FileOffset>(count);
    const Status grown = Grow(written, reserved_);
    if (grown.ok()) written_ = written;
    return grown;
  }
  Status Seek(FileOffset) override { return Status{EBADF}; }
  Status Sync() override { return kOk; }
  Status Truncate(FileOffset) override { return kOk; }
  Status Close() override { return kOk; }
  // Device, inode and times stay zero, as no file on the disk stands behind the handle.
  Status Stat(FileStamp& stamp) override {
    stamp = FileStamp();
    stamp.mode = S_IFREG | 0600;
    stamp.owner = owner_;
    stamp.group = group_;
    stamp.size = written_;
    return kOk;
  }
  Status SetOwnerAndMode(UserId owner, GroupId group, ModeBits) override {
    const Status given = fs_.CanGiveOwner(dir_, owner, group);
    if (!given.ok()) return given;
    owner_ = owner;
    group_ = group;
    return kOk;
  }
  Status Reserve(FileOffset size) override {
    const Status grown = Grow(written_, written_ + size);
    if (grown.ok()) reserved_ = written_ + size;
    return grown;
  }
  void StartWriteback(FileOffset, FileOffset) override {}

 private:
  // The file takes the larger of what was written and what was reserved:
  // the disk must have the room it grows by.
  Status Grow(FileOffset written, FileOffset reserved) {
    // Bytes within the reservation cost nothing more: with 10000 reserved, growing from 4000 to
    // 9000 written takes nothing, and going on to 12000 takes 2000.
    const FileOffset before = written_ > reserved_ ? written_ : reserved_;
    const FileOffset after = written > reserved ? written : reserved;
    return after > before ? fs_.Take(dir_, after - before) : kOk;
  }

  // A reference, so the file system must outlive its handles.
  PretendFileSystem& fs_;
  std::string dir_;
  UserId owner_ = EffectiveUser();
  GroupId group_;
  FileOffset written_ = 0;
  FileOffset reserved_ = 0;
};

}  // namespace

// With "a/b" leading to "c/d", the path "a/b/x" becomes "c/d/x". A path with no entry at any level
// is its own real name, whether or not it exists; false means the name is gone.
bool PretendFileSystem::RealName(const std::string& path, std::string& real) const {
  // The name itself first, then each directory above it, the nearest first.
  size_t end = path.size();
  for (;;) {
    const auto it = names_.find(path.substr(0, end));
    if (it != names_.end()) {
      // The nearest entry decides, so a name changed inside a moved directory wins over the
      // directory's entry, and a directory that is gone hides what lies below it.
      real = it->second.empty() ? std::string() : it->second + path.substr(end);
      return !real.empty();
    }
    if (end == 0) break;
    end = path.rfind('/', end - 1);
    if (end == std::string::npos || end == 0) break;
  }
  real = path;
  return true;
}

// A directory pretended made cannot be asked for its permissions, so the question climbs to the
// nearest real one: for "/srv/new/sub" with both "new" and "sub" made, "/srv" is asked. The size
// test keeps "/" from being stripped to nothing.
Status PretendFileSystem::CreatableIn(const std::string& dir) {
  std::string name = dir;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::string real;
  if (!name.empty() && !RealName(name, real)) return Status{ENOENT};
  if (name.empty() || !IsMade(real)) return target().CanCreateIn(name.empty() ? dir : real + "/");
  return CreatableIn(DirectoryPartOf(name));
}

// Looks first for names moved or made into the directory, then through the real listing. Exists is
// asked in both passes because either can contain names that are gone by now. The slash in `under`
// keeps "a/bc" from counting as inside "a/b".
bool PretendFileSystem::HoldsAnything(const std::string& path) {
  const std::string under = path + "/";
  for (const auto& entry : names_) {
    if (entry.first.compare(0, under.size(), under) == 0 && Exists(entry.first)) return true;
  }
  std::string real;
  std::vector<std::string> names;
  if (!RealName(path, real) || IsMade(real) || !target().ListNames(real, names).ok()) return false;
  for (const std::string& name : names) {
    if (Exists(under + name)) return true;
  }
  return false;
}

bool PretendFileSystem::Exists(const std::string& path) {
  FileStamp stamp;
  bool exists = false;
  return LookAtName(path, stamp, exists).ok() && exists;
}

// Takes a real name, already translated by RealName, since target() knows nothing of the pretended
// ones.
Status PretendFileSystem::CouldChange(const std::string& path) {
  const Status writable = target().CanCreateIn(DirectoryPartOf(path));
  if (!writable.ok()) return writable;
  return target().CanReplace(path);
}

Status PretendFileSystem::Take(const std::string& dir, FileOffset bytes) {
  FileStamp where;
  const Status looked = target().StampOfPath(dir.empty() ? "." : dir, where);
  if (!looked.ok()) return looked;
  FreeRoom room;
  // A disk whose room cannot be told is taken to have it, as the real run's
  // reservation then passes too.
  if (!target().RoomIn(dir, room).ok()) return kOk;
  // Counted per device, so files staged in different directories of one disk draw on the same
  // room.
  FileOffset& taken = taken_[where.device];
  // Rounded up to whole blocks: 5000 bytes with a block of 4096 take 2 blocks, 8192 bytes. Nothing
  // is added to the count when the room falls short.
  const FileOffset blocks = (bytes + room.block - 1) / room.block;
  if (taken + blocks * room.block > room.bytes) return Status{ENOSPC};
  taken += blocks * room.block;
  return kOk;
}

// After a pretended rename of "a" to "b", opening "b" reads the real "a", and opening "a" gives
// ENOENT.
Status PretendFileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                    FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().OpenInput(real, file, stamp);
}

Status PretendFileSystem::CreateExclusive(const std::string& path,
                                          std::unique_ptr<FileHandle>& file) {
  if (Exists(path)) return Status{EEXIST};
  const std::string dir = DirectoryPartOf(path);
  const Status creatable = target().CanCreateIn(dir);
  if (!creatable.ok()) return creatable;
  // A new file's group: the directory's when it passes its group on.
  FileStamp of;
  GroupId group = EffectiveGroup();
  if (target().StampOfPath(dir.empty() ? "." : dir, of).ok() && (of.mode & S_ISGID) != 0) {
    group = of.group;
  }
  // The name is not entered in names_, so later lookups do not see the staged file.
  file.reset(new PretendHandle(*this, dir, group));
  return kOk;
}

Status PretendFileSystem::ReadSmallFile(const std::string& path, size_t maxBytes,
                                        std::string& bytes) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().ReadSmallFile(real, maxBytes, bytes);
}

Status PretendFileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  std::string real;
  if (!RealName(path, real)) {
    exists = false;
    return Status();
  }
  if (IsMade(real)) {
    // A directory pretended made, or a name in one: only the former is.
    exists = real.find('/') == std::string::npos;
    stamp = FileStamp();
    stamp.mode = S_IFDIR | 0700;
    // The number after the mark serves as inode: it differs for each directory made and stays the
    // same when the directory is renamed.
    stamp.inode = static_cast<InodeId>(std::stoll(real.substr(1)));
    return Status();
  }
  return target().LookAtName(real, stamp, exists);
}

Status PretendFileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().Lstat(real, stamp);
}

Status PretendFileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().StampOfPath(real, stamp);
}

Status PretendFileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                  bool& refused) {
  // Existence is checked against the map, so no support for the flag is needed and `refused` stays
  // false.
  refused = false;
  if (!Exists(from)) return Status{ENOENT};
  if (Exists(to)) return Status{EEXIST};
  return RenameReplacing(from, to);
}

Status PretendFileSystem::Link(const std::string& from, const std::string& to) {
  if (!Exists(from)) return Status{ENOENT};
  if (Exists(to)) return Status{EEXIST};
  const Status creatable = CreatableIn(DirectoryPartOf(to));
  if (!creatable.ok()) return creatable;
  std::string real;
  // Both names now lead to the same real file. The result needs no check, as Exists has shown that
  // `from` can be translated.
  RealName(from, real);
  names_[to] = real;
  return Status();
}

// All checks come before the first edit of names_, so a refused rename leaves the map unchanged.
Status PretendFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  if (!Exists(from)) return Status{ENOENT};
  // Must return here: further down, clearing `from` would wipe the entry just set for `to`.
  if (from == to) return Status();
  // rename(2) replaces no directory with a file.
  FileStamp there;
  bool exists = false;
  if (LookAtName(to, there, exists).ok() && exists && IsDirectory(there)) return Status{EISDIR};
  std::string real;
  RealName(from, real);
  // A real source must itself be changeable; one pretended made has no real name to ask about, so
  // its directory is asked. Then the file being replaced, or the directory taking the new name,
  // must allow it too.
  Status could = IsMade(real) ? CreatableIn(DirectoryPartOf(from)) : CouldChange(real);
  std::string replaced;
  if (could.ok() && exists && RealName(to, replaced)) could = CouldChange(replaced);
  if (could.ok() && !exists) could = CreatableIn(DirectoryPartOf(to));
  if (!could.ok()) return could;
  // A directory's names go with it.
  const std::string under = from + "/";
  // Collected apart, so that no entry is added to names_ while it is being walked. Entries for
  // names that are gone move as well: if "a/y" was removed and "a" becomes "b", "b/y" must stay
  // hidden, or it would lead back to the real "a/y".
  std::map<std::string, std::string> moved;
  for (auto& entry : names_) {
    if (entry.first.compare(0, under.size(), under) != 0) continue;
    moved[to + entry.first.substr(from.size())] = entry.second;
    entry.second.clear();
  }
  for (const auto& entry : moved) names_[entry.first] = entry.second;
  names_[to] = real;
  // Cleared, not erased: without an entry the name would stand for the real file again, which is
  // still on the disk.
  names_[from].clear();
  return Status();
}

Status PretendFileSystem::RemoveName(const std::string& path) {
  FileStamp stamp;
  bool exists = false;
  if (!LookAtName(path, stamp, exists).ok() || !exists) return Status{ENOENT};
  // unlink(2) removes no directory.
  if (IsDirectory(stamp)) return Status{EISDIR};
  std::string real;
  RealName(path, real);
  const Status could = CouldChange(real);
  if (!could.ok()) return could;
  names_[path].clear();
  return Status();
}

Status PretendFileSystem::MakeDirectory(const std::string& path, ModeBits) {
  if (Exists(path)) return Status{EEXIST};
  const Status creatable = CreatableIn(DirectoryPartOf(path));
  if (!creatable.ok()) return creatable;
  // The counter makes each value unique. This also overwrites the empty entry of a name removed
  // earlier, so it can be made anew.
  names_[path] = kMadeMark + std::to_string(++made_);
  return Status();
}

Status PretendFileSystem::RemoveDirectory(const std::string& path) {
  FileStamp stamp;
  bool exists = false;
  if (!LookAtName(path, stamp, exists).ok() || !exists) return Status{ENOENT};
  if (!IsDirectory(stamp)) return Status{ENOTDIR};
  // Checked with the pretended changes counted in, so a real directory whose files were all
  // removed here passes as empty.
  if (HoldsAnything(path)) return Status{ENOTEMPTY};
  std::string real;
  RealName(path, real);
  if (!IsMade(real)) {
    const Status could = CouldChange(real);
    if (!could.ok()) return could;
  }
  names_[path].clear();
  return Status();
}

// Nothing was written, so there is nothing to sync.
Status PretendFileSystem::SyncDirectory(const std::string&) { return Status(); }

Status PretendFileSystem::LockDirectory(DirectoryLock& lock, const std::string& dir, bool) {
  // The real run's lock, to see that it could be had; then held shared.
  const Status exclusive = target().LockDirectory(lock, dir, true);
  // The exclusive lock is given up for a shared one, so several dry runs can work in the same
  // directory at once.
  if (exclusive.ok()) return target().LockDirectory(lock, dir, false);
  if (exclusive.error != EWOULDBLOCK) return exclusive;
  // Held: by other dry runs, which keep no real run out of their own, or
  // by another process.
  const Status shared = target().LockDirectory(lock, dir, false);
  if (!shared.ok()) return shared;
  bool held = false;
  // A shared lock alone does not tell who the other holders are. Those running this same program
  // are let pass; a different program holding the lock would stop the real run, so it stops this
  // one.
  const Status looked = target().HeldByAnotherProgram(dir, held);
  if (!looked.ok()) return looked;
  if (!held) return kOk;
  // Let go before failing, so that the caller is not left holding a lock along with the error.
  lock.Release();
  return Status{EWOULDBLOCK};
}

}  // namespace qc
