/*
 * Passes file operations on to a real file system and on the way counts them, makes chosen ones
 * fail, kills the process at one, or acts out a power cut. An operation that can be failed calls
 * Fault first, which may give an error in place of the real call; After usually follows the real
 * call. Both feed Moments, which tells the hook the stages of a commit. While a power cut is
 * modelled, name changes and directory syncs share one numbering, and CutPower goes back through
 * the changes to undo those that no later sync covers.
 */
#include "support/fault_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "userbase/file_names.h"

namespace qc {
namespace {

// The place in this list plus one is the number in the "before-pair-" moments, so kLastReadName
// gives "before-pair-2".
const char* const kLiveNames[3] = {kUsersName, kLastReadName, kUsersExtName};

// Works on the text alone: "a/b/" gives "a", "x" gives "." and "/x" gives "/". Trailing slashes go
// first, or "a/b/" would give "a/b".
std::string DirOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Device and inode stand for a directory, so that "." and its absolute path are one and the same
// when changes are matched with syncs. Gives false and leaves `key` alone when the directory
// cannot be reached.
bool DirKey(const std::string& dir, std::pair<dev_t, ino_t>& key) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

// A handle of the fault file system: each operation counted and checked
// against the plan, then made by the real handle.
class FaultHandle final : public FileHandle {
 public:
  FaultHandle(FaultFileSystem& fs, std::unique_ptr<FileHandle> real, std::string path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}

  Status Read(void* data, size_t count, size_t& got) override {
    got = 0;
    if (int injected = fs_.Fault(OpKind::kRead, path_)) return Status{injected};
    const Status read = real_->Read(data, count, got);
    fs_.After(OpKind::kRead, path_, read.ok());
    return read;
  }
  Status Write(const void* data, size_t count) override {
    if (int injected = fs_.Fault(OpKind::kWrite, path_)) return Status{injected};
    const Status written = real_->Write(data, count);
    fs_.After(OpKind::kWrite, path_, written.ok());
    return written;
  }
  Status Seek(off_t offset) override { return real_->Seek(offset); }
  Status Sync() override {
    if (int injected = fs_.Fault(OpKind::kSync, path_)) return Status{injected};
    const Status synced = real_->Sync();
    if (synced.ok()) fs_.NoteSynced(path_);
    fs_.After(OpKind::kSync, path_, synced.ok());
    return synced;
  }
  Status Truncate(off_t size) override {
    // A truncation counts as a write, so it moves on which write is the nth of a plan.
    if (int injected = fs_.Fault(OpKind::kWrite, path_)) return Status{injected};
    return real_->Truncate(size);
  }
  Status Close() override {
    if (int injected = fs_.Fault(OpKind::kClose, path_)) {
      // The real handle is closed even when the plan fails the close, so that its descriptor does
      // not stay open.
      static_cast<void>(real_->Close());
      return Status{injected};
    }
    const Status closed = real_->Close();
    fs_.After(OpKind::kClose, path_, closed.ok());
    return closed;
  }
  Status Stat(FileStamp& stamp) override {
    const Status stamped = real_->Stat(stamp);
    if (stamped.ok()) fs_.Observe(path_, stamp);
    return stamped;
  }
  Status SetOwnerAndMode(uid_t owner, gid_t group, mode_t mode) override {
    // The owner asked for is noted before anything is tried, so a test can check it whatever comes
    // of the call. While pretending, the file is given the owner it already has, since a process
    // without privileges may not give files away; the mode is set as asked.
    fs_.AskOwner(path_, owner, group, mode);
    if (!fs_.pretending()) return real_->SetOwnerAndMode(owner, group, mode);
    FileStamp own;
    const Status stamped = real_->Stat(own);
    if (!stamped.ok()) return stamped;
    return real_->SetOwnerAndMode(own.owner, own.group, mode);
  }
  Status Reserve(off_t size) override { return real_->Reserve(size); }
  void StartWriteback(off_t offset, off_t count) override { real_->StartWriteback(offset, count); }

