// The calls of the memory file system that change names, each as its
// POSIX call answers, each change noted for the power cut.
#include <errno.h>
#include <sys/stat.h>

#include "support/memory_file_system.h"
#include "support/memory_node.h"

namespace qc {
namespace test {
namespace {

// Carries out renames, hard links, removals, directory creation and directory syncs on the tree of
// nodes. A public call asks Fault first and returns an injected error at once; otherwise it
// resolves its paths, applies the POSIX refusals, changes the tree and reports through After. A
// change of names goes through Enter and Leave, which alter the directory entries, and is recorded
// with Note. The record must take the status-change times before Touch moves them on, because
// CutPower puts them back from it. SyncDirectory marks how far a directory's records count as
// being on the disk.
bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Why rmdir(2) (`directory`) or unlink(2) refuses the name, or nothing.
Status RemovalRefused(const std::string& name, const MemoryNode& node, bool directory) {
  const bool isDir = S_ISDIR(node.mode);
  if (!directory) return isDir ? Status{EISDIR} : Status{};
  // Resolve gives the root the name ".", so rmdir of "/" ends here with EINVAL too.
  if (name == ".") return Status{EINVAL};
  if (name == ".." || (isDir && !node.entries.empty())) return Status{ENOTEMPTY};
  return isDir ? Status{} : Status{ENOTDIR};
}

}  // namespace

// rename(2), or renameat2 with RENAME_NOREPLACE when `replace` is false.
Status MemoryFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  Place f, t;
  Status status = Resolve(from, false, f);
  // Resolve answers success for a missing last name and leaves the inode 0, so the callers that
  // need an existing file turn that into ENOENT themselves.
  if (status.ok() && !f.inode) status = Status{ENOENT};
  if (status.ok()) status = Resolve(to, false, t);
  if (!status.ok()) return status;
  if (IsDotName(f.name) || IsDotName(t.name)) return Status{EINVAL};
  const bool fromDir = S_ISDIR(Node(f.inode).mode);
  // Climbs from the target's directory to the root, which is its own parent and ends the loop.
  // Moving /a to /a/b/c starts at b, reaches a and is refused; without this the subtree would be
  // cut off from the root in a cycle.
  for (InodeId up = t.dir; fromDir; up = Node(up).parent) {
    if (up == f.inode) return Status{EINVAL};  // into its own subtree
    if (up == Node(up).parent) break;
  }
  if (t.inode) {
    // Comes before the same-file test, so without `replace` two names of one file still give
    // EEXIST.
    if (!replace) return Status{EEXIST};
    if (t.inode == f.inode) return Status{};  // two names of one file: nothing is done
    const bool toDir = S_ISDIR(Node(t.inode).mode);
    if (fromDir && !toDir) return Status{ENOTDIR};
    if (!fromDir && toDir) return Status{EISDIR};
    if (toDir && !Node(t.inode).entries.empty()) return Status{ENOTEMPTY};
  }
  NameChange change;
  change.change = t.inode ? Change::kReplaced : Change::kRenamed;
  change.fromDir = f.dir;
  change.from = f.name;
  change.toDir = t.dir;
  change.to = t.name;
  change.moved = f.inode;
  // Read before Enter, Leave and Touch, since this is the time a lost rename must give back.
  change.movedCtime = Node(f.inode).ctime;
  change.replaced = t.inode;
  if (t.inode) change.replacedCtime = Node(t.inode).ctime;
  Leave(f.dir, f.name);
  // Enter overwrites an entry already there, which is how the old target loses its name. Its node
  // stays in nodes_, so Undo can put it back by inode number.
  Enter(t.dir, t.name, f.inode);
  Touch(f.inode, false);
  if (t.inode) Touch(t.inode, false);
  Note(change);
  return Status{};
}

Status MemoryFileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                 bool& refused) {
  // Cleared before the fault check, so an injected error, even EINVAL, is not reported as a
  // refused flag.
  refused = false;
  if (const int injected = Fault(OpKind::kRename, from)) return Status{injected};
  if (plan_.refuseNoReplaceFlag) {
    refused = true;
    return Status{EINVAL};
  }
  // Rename answers EINVAL itself for "." and ".." and for a move into the directory's own subtree,
  // so `refused` becomes true in those cases as well.
  const Status renamed = Rename(from, to, false);
  // As the POSIX call is read: EINVAL may be the flag refused.
  refused = renamed.error == EINVAL;
  After(OpKind::kRename, from, renamed.ok(), to);
  return renamed;
}

