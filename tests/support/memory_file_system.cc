// The memory file system's tree, its paths, the test's own hands, the
// faults and the power cut; the calls of the interface are in
// memory_file_calls.cc and memory_file_names.cc.
#include "support/memory_file_system.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "support/memory_node.h"

namespace qc {
namespace test {
namespace {

// Keeps the tree as numbered nodes, where a directory maps names to inode numbers, and turns paths
// into places in it. Resolve is the base for the test's setup calls, the queries and the interface
// calls alike. Name changes recorded by Note carry rising sequence numbers, which CutPower
// compares with the last sync of each directory to decide what to undo. Fault and After surround
// the counted operations; once stopped_ is set, Fault answers EIO until SetPlan or Restart clears
// it. The Put calls bypass both the faults and the records, so what they make survives a power
// cut.
constexpr InodeId kRoot = 1;
constexpr int kMaxLinks = 40;  // links followed in one path before ELOOP
constexpr int64_t kEpoch = 1798848000;  // the clock's tick 0, in seconds

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. "." and ".." are
// kept for ResolveFrom to interpret.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Ends the test program on a wrong setup. It does not return, so callers go on as if their
// condition held.
[[noreturn]] void Misused(const std::string& what, const std::string& path) {
  fprintf(stderr, "memory file system: %s %s\n", what.c_str(), path.c_str());
  abort();
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(const std::string& currentDirectory)
    : cwd_(currentDirectory), locks_(std::make_shared<MemoryLocks>()) {
  MemoryNode root;
  root.mode = S_IFDIR | 0755;
  // The root is its own parent: ".." there stays at the root, and the climb in Rename has an end.
  root.parent = kRoot;
  nodes_[kRoot] = std::make_unique<MemoryNode>(root);
  // A provisional start, replaced once the current directory has been made and resolved.
  cwdInode_ = kRoot;
  if (cwd_.empty() || cwd_[0] != '/') Misused("the current directory must be absolute:", cwd_);
  PutDirectory(cwd_);
  Place place;
  if (!Resolve(cwd_, true, place).ok()) Misused("no current directory", cwd_);
  cwdInode_ = place.inode;
}

// Defined here because the header only declares MemoryNode, and destroying the unique_ptr nodes
// needs the complete type.
MemoryFileSystem::~MemoryFileSystem() = default;

MemoryNode& MemoryFileSystem::Node(InodeId inode) { return *nodes_.at(inode); }
const MemoryNode& MemoryFileSystem::Node(InodeId inode) const { return *nodes_.at(inode); }

MemoryNode* MemoryFileSystem::NodeOf(InodeId inode, long boot) {
  // Restart raises boot_, so a handle from an earlier program gets null here even though its inode
  // still exists.
  if (boot != boot_) return nullptr;
  auto it = nodes_.find(inode);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// The node has no name until the caller passes it to Enter. One tick fills all four times, so a
// new node's synced times equal its current ones.
InodeId MemoryFileSystem::NewNode(ModeBits mode) {
  const InodeId inode = nextInode_++;
  auto node = std::make_unique<MemoryNode>();
  node->mode = mode;
  node->owner = kOwner;
  node->group = kGroup;
  node->mtime = node->ctime = node->syncedMtime = node->syncedCtime = Tick();
  nodes_[inode] = std::move(node);
  return inode;
}

void MemoryFileSystem::Touch(InodeId inode, bool data) {
  MemoryNode& node = Node(inode);
  node.ctime = Tick();
  // Both times share one tick, so a data change at clock 7 sets both to 8. Renames pass false for
  // the file moved, while Enter and Leave pass true for the directory.
  if (data) node.mtime = node.ctime;
}

void MemoryFileSystem::StampOfNode(InodeId inode, FileStamp& stamp) const {
  const MemoryNode& node = Node(inode);
  stamp = FileStamp();
  stamp.device = 1;
  stamp.inode = inode;
  stamp.size = S_ISDIR(node.mode) ? 4096 : static_cast<FileOffset>(node.bytes.size());
  // One tick counts as one second, so two successive changes differ even when only whole seconds
  // are compared.
  stamp.mtimeSec = kEpoch + node.mtime;
  stamp.ctimeSec = kEpoch + node.ctime;
  stamp.mode = node.mode;
  stamp.owner = node.owner;
  stamp.group = node.group;
}

FileOffset MemoryFileSystem::FreeBytes() const {
  FileOffset used = 0;
  for (const auto& node : nodes_) used += static_cast<FileOffset>(node.second->bytes.size());
  // Held at 0, so an overfull disk does not show a negative amount of room.
  return used < kCapacity ? kCapacity - used : 0;
}

// ------------------------------------------------------------ paths

Status MemoryFileSystem::Resolve(const std::string& path, bool followLast, Place& place) const {
  // One counter is shared by all nested calls, so links that lead to each other end in ELOOP
  // instead of endless recursion.
  int hops = 0;
  return ResolveFrom(cwdInode_, path, followLast, hops, place);
}

Status MemoryFileSystem::ResolveFrom(InodeId start, const std::string& path, bool followLast,
                                     int& hops, Place& place) const {
  place = Place();
  if (path.empty()) return Status{ENOENT};
  InodeId dir = path[0] == '/' ? kRoot : start;
  const std::vector<std::string> parts = Components(path);
  // A trailing slash asks for a directory: a last link is then followed even without `followLast`,
  // and a regular file gives ENOTDIR.
  const bool mustBeDir = path.back() == '/';
  if (parts.empty()) {  // the root
    // The name "." makes Rename and Remove refuse the root through their rules for dot names.
    place = {kRoot, ".", kRoot};
    return Status{};
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    InodeId found = 0;
    if (part == "." || part == "..") {
      found = part == "." ? dir : Node(dir).parent;
    } else {
      const auto entry = Node(dir).entries.find(part);
      if (entry != Node(dir).entries.end()) found = entry->second;
    }
    // Set before the checks below, so a caller that creates a file has the directory and name even
    // when nothing is there yet.
    if (last) place = {dir, part, found};
    // A missing last name is a success with inode 0; a missing name earlier in the path is ENOENT.
    if (!found) return last ? Status{} : Status{ENOENT};
    if (S_ISLNK(Node(found).mode) && (!last || followLast || mustBeDir)) {
      if (++hops > kMaxLinks) return Status{ELOOP};
      Place target;
      // A relative target starts at the directory holding the link, not at the current directory.
      // Links at the end of the target are followed too.
      const Status followed = ResolveFrom(dir, Node(found).bytes, true, hops, target);
      if (!followed.ok()) return followed;
      if (last) {
        // The caller gets the target's own directory and name, so making something through a
        // dangling link places it where the link points.
        place = target;
        break;
      }
      if (!target.inode) return Status{ENOENT};
      found = target.inode;
    }
    if (!S_ISDIR(Node(found).mode)) {
      if (!last || mustBeDir) return Status{ENOTDIR};
      break;
    }
    dir = found;
  }
  return Status{};
}

Status MemoryFileSystem::DirectoryAt(const std::string& dir, InodeId& inode) const {
  Place place;
  const Status found = Resolve(dir.empty() ? "." : dir, true, place);
  if (!found.ok()) return found;
  if (!place.inode) return Status{ENOENT};
  if (!S_ISDIR(Node(place.inode).mode)) return Status{ENOTDIR};
  inode = place.inode;
  return Status{};
}

// ------------------------------------------------------------ names and their changes

void MemoryFileSystem::Enter(InodeId dir, const std::string& name, InodeId inode) {
  Node(dir).entries[name] = inode;
  // Keeps ".." and the subtree check in Rename right after a directory has moved.
  if (S_ISDIR(Node(inode).mode)) Node(inode).parent = dir;
  Touch(dir, true);
}

void MemoryFileSystem::Leave(InodeId dir, const std::string& name) {
  Node(dir).entries.erase(name);
  Touch(dir, true);
}

void MemoryFileSystem::Note(NameChange change) {
  // The number must rise in the order the changes happen, since dirSynced_ holds these same
  // numbers and CutPower walks the records backwards.
  change.seq = ++seq_;
  changes_.push_back(std::move(change));
}

// Expects all later changes that are to be undone to be gone already. With t made and then renamed
// over f, undoing the rename brings back the old f and t, and undoing the making erases t.
void MemoryFileSystem::Undo(const NameChange& change) {
  switch (change.change) {
    case Change::kMade: Node(change.toDir).entries.erase(change.to); break;
    case Change::kRenamed: Node(change.toDir).entries.erase(change.to); break;
    case Change::kReplaced: Node(change.toDir).entries[change.to] = change.replaced; break;
    case Change::kRemoved: break;
  }
  if (change.change != Change::kMade) {
    Node(change.fromDir).entries[change.from] = change.moved;
    if (S_ISDIR(Node(change.moved).mode)) Node(change.moved).parent = change.fromDir;
  }
}

// ------------------------------------------------------------ the power cut

void MemoryFileSystem::CutPower() {
  // Each name change not on the disk is taken back, last first; its files
  // get the status-change time they had before the first change lost,
  // unless a later change of theirs stays.
  std::set<InodeId> keptChange;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    bool durable = true;
    for (const InodeId dir : {it->fromDir, it->toDir}) {
      if (!dir) continue;
      const auto synced = dirSynced_.find(dir);
      // Each directory touched must have been synced at or after the change. A rename numbered 3
      // whose source was synced at 4 and whose target at 2 is lost.
      if (synced == dirSynced_.end() || synced->second < it->seq) durable = false;
    }
    const std::pair<InodeId, int64_t> files[2] = {{it->moved, it->movedCtime},
                                                  {it->replaced, it->replacedCtime}};
    for (const auto& file : files) {
      if (!file.first) continue;
      // The walk runs backwards, so a file listed here has a later change that stays, and earlier
      // lost ones must not reset its time. With two lost changes recorded at times 12 and 10, the
      // file ends at 10.
      if (durable) keptChange.insert(file.first);
      else if (!keptChange.count(file.first)) Node(file.first).ctime = file.second;
    }
    if (!durable) Undo(*it);
  }
  // What was not undone is now on the disk. seq_ and dirSynced_ go on, so later changes still
  // compare correctly.
  changes_.clear();
  stopped_ = true;
  // A file's bytes not synced are dropped: it is as it was at its last sync.
  for (auto& entry : nodes_) {
    MemoryNode& node = *entry.second;
    // Runs after the names are settled, so for a file with unsynced bytes the synced times win
    // over the one set above. A file whose bytes match keeps its times.
    if (!S_ISREG(node.mode) || node.bytes == node.syncedBytes) continue;
    node.bytes = node.syncedBytes;
    node.mtime = node.syncedMtime;
    node.ctime = node.syncedCtime;
  }
}

// ------------------------------------------------------------ faults

void MemoryFileSystem::SetPlan(const FaultPlan& plan) {
  // The counts and the stop are reset but the tree is left alone, so a new plan runs on the files
  // as they are.
  plan_ = plan;
  also_.clear();
  matching_ = 0;
  counted_ = 0;
  stopped_ = false;
}

void MemoryFileSystem::AlsoFail(const FaultPlan& plan) { also_.push_back({plan, 0}); }

void MemoryFileSystem::Restart() {
  SetPlan(FaultPlan());
  watch_ = nullptr;
  ++boot_;
  for (auto& dir : locks_->held) {
    for (auto it = dir.second.begin(); it != dir.second.end();) {
      // Locks of other programs stay, because a restart ends only this program. erase returns the
      // next entry, which keeps the loop valid while it removes.
      it = it->second.otherProgram ? std::next(it) : dir.second.erase(it);
    }
  }
}

int MemoryFileSystem::Fault(OpKind kind, const std::string& path) {
  // Checked first, so calls made after the stop are neither counted nor shown to the watch.
  if (stopped_) return EIO;
  Operation op;
  op.kind = kind;
  op.path = path;
  if (watch_) watch_(op);
  ++counted_;
  for (auto& also : also_) {
    // An extra failure returns before the main plan is consulted, so that plan is not asked about
    // this operation.
    if (PlanMeets(also.first, also.second, kind, path)) return also.first.error;
  }
  if (!PlanMeets(plan_, matching_, kind, path)) return 0;
  if (!plan_.kill && !plan_.powerCut) return plan_.error;
  // A power cut drops unsynced work before the stop; a plain kill leaves the tree as it stands.
  if (plan_.powerCut) CutPower();
  stopped_ = true;  // killed there
  return EIO;
}

void MemoryFileSystem::After(OpKind kind, const std::string& path, bool ok, const std::string& to) {
  if (!watch_ || stopped_) return;
  Operation op;
  op.kind = kind;
  op.path = path;
  op.to = to;
  op.after = true;
  op.ok = ok;
  watch_(op);
}

// ------------------------------------------------------------ the test's own hands

Status MemoryFileSystem::Put(const std::string& path, InodeId& dir, std::string& name) {
  const std::vector<std::string> parts = Components(path);
  if (parts.empty()) Misused("no name in", path);
  std::string at = path[0] == '/' ? "/" : "";
  // Makes the parents only: for "/a/b/f" it puts "/a/" and then "/a/b/".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at += parts[i] + "/";
    PutDirectory(at);
  }
  Place place;
  const Status found = Resolve(path, false, place);
  dir = place.dir;
  name = place.name;
  // dir and name are already filled in, so PutFile can take EEXIST as an order to overwrite, while
  // PutLink and PutFifo treat it as misuse.
  if (found.ok() && place.inode) return Status{EEXIST};
  return found;
}

void MemoryFileSystem::PutFile(const std::string& path, const std::string& bytes) {
  InodeId dir = 0;
  std::string name;
  const Status put = Put(path, dir, name);
  InodeId inode = 0;
  if (put.error == EEXIST) {
    inode = Node(dir).entries.at(name);
    if (!S_ISREG(Node(inode).mode)) Misused("no regular file at", path);
    Touch(inode, true);
  } else if (put.ok()) {
    inode = NewNode(S_IFREG | 0644);
    Enter(dir, name, inode);
  } else {
    Misused("cannot put a file at", path);
  }
  MemoryNode& node = Node(inode);
  // Setting the synced copy along with the bytes, after the times have moved, makes CutPower leave
  // the file alone. No Note is made, so its name stays too.
  node.bytes = node.syncedBytes = bytes;
  node.syncedMtime = node.mtime;
  node.syncedCtime = node.ctime;
}

void MemoryFileSystem::PutDirectory(const std::string& path) {
  std::string at = path[0] == '/' ? "/" : "";
  for (const std::string& part : Components(path)) {
    // The trailing slash lets a link to a directory serve as a part of the path and makes a
    // regular file there an error.
    at += part + "/";
    Place place;
    if (!Resolve(at, true, place).ok()) Misused("no directory at", at);
    if (place.inode) continue;
    const InodeId made = NewNode(S_IFDIR | 0755);
    Enter(place.dir, place.name, made);
  }
}

void MemoryFileSystem::PutLink(const std::string& path, const std::string& target) {
  InodeId dir = 0;
  std::string name;
  if (!Put(path, dir, name).ok()) Misused("cannot put a link at", path);
  const InodeId inode = NewNode(S_IFLNK | 0777);
  // The target is kept as the node's bytes and is not checked, so a link may point at nothing.
  Node(inode).bytes = Node(inode).syncedBytes = target;
  Enter(dir, name, inode);
}

void MemoryFileSystem::PutFifo(const std::string& path) {
  InodeId dir = 0;
  std::string name;
  if (!Put(path, dir, name).ok()) Misused("cannot put a FIFO at", path);
  Enter(dir, name, NewNode(S_IFIFO | 0644));
}

void MemoryFileSystem::Rewrite(const std::string& path, const std::string& bytes, bool keepTimes) {
  Place place;
  if (!Resolve(path, false, place).ok() || !place.inode || !S_ISREG(Node(place.inode).mode)) {
    Misused("no regular file to rewrite at", path);
  }
  MemoryNode& node = Node(place.inode);
  // Saved before Touch moves it. Even with `keepTimes` the status-change time goes on, and
  // syncedBytes stays as it was, so a power cut brings the old bytes back.
  const int64_t mtime = node.mtime;
  node.bytes = bytes;
  Touch(place.inode, true);
  if (keepTimes) node.mtime = mtime;
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  Place place;
  if (!Resolve(path, false, place).ok() || !place.inode) return "(missing)";
  if (!S_ISREG(Node(place.inode).mode)) return "(not a regular file)";
  return Node(place.inode).bytes;
}

bool MemoryFileSystem::Has(const std::string& path) const {
  Place place;
  // The last name is not followed, so a dangling link counts as present.
  return Resolve(path, false, place).ok() && place.inode;
}

bool MemoryFileSystem::IsLink(const std::string& path) const {
  Place place;
  return Resolve(path, false, place).ok() && place.inode && S_ISLNK(Node(place.inode).mode);
}

std::map<std::string, std::string> MemoryFileSystem::FilesUnder(const std::string& dir) const {
  std::map<std::string, std::string> files;
  InodeId inode = 0;
  if (!DirectoryAt(dir, inode).ok()) return files;
  // An empty `dir` adds no prefix, so the current directory's files are listed by relative paths.
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const auto& entry : Node(inode).entries) {
    const MemoryNode& node = Node(entry.second);
    if (S_ISREG(node.mode)) files[prefix + entry.first] = node.bytes;
    // A link is not a directory here, so links below `dir` are not entered and cannot make the
    // recursion endless.
    if (!S_ISDIR(node.mode)) continue;
    for (auto& below : FilesUnder(prefix + entry.first)) files.insert(std::move(below));
  }
  return files;
}

void MemoryFileSystem::HoldAsAnotherProgram(const std::string& dir, bool exclusive) {
  InodeId inode = 0;
  if (!DirectoryAt(dir, inode).ok()) Misused("no directory to lock at", dir);
  // Each call takes a fresh id and checks for no conflict, so several locks can stand on one
  // directory.
  locks_->held[inode][locks_->nextId++] = {exclusive, true};
}

}  // namespace test
}  // namespace qc