 private:
  FaultFileSystem& fs_;
  std::unique_ptr<FileHandle> real_;
  std::string path_;
};

}  // namespace

FaultFileSystem::FaultFileSystem(FileSystem& real, const FaultPlan& plan)
    : FileSystemWrapper(real) {
  SetPlan(plan);
}

FaultFileSystem::~FaultFileSystem() {
  for (auto& entry : tracked_) close(entry.second.fd);
  // No power cut came: what was kept for one goes.
  for (const NameChange& change : changes_) {
    if (!change.stash.empty()) unlink(change.stash.c_str());
  }
  if (!stashDir_.empty()) rmdir(stashDir_.c_str());
}

// An added plan contributes its error alone: Fault takes kill and powerCut from the main plan.
// SetPlan empties this list, so plans are added after it.
void FaultFileSystem::AlsoFail(const FaultPlan& plan) { also_.push_back({plan, 0}); }

// Counting starts afresh, but moments already announced stay announced, and modelling that is
// already on is not switched off by a plan without a power cut.
void FaultFileSystem::SetPlan(const FaultPlan& plan) {
  plan_ = plan;
  also_.clear();
  matching_ = 0;
  counted_ = 0;
  if (plan.powerCut) ModelPowerCut();
}

void FaultFileSystem::PretendOwner(const std::string& name, uid_t owner, gid_t group) {
  pretended_[name] = {owner, group};
}

// Where a power cut notes the times its renames back moved.
const char kCutTimesName[] = ".qc-power-cut-times";

void FaultFileSystem::Observe(const std::string& path, FileStamp& stamp) const {
  // The notes are read once for each object, at its first stamp, from the current directory. Cuts
  // append to them, so of several lines for one file the last holds.
  if (!cutTimesRead_) {
    cutTimesRead_ = true;
    if (FILE* in = fopen(kCutTimesName, "r")) {
      unsigned long long dev, ino;
      long long nowSec, wasSec;
      long nowNsec, wasNsec;
      while (fscanf(in, "%llu %llu %lld %ld %lld %ld", &dev, &ino, &nowSec, &nowNsec, &wasSec, &wasNsec) == 6) {
        cutTimes_[{static_cast<dev_t>(dev), static_cast<ino_t>(ino)}] = {{nowSec, nowNsec}, {wasSec, wasNsec}};
      }
      fclose(in);
    }
  }
  auto cut = cutTimes_.find({stamp.device, stamp.inode});
  // A change time cannot be set by a call, so the stamp is corrected instead. The old time stands
  // in only while the file still has the time the cut left it with; after a later change the real
  // time shows again.
  if (cut != cutTimes_.end() && stamp.ctimeSec == cut->second.first.first &&
      stamp.ctimeNsec == cut->second.first.second) {
    stamp.ctimeSec = cut->second.second.first;
    stamp.ctimeNsec = cut->second.second.second;
  }
  auto it = pretended_.find(path);
  if (it == pretended_.end()) return;
  stamp.owner = it->second.first;
  stamp.group = it->second.second;
}

void FaultFileSystem::AskOwner(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  ownersAsked_.push_back({path, owner, group, mode});
}

// Fault calls this before an operation, After once it is made. The watcher sees both; the hook
// gets named moments, worked out from the order in which names turn up. Without a hook the state
// below does not advance, so it has to be set before the commit starts.
void FaultFileSystem::Moments(const Operation& op) {
  if (watch_) watch_(op);
  if (!hook_) return;
  if (!op.after && op.kind == OpKind::kRead && op.path == kUsersName && ++usersReads_ == 2) {
    hook_("in-loop");
  }
  if (!op.after && op.kind == OpKind::kStat) {
    if (op.path == kUsersName && !sawUsersName_) {
      sawUsersName_ = true;
      hook_("before-swap");
    }
    for (int p = 0; p < 3; ++p) {
      // Until the journal is in place, a look at a live name is not taken for the start of a pair
      // and does not use up that pair's one announcement.
      if (journalPlaced_ && !pairChecked_[p] && op.path == kLiveNames[p]) {
        pairChecked_[p] = true;
        hook_(("before-pair-" + std::to_string(p + 1)).c_str());
      }
    }
  }
  if (op.after && op.ok && (op.kind == OpKind::kRename || op.kind == OpKind::kLink) &&
      op.to == kJournalName) {
    journalPlaced_ = true;
  }
  // The pair's last rename: MAINT.TMP to the backup name, by renameat2 or by
  // link then unlink.
  if (op.after && op.ok && op.kind == OpKind::kLink) linkedFromTemp_ = op.path == kTempName;
  if (op.after && op.ok && journalPlaced_ &&
      ((op.kind == OpKind::kRename && op.path == kTempName && !op.to.empty()) ||
       (op.kind == OpKind::kUnlink && op.path == kTempName && linkedFromTemp_))) {
    linkedFromTemp_ = false;
    hook_("pair-swapped");
  }
}

// Counts an operation only when kind and path fit, so nth means the nth fitting one; 0 or less
// switches the plan off. With nth 2 the second fitting operation is met, and with persist also
// those after it. wholeName asks for the exact path, so that "USERS" no longer fits "USERS.BAK".
bool PlanMeets(const FaultPlan& plan, long& matching, OpKind kind, const std::string& path) {
  if (plan.nth <= 0) return false;
  if (plan.kind != OpKind::kAny && plan.kind != kind) return false;
  if (!plan.pathPart.empty() && path.find(plan.pathPart) == std::string::npos) return false;
  if (plan.wholeName && path != plan.pathPart) return false;
  ++matching;
  return plan.persist ? matching >= plan.nth : matching == plan.nth;
}

// Gives 0 to go ahead, or the error to return in place of the real call. Moments runs first, so
// the hook acts before a fault strikes the same operation. A match among the added plans returns
// at once, and that operation is then not counted towards the main plan.
int FaultFileSystem::Fault(OpKind kind, const std::string& path) {
  Operation op;
  op.kind = kind;
  op.path = path;
  Moments(op);
  ++counted_;
  for (auto& also : also_) {
    if (PlanMeets(also.first, also.second, kind, path)) return also.first.error;
  }
  if (!PlanMeets(plan_, matching_, kind, path)) return 0;
  if (plan_.powerCut) {
    // The directory is put in its state after the cut first; SIGKILL then ends the process with no
    // handler or destructor run, and the operation it struck is not made.
    CutPower();
    raise(SIGKILL);
  }
  if (plan_.kill) {
    // A signal the process notes lets the operation go ahead, as a real one would.
    raise(plan_.killSignal);
    return 0;
  }
  return plan_.error;
}

void FaultFileSystem::After(OpKind kind, const std::string& path, bool ok, const std::string& to) {
  Operation op;
  op.kind = kind;
  op.path = path;
  op.to = to;
  op.after = true;
  op.ok = ok;
  Moments(op);
}

void FaultFileSystem::CheckSignalsHeld(const char* what, const std::string& from,
                                       const std::string& to) {
  // With a null set sigprocmask changes nothing and just reads the mask. The first of the four
  // signals found unblocked ends the process with status 86, by _exit, so that no destructor or
  // exit handler runs.
  if (!signalsAtRenames_) return;
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (sigismember(&blocked, sig) == 1) continue;
    const std::string text = std::string("fault file system: ") + what + " " + from + " -> " + to +
                             " with signal " + std::to_string(sig) + " not held\n";
    if (write(2, text.data(), text.size()) < 0) {
      // the status says it as well
    }
    _exit(86);
  }
}