Status MemoryFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  if (const int injected = Fault(OpKind::kRename, from)) return Status{injected};
  const Status renamed = Rename(from, to, true);
  After(OpKind::kRename, from, renamed.ok(), to);
  return renamed;
}

Status MemoryFileSystem::Link(const std::string& from, const std::string& to) {
  if (const int injected = Fault(OpKind::kLink, to)) return Status{injected};
  Place f, t;
  Status linked = Resolve(from, false, f);
  if (linked.ok() && !f.inode) linked = Status{ENOENT};
  // Refusing directories keeps each one under a single name, which the one `parent` field of a
  // node relies on.
  if (linked.ok() && S_ISDIR(Node(f.inode).mode)) linked = Status{EPERM};
  if (linked.ok()) linked = Resolve(to, false, t);
  // The last name is not followed, so a symbolic link that leads nowhere also counts as existing.
  if (linked.ok() && t.inode) linked = Status{EEXIST};
  if (linked.ok()) {
    NameChange change;
    // fromDir stays 0, so only the directory of the new name has to be synced for the link to
    // last.
    change.change = Change::kMade;
    change.toDir = t.dir;
    change.to = t.name;
    change.moved = f.inode;
    change.movedCtime = Node(f.inode).ctime;
    Enter(t.dir, t.name, f.inode);
    Touch(f.inode, false);
    Note(change);
  }
  After(OpKind::kLink, from, linked.ok(), to);
  return linked;
}

// unlink(2) and rmdir(2).
Status MemoryFileSystem::RemoveName(const std::string& path) { return Remove(path, false); }

Status MemoryFileSystem::RemoveDirectory(const std::string& path) { return Remove(path, true); }

Status MemoryFileSystem::Remove(const std::string& path, bool directory) {
  const OpKind kind = directory ? OpKind::kRmdir : OpKind::kUnlink;
  if (const int injected = Fault(kind, path)) return Status{injected};
  Place place;
  Status removed = Resolve(path, false, place);
  if (removed.ok() && !place.inode) removed = Status{ENOENT};
  if (removed.ok()) removed = RemovalRefused(place.name, Node(place.inode), directory);
  if (removed.ok()) {
    NameChange change;
    change.change = Change::kRemoved;
    change.fromDir = place.dir;
    change.from = place.name;
    change.moved = place.inode;
    change.movedCtime = Node(place.inode).ctime;
    // Only the entry goes; the node stays in nodes_ for Undo, which enters it again under its old
    // name.
    Leave(place.dir, place.name);
    Touch(place.inode, false);
    Note(change);
  }
  After(kind, path, removed.ok());
  return removed;
}

// The place must come from a successful Resolve with inode 0, because Enter would overwrite an
// existing entry without a word. A new node has no earlier status-change time, so movedCtime stays
// 0.
InodeId MemoryFileSystem::MakeAt(const Place& place, ModeBits mode) {
  const InodeId inode = NewNode(mode);
  Enter(place.dir, place.name, inode);
  NameChange change;
  change.change = Change::kMade;
  change.toDir = place.dir;
  change.to = place.name;
  change.moved = inode;
  Note(change);
  return inode;
}

Status MemoryFileSystem::MakeDirectory(const std::string& path, ModeBits mode) {
  if (const int injected = Fault(OpKind::kMkdir, path)) return Status{injected};
  Place place;
  Status made = Resolve(path, false, place);
  if (made.ok() && place.inode) made = Status{EEXIST};
  if (made.ok()) {
    // The mask keeps the caller from setting type bits and applies the umask: 0777 becomes 0755,
    // and 01777 becomes 01755.
    MakeAt(place, S_IFDIR | (mode & 07777 & ~ModeBits{022}));
  }
  After(OpKind::kMkdir, path, made.ok());
  return made;
}

Status MemoryFileSystem::SyncDirectory(const std::string& dir) {
  if (const int injected = Fault(OpKind::kSync, dir)) return Status{injected};
  Place place;
  Status synced = Resolve(dir, true, place);
  if (synced.ok() && !place.inode) synced = Status{ENOENT};
  if (synced.ok() && !S_ISDIR(Node(place.inode).mode)) synced = Status{ENOTDIR};
  // Stores the number of the latest change, so all changes in this directory up to now count as
  // synced. A rename between two directories needs both: if it is change 5 and only one of them
  // has reached 5, it is still lost.
  if (synced.ok()) dirSynced_[place.inode] = seq_;
  After(OpKind::kSync, dir, synced.ok());
  return synced;
}

}  // namespace test
}  // namespace qc