// ------------------------------------------------------------ the power cut

void FaultFileSystem::ModelPowerCut() { modelling_ = true; }

void FaultFileSystem::NoteSynced(const std::string& path) {
  auto it = tracked_.find(path);
  if (it == tracked_.end()) return;
  struct stat st;
  // Only the length is kept: CutPower cuts off what was appended after the last sync, while an
  // overwrite inside the synced part stays.
  if (fstat(it->second.fd, &st) == 0) it->second.synced = st.st_size;
}

// Keeps the file called `path` (should the name hold one) under another
// name, so that a power cut can give the name back to it.
std::string FaultFileSystem::Stash(const std::string& path) {
  // An empty result means that nothing was kept: no modelling, no such name, a directory, which
  // cannot be hard-linked, or a call that failed.
  if (!modelling_) return std::string();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
  if (stashDir_.empty()) {
    char dir[PATH_MAX];
    if (!realpath(DirOf(path).c_str(), dir)) return std::string();
    // The kept files lie beside the directory that holds the name, not in it, so a listing of that
    // directory does not show them. For a file in "/a/bbs" the place is "/a/.powercut-" and six
    // characters. It must be on the same file system, as a hard link cannot cross to another.
    std::string pattern = DirOf(dir) + "/.powercut-XXXXXX";
    if (!mkdtemp(&pattern[0])) return std::string();
    stashDir_ = pattern;
  }
  const std::string kept = stashDir_ + "/" + std::to_string(++stashed_);
  return link(path.c_str(), kept.c_str()) == 0 ? kept : std::string();
}

std::vector<FaultFileSystem::TimeBefore> FaultFileSystem::TimesBefore(const std::string& from,
                                                                      const std::string& to) const {
  // To be taken before Stash and the real call, since a new link or a rename moves a file's change
  // time. Two names are looked at because a replacing rename affects two files.
  std::vector<TimeBefore> times;
  if (!modelling_) return times;
  for (const std::string* name : {&from, &to}) {
    struct stat st;
    if (!name->empty() && lstat(name->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      times.push_back({{st.st_dev, st.st_ino}, {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}});
    }
  }
  return times;
}

void FaultFileSystem::NoteName(NameOp op, const std::string& from, const std::string& to,
                               const std::string& stash, std::vector<TimeBefore> before) {
  if (!modelling_) return;
  NameChange change{++seq_, op, from, to, stash, {}, std::move(before)};
  for (const std::string* name : {&from, &to}) {
    std::pair<dev_t, ino_t> key;
    // A rename between two directories keeps both keys, and both must be synced before it lasts.
    if (!name->empty() && DirKey(DirOf(*name), key)) change.dirs.push_back(key);
  }
  changes_.push_back(change);
}

// Cuts files back to their synced length, then undoes the name changes that would be lost, newest
// first, so that each undoing finds the names as its change left them. Modelling ends here, so a
// second call does nothing.
void FaultFileSystem::CutPower() {
  if (!modelling_) return;
  for (auto& entry : tracked_) {
    struct stat st;
    // A file that was not synced since its creation has 0 here and ends up empty. The descriptor
    // reaches it whatever its name is by now.
    if (fstat(entry.second.fd, &st) == 0 && st.st_size > entry.second.synced) {
      if (ftruncate(entry.second.fd, entry.second.synced) != 0) perror("power cut: ftruncate");
    }
    close(entry.second.fd);
  }
  tracked_.clear();
  // The time each file had before the first of its changes that is lost,
  // unless a later one of them stays.
  std::map<std::pair<dev_t, ino_t>, std::pair<long long, long>> was;
  std::map<std::pair<dev_t, ino_t>, bool> keptChange;
  std::vector<std::string> names;
  // Directories renamed by changes that hold, the latest first: a change
  // before them names what was in them by the names they had then.
  std::vector<std::pair<std::string, std::string>> movedDirs;
  auto nowCalled = [&movedDirs](std::string path) {
    // Going backwards takes the oldest move first. With a renamed to b and later b to c, the list
    // holds (b, c), (a, b), and "a/x" becomes "b/x", then "c/x".
    for (auto m = movedDirs.rbegin(); m != movedDirs.rend(); ++m) {
      if (path.compare(0, m->first.size() + 1, m->first + "/") == 0) path = m->second + path.substr(m->first.size());
    }
    return path;
  };
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    it->from = nowCalled(it->from);
    it->to = nowCalled(it->to);
    // A change lasts when each directory it involves was synced after it. One whose directories
    // could not be identified counts as lost.
    bool durable = !it->dirs.empty();
    for (const auto& dir : it->dirs) {
      auto synced = dirSynced_.find(dir);
      if (synced == dirSynced_.end() || synced->second < it->seq) durable = false;
    }
    for (const TimeBefore& before : it->before) {
      // Each older lost change overwrites the time, so the oldest one's remains. Once a lasting
      // change of the file is met, older ones leave the time alone.
      if (durable) keptChange[before.file] = true;
      else if (!keptChange.count(before.file)) was[before.file] = before.ctime;
    }
    if (durable) {
      if (!it->stash.empty()) unlink(it->stash.c_str());
      // The names it held went with a directory whose removal holds.
      if (it->op == NameOp::kRemoveDir) dirSynced_[it->gone] = seq_ + 1;
      struct stat st;
      if ((it->op == NameOp::kRename || it->op == NameOp::kReplace) && lstat(it->to.c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode)) {
        movedDirs.push_back({it->from, it->to});
      }
      continue;
    }
    names.push_back(it->from);
    names.push_back(it->to);
    switch (it->op) {
      case NameOp::kCreate:
      case NameOp::kLink: unlink(it->to.c_str()); break;
      case NameOp::kRename: rename(it->to.c_str(), it->from.c_str()); break;
      case NameOp::kReplace:
        // The new file must leave the name before the kept one takes it, or the second rename
        // would destroy the new file.
        rename(it->to.c_str(), it->from.c_str());
        if (!it->stash.empty()) rename(it->stash.c_str(), it->to.c_str());
        break;
      case NameOp::kRemove:
        if (!it->stash.empty()) rename(it->stash.c_str(), it->from.c_str());
        break;
      // What the directory held comes back with the changes of its names
      // that are undone after this one.
      case NameOp::kMakeDir:
        // rmdir takes an empty directory only; newer changes inside have been undone by now, and a
        // directory that still holds something stays and is reported.
        if (rmdir(it->to.c_str()) != 0) perror("power cut: rmdir");
        break;
      case NameOp::kRemoveDir:
        if (mkdir(it->from.c_str(), 0700) != 0) perror("power cut: mkdir");
        break;
    }
  }
  changes_.clear();
  if (!stashDir_.empty()) rmdir(stashDir_.c_str());
  stashDir_.clear();
  modelling_ = false;
  if (!plan_.powerCut || was.empty()) return;
  FILE* out = fopen(kCutTimesName, "a");
  if (!out) return;
  // The renames back moved the files' change times, so this waits until all undoing is over. Each
  // line pairs the present time with the earlier one, for Observe to match; erasing the entry
  // gives a file with two names one line.
  for (const std::string& name : names) {
    struct stat st;
    if (name.empty() || lstat(name.c_str(), &st) != 0) continue;
    auto before = was.find({st.st_dev, st.st_ino});
    if (before == was.end()) continue;
    fprintf(out, "%llu %llu %lld %ld %lld %ld\n", static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_ctim.tv_sec),
            static_cast<long>(st.st_ctim.tv_nsec), before->second.first, before->second.second);
    was.erase(before);
  }
  fclose(out);
}

// ------------------------------------------------------------ the operations

Status FaultFileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                  FileStamp& stamp) {
  if (int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  std::unique_ptr<FileHandle> real;
  const Status opened = target().OpenInput(path, real, stamp);
  if (opened.ok()) {
    Observe(path, stamp);
    file.reset(new FaultHandle(*this, std::move(real), path));
  }
  After(OpKind::kOpen, path, opened.ok());
  return opened;
}

Status FaultFileSystem::CreateExclusive(const std::string& path,
                                        std::unique_ptr<FileHandle>& file) {
  if (int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  std::unique_ptr<FileHandle> real;
  const Status created = target().CreateExclusive(path, real);
  if (created.ok()) {
    file.reset(new FaultHandle(*this, std::move(real), path));
    if (modelling_) {
      NoteName(NameOp::kCreate, "", path);
      // A descriptor of its own, open for writing, lets CutPower truncate the file after the
      // caller has closed its handle or the name has changed.
      const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        auto old = tracked_.find(path);
        // When a name is created again, tracking passes to the new file.
        if (old != tracked_.end()) close(old->second.fd);
        tracked_[path] = {fd, 0};
      }
    }
  }
  After(OpKind::kOpen, path, created.ok());
  return created;
}

Status FaultFileSystem::ReadSmallFile(const std::string& path, size_t maxBytes,
                                      std::string& bytes) {
  bytes.clear();
  // The whole read counts as one open; a plan for kRead does not reach it.
  if (int injected = Fault(OpKind::kOpen, path)) return Status{injected};
  const Status read = target().ReadSmallFile(path, maxBytes, bytes);
  After(OpKind::kOpen, path, read.ok());
  return read;
}

Status FaultFileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  // Cleared before the fault check, so an injected error leaves no stale answer with the caller.
  exists = false;
  stamp = FileStamp();
  if (int injected = Fault(OpKind::kStat, path)) return Status{injected};
  const Status looked = target().LookAtName(path, stamp, exists);
  if (looked.ok() && exists) Observe(path, stamp);
  After(OpKind::kStat, path, looked.ok());
  return looked;
}

// Like StampOfPath, this goes round Fault: it is not counted, cannot be made to fail and sets off
// no moment, unlike LookAtName.
Status FaultFileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  const Status looked = target().Lstat(path, stamp);
  if (looked.ok()) Observe(path, stamp);
  return looked;
}

Status FaultFileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  const Status stamped = target().StampOfPath(path, stamp);
  if (stamped.ok()) Observe(path, stamp);
  return stamped;
}

Status FaultFileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                bool& refused) {
  refused = false;
  if (int injected = Fault(OpKind::kRename, from)) return Status{injected};
  CheckSignalsHeld("rename", from, to);
  // Acts as a file system that does not know the flag. This comes after Fault, so the refused
  // attempt still counts.
  if (plan_.refuseNoReplaceFlag) {
    refused = true;
    return Status{EINVAL};
  }
  std::vector<TimeBefore> before = TimesBefore(from, "");
  const Status renamed = target().RenameWithNoReplaceFlag(from, to, refused);
  if (renamed.ok()) NoteName(NameOp::kRename, from, to, "", std::move(before));
  After(OpKind::kRename, from, renamed.ok(), to);
  return renamed;
}

Status FaultFileSystem::Link(const std::string& from, const std::string& to) {
  // The plan is matched on the new name here, but on the old one for renames. After reports the
  // old name as the path, which is how Moments recognises a link from kTempName.
  if (int injected = Fault(OpKind::kLink, to)) return Status{injected};
  CheckSignalsHeld("link", from, to);
  std::vector<TimeBefore> before = TimesBefore(from, "");
  const Status linked = target().Link(from, to);
  if (linked.ok()) NoteName(NameOp::kLink, from, to, "", std::move(before));
  After(OpKind::kLink, from, linked.ok(), to);
  return linked;
}

Status FaultFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  if (int injected = Fault(OpKind::kRename, from)) return Status{injected};
  CheckSignalsHeld("rename", from, to);
  std::vector<TimeBefore> before = TimesBefore(from, to);
  // The file about to be replaced gets its second link now, because the rename may take its last
  // name. If the rename fails, the extra link is removed.
  const std::string stash = Stash(to);
  const Status renamed = target().RenameReplacing(from, to);
  if (renamed.ok()) {
    NoteName(NameOp::kReplace, from, to, stash, std::move(before));
  } else if (!stash.empty()) {
    unlink(stash.c_str());
  }
  After(OpKind::kRename, from, renamed.ok(), to);
  return renamed;
}

Status FaultFileSystem::RemoveName(const std::string& path) {
  if (int injected = Fault(OpKind::kUnlink, path)) return Status{injected};
  std::vector<TimeBefore> before = TimesBefore(path, "");
  const std::string stash = Stash(path);
  const Status removed = target().RemoveName(path);
  if (removed.ok()) {
    NoteName(NameOp::kRemove, path, "", stash, std::move(before));
  } else if (!stash.empty()) {
    unlink(stash.c_str());
  }
  After(OpKind::kUnlink, path, removed.ok());
  return removed;
}

Status FaultFileSystem::MakeDirectory(const std::string& path, ModeBits mode) {
  if (int injected = Fault(OpKind::kMkdir, path)) return Status{injected};
  const Status made = target().MakeDirectory(path, mode);
  if (made.ok()) NoteName(NameOp::kMakeDir, "", path);
  After(OpKind::kMkdir, path, made.ok());
  return made;
}

Status FaultFileSystem::RemoveDirectory(const std::string& path) {
  if (int injected = Fault(OpKind::kRmdir, path)) return Status{injected};
  std::pair<dev_t, ino_t> gone{0, 0};
  // The key has to be read while the directory still exists. `known` implies modelling, so
  // NoteName has just appended the change that back() reaches below.
  const bool known = modelling_ && DirKey(path, gone);
  const Status removed = target().RemoveDirectory(path);
  if (removed.ok()) NoteName(NameOp::kRemoveDir, path, "");
  if (removed.ok() && known) changes_.back().gone = gone;
  After(OpKind::kRmdir, path, removed.ok());
  return removed;
}

Status FaultFileSystem::SyncDirectory(const std::string& dir) {
  if (int injected = Fault(OpKind::kSync, dir)) return Status{injected};
  const Status synced = target().SyncDirectory(dir);
  std::pair<dev_t, ino_t> key;
  // The sync takes the next number, and seq_ then moves up to it. After a change numbered 4 the
  // sync gets 5 and the next change 6, so a cut keeps the first and undoes the second.
  if (synced.ok() && modelling_ && DirKey(dir, key)) dirSynced_[key] = seq_ + 1;
  if (synced.ok() && modelling_) ++seq_;
  After(OpKind::kSync, dir, synced.ok());
  return synced;
}

}  // namespace qc
