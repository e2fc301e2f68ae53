/*
 * Exchanges the three live user files with their backup names through a journal of steps, so that
 * a swap cut short can be finished or undone. A commit and a restore both note the state of the
 * names, list the steps and hand them to Carry, which writes the journal before the first rename.
 * CarryOut does the steps in order and tells where it stopped; from that EndSteps removes the
 * journal, renames back, or leaves the journal for the next run. A recovery reads that journal,
 * finds the step the names have reached and joins the same path.
 */
#include "userbase/commit.h"

#include <errno.h>
#include <sys/stat.h>

#include <map>

#include "platform/process.h"
#include "userbase/swap.h"

namespace qc {
namespace {

// Who carries out the steps, for what is said and done when one fails.
enum class Actor {
  kCommit,    // a run putting its generation in place
  kRecovery,  // a run completing the swap an earlier one left
  kRestore,   // --restore
};

// Where carrying out the steps stopped.
struct StepsEnd {
  size_t at = 0;         // the step that stopped them; steps.size() when all were done
  int error = 0;         // its errno (0 for a check that found the live file changed)
  bool changed = false;  // a check step stopped them
};

std::string DescribeJournalNames(FileSystem& fs, const Journal& journal);

const NameState* StartOf(const Journal& journal, const std::string& name) {
  for (const JournalName& entry : journal.names) {
    if (entry.name == name) return &entry.start;
  }
  return nullptr;
}

// The first step after the renames of the pairs: from there on the new
// generation is live, and a failure is finished by the next run, not undone.
size_t CommitPoint(const Journal& journal) {
  // Steps of a pair carry its number, the later ones -1. With three staged files that each had a
  // backup, a pair takes six steps (a check, two renames that set the old backup aside and bring
  // the staged file in, three for the swap), so the result is 18, the first sync.
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    if (journal.steps[i].pair < 0) return i;
  }
  return journal.steps.size();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the pair's new file was staged (else it was written under the
// backup name).
bool HasStaged(const Journal& journal, int pair) {
  // The suffix tells the staging rename from the swap's own rename onto the same backup name. A
  // restore has no staging rename, so its pairs give false.
  for (const JournalStep& step : journal.steps) {
    if (step.pair == pair && step.kind == StepKind::kRename && step.to == journal.backup[pair] &&
        EndsWith(step.from, kStagedSuffix)) {
      return true;
    }
  }
  return false;
}

// Whether the live name of a check step still holds the file read: the one
// the run opened (a commit: `read`), or the one the journal noted (a
// recovery).
Status CheckLive(FileSystem& fs, const Journal& journal, const JournalStep& step, const FileStamp* read,
                 bool& same) {
  FileStamp now;
  bool exists = false;
  const Status looked = fs.LookAtName(step.from, now, exists);
  if (!looked.ok()) return looked;
  if (read) {
    same = exists && SameFile(now, *read);
  } else {
    // A recovery has no stamp from an open, so it compares identity and modification time, to the
    // nanosecond, with what the journal noted. A name the journal lacks counts as changed.
    const NameState* start = StartOf(journal, step.from);
    const NameState state = StateOf(now, exists);
    same = start && exists && SameIdentity(*start, state) && start->mtimeSec == state.mtimeSec &&
           start->mtimeNsec == state.mtimeNsec;
  }
  return looked;
}

// What a commit expects of the live files at their checks: each as the run
// read it, and which file each name of the journal holds as the steps go.
// A name the commit renames or removes may be another name (a hard link)
// of a live file whose check is still to come; the status-change time that
// step moves is the commit's own, and the check expects it.
struct LiveExpected {
  // Each live file as the run opened it, brought up to date by FollowStep when a step of this
  // commit touched the same file.
  FileStamp read[3];
  size_t check[3] = {0, 0, 0};  // the index of each pair's check step
  std::map<std::string, NameState> holds;
};

void StartExpecting(const Journal& journal, const CommitPlan& plan, LiveExpected& expected) {
  for (int p = 0; p < 3; ++p) expected.read[p] = plan.users[p].liveAtOpen;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kCheck && step.pair >= 0 && step.pair < 3) expected.check[step.pair] = i;
  }
  for (const JournalName& name : journal.names) {
    if (!name.report) expected.holds[name.name] = name.start;
  }
}

// After step `done` of the journal.
void FollowStep(FileSystem& fs, const Journal& journal, size_t done, LiveExpected& expected) {
  const JournalStep& step = journal.steps[done];
  const NameState moved = expected.holds[step.from];
  expected.holds[step.from] = NameState();
  if (step.kind == StepKind::kRename || step.kind == StepKind::kReplace) {
    expected.holds[step.to] = moved;
  }
  if (!moved.exists) return;
  for (int p = 0; p < 3; ++p) {
    FileStamp& read = expected.read[p];
    // A check already passed needs no update. With checks at steps 0, 6 and 12, suppose the backup
    // renamed at step 1 is a hard link of the third live file: pair 0 is passed over (0 < 1), and
    // the third file's stamp is refreshed before step 12 compares it.
    if (expected.check[p] < done || read.device != moved.device || read.inode != moved.inode) {
      continue;
    }
    FileStamp now;
    bool exists = false;
    if (fs.LookAtName(journal.live[p], now, exists).ok() && exists) {
      FollowOwnStatusChange(read, now);
    }
  }
}

// Does the steps from `first` on and stops at the first that fails, leaving the names as they are
// for EndSteps to deal with. A commit passes its plan, so its checks use the stamps of the files
// it opened; with a null plan they use the journal's notes.
StepsEnd CarryOut(FileSystem& fs, const Journal& journal, size_t first, const CommitPlan* plan) {
  LiveExpected expected;
  if (plan) StartExpecting(journal, *plan, expected);
  for (size_t i = first; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    Status status;
    switch (step.kind) {
      case StepKind::kCheck: {
        bool same = false;
        status = CheckLive(fs, journal, step, plan ? &expected.read[step.pair] : nullptr, same);
        // A look that failed also ends here with `changed` true; a nonzero error tells it from a
        // file that really differs, and Failure and EndSteps rely on that.
        if (!status.ok() || !same) return {i, status.error, true};
        break;
      }
      case StepKind::kRename:
        status = fs.RenameNoReplace(step.from, step.to);
        break;
      case StepKind::kReplace: status = fs.RenameReplacing(step.from, step.to); break;
      case StepKind::kUnlink:
        status = fs.RemoveName(step.from);
        // A name already gone counts as removed, so a recovery can pass over a removal that was
        // done before.
        if (status.error == ENOENT) status = Status();
        break;
      case StepKind::kSync: status = fs.SyncDirectory(step.from); break;
    }
    if (!status.ok()) return {i, status.error, false};
    if (plan && step.kind != StepKind::kCheck && step.kind != StepKind::kSync) {
      FollowStep(fs, journal, i, expected);
    }
  }
  return {journal.steps.size(), 0, false};
}

// Renames back, last first, every rename among the first `upTo` steps.
bool Undo(FileSystem& fs, const Journal& journal, size_t upTo, std::string& message) {
  // Starts below `upTo`, because the step at `upTo` did not complete. A stop at step 4 with
  // renames at 1 to 3 renames back 3, 2 and 1, and passes over the check at 0.
  for (size_t i = upTo; i-- > 0;) {
    const JournalStep& step = journal.steps[i];
    if (step.kind != StepKind::kRename) continue;
    // The reverse order matters: if this rename back fails, the names stand as they did just after
    // step i, a point from which the kept journal can still be completed.
    const Status renamed = fs.RenameNoReplace(step.to, step.from);
    if (!renamed.ok()) {
      message += "\nUnable to rename " + step.to + " back to " + step.from + ": " +
                 ErrorText(renamed.error);
      return false;
    }
  }
  return true;
}

// Removes the staged files of a generation that will not be put in place.
void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, std::string& message) {
  for (const std::string& name : staged) {
    const Status removed = fs.RemoveName(name);
    if (!removed.ok() && removed.error != ENOENT) {
      message += "\nUnable to remove " + name + ": " + ErrorText(removed.error) +
                 " (the next run removes it)";
    }
  }
}

std::vector<std::string> StagedNames(const Journal& journal) {
  std::vector<std::string> staged;
  for (const JournalName& name : journal.names) {
    if (EndsWith(name.name, kStagedSuffix)) staged.push_back(name.name);
  }
  return staged;
}

// `step` must be the one at `end.at`. A check stop has two texts: a nonzero error means the look
// itself failed, zero means the file was seen and is not the one expected.
std::string Failure(const JournalStep& step, const StepsEnd& end) {
  if (end.changed) {
    if (end.error != 0) return "\nUnable to stat " + step.from + ": " + ErrorText(end.error);
    return "\n" + step.from + " changed while the run worked: the BBS wrote to its user base.";
  }
  switch (step.kind) {
    case StepKind::kSync: return "\nUnable to sync the directory " + step.from + ": " + ErrorText(end.error);
    case StepKind::kUnlink: return "\nUnable to remove " + step.from + ": " + ErrorText(end.error);
    default: return "\nUnable to rename " + step.from + " to " + step.to + ": " + ErrorText(end.error);
  }
}

const char* Gone(Actor actor) {
  return actor == Actor::kRestore ? "The exchange" : "The swap";
}

// kGoneUnsynced means the name was removed but the directory sync failed: a power cut may bring
// the journal back, so the staged files it names have to stay.
enum class JournalEnd { kGone, kGoneUnsynced, kKept };

// Removes the journal; a failure is added to `message`.
JournalEnd EndJournal(FileSystem& fs, std::string& message) {
  bool removed = false;
  const Status status = RemoveJournal(fs, removed);
  if (status.ok()) return JournalEnd::kGone;
  if (!removed) {
    message += "\nUnable to remove " + std::string(kJournalName) + ": " + ErrorText(status.error);
    return JournalEnd::kKept;
  }
  message += "\nUnable to sync the directory: " + ErrorText(status.error);
  return JournalEnd::kGoneUnsynced;
}

// Ends a run of steps: removes the journal when all are done; before the
// commit point undoes what was done; after it, keeps the journal for the
// next run. `stop` tells a recovery whether the run may go on.
CommitOutcome EndSteps(FileSystem& fs, const Journal& journal, const StepsEnd& end, Actor actor, bool& stop) {
  CommitOutcome outcome;
  // Taken as true until shown otherwise. Two paths clear it: all steps done with the journal
  // removed and synced, and a recovery that undid the swap because a live file had changed.
  stop = true;
  if (end.at == journal.steps.size()) {
    switch (EndJournal(fs, outcome.message)) {
      case JournalEnd::kGone: stop = false; break;
      case JournalEnd::kKept:
        outcome.status = 255;
        outcome.message += "\n" + std::string(Gone(actor)) +
                           " is complete; the next run removes the journal.\n";
        break;
      case JournalEnd::kGoneUnsynced:
        outcome.status = 255;
        outcome.message += "\n" + std::string(Gone(actor)) +
                           " is complete, but the disk may not have all its renames yet: run"
                           "\nsync before the machine is switched off.\n";
        break;
    }
    return outcome;
  }
  const JournalStep& step = journal.steps[end.at];
  outcome.message = Failure(step, end);
  outcome.status = 255;
  // From the commit point on nothing is renamed back. In a commit with 18 pair steps, a failed
  // sync at step 18 keeps the new generation, while a failed rename at step 17 is undone.
  if (end.at >= CommitPoint(journal)) {
    outcome.message +=
        "\nThe user base is in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the new"
        "\ngeneration and the .BAK names the one before it. " +
        std::string(kJournalName) + " is kept: the next run finishes what is left.\n";
    return outcome;
  }
  // After a failed undo the names lie between two generations, and the journal is what tells the
  // next run how to go on.
  if (!Undo(fs, journal, end.at, outcome.message)) {
    outcome.message += "\n" + std::string(Gone(actor)) + " could not be undone; " + kJournalName +
                       " is kept, and the next run completes it. The names hold now:" +
                       DescribeJournalNames(fs, journal) + "\n";
    return outcome;
  }
  static_cast<void>(fs.SyncDirectory("."));  // the journal's removal below is synced too
  // A recovery stopped by anything but a file that really changed keeps its journal and staged
  // files, so the next run can take the same steps again from the undone state.
  if (actor == Actor::kRecovery && (!end.changed || end.error != 0)) {
    outcome.message += "\nThat was undone: the live names hold the user base as it was before the"
                       "\nrun that was cut short. " +
                       std::string(kJournalName) + " is kept: the next run tries again.\n";
    return outcome;
  }
  // Removed after the renames back, not before: a stop in between then still leaves a journal that
  // describes the names.
  const JournalEnd removed = EndJournal(fs, outcome.message);
  if (removed == JournalEnd::kKept) {
    outcome.message += "\n" + std::string(Gone(actor)) +
                       " was undone, but the journal is still there: the next run deals with it.\n";
    return outcome;
  }
  // Should the journal come back after a power cut, it finds its files.
  if (removed == JournalEnd::kGone) DiscardStaged(fs, StagedNames(journal), outcome.message);
  if (end.changed) {
    outcome.status = 1;
    if (actor == Actor::kRecovery) {
      outcome.message =
          "\n" + step.from +
          " changed after the run that was cut short: the BBS wrote to its user base."
          "\nThat run's swap was undone, so that the change is kept: USERS.BBS, LASTREAD.BBS"
          "\nand USERSXI.BBS hold the user base as it was before it, and its output was"
          "\ndiscarded.\n";
      outcome.status = 0;
      stop = false;
      return outcome;
    }
    outcome.message +=
        "\nNothing was swapped (what was swapped is undone), so that change is kept. Run again"
        "\nwhile no node is online.\n";
    return outcome;
  }
  // A restore ends with 1 here; a commit that gets this far keeps the 255 set above.
  if (actor == Actor::kRestore) {
    outcome.status = 1;
    outcome.message += "\nThe exchange was undone: nothing was restored, every name is as it was.\n";
    return outcome;
  }
  outcome.message +=
      "\nThe swap was undone: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the user base as it"
      "\nwas before this run, " +
      std::string(HasStaged(journal, 0)
                      ? "the .BAK names the backup they held, and this run's output was\ndiscarded.\n"
                      : "and this run's files stay under the .BAK names.\n");
  return outcome;
}

// Writes the journal and carries out its steps from the first.
CommitOutcome Carry(FileSystem& fs, const Journal& journal, const CommitPlan* plan, Actor actor) {
  // Tells whether the journal got its final name even though writing it failed. Such a journal has
  // to be removed, or the next run would carry out a swap that this one reports as not done.
  bool inPlace = false;
  const Status written = WriteJournal(fs, journal, inPlace);
  if (!written.ok()) {
    CommitOutcome outcome;
    outcome.status = 1;
    outcome.message = "\nUnable to write " + std::string(kJournalName) + ": " +
                      ErrorText(written.error);
    const JournalEnd removed = inPlace ? EndJournal(fs, outcome.message) : JournalEnd::kGone;
    if (removed == JournalEnd::kKept) {
      // The staged files are left alone here, since the journal that survives leads the next run
      // to them.
      outcome.status = 255;
      outcome.message += "\nNothing was renamed yet, but the journal is still there: the next"
                         "\nrun completes the swap.\n";
      return outcome;
    }
    if (removed == JournalEnd::kGone) DiscardStaged(fs, StagedNames(journal), outcome.message);
    outcome.message += "\nNothing was " +
                       std::string(actor == Actor::kRestore ? "restored" : "swapped") +
                       ": every name is as it was.\n";
    return outcome;
  }
  bool stop = false;
  return EndSteps(fs, journal, CarryOut(fs, journal, 0, plan), actor, stop);
}

// Looks at `name` for a journal; a failure becomes `message`.
bool Note(FileSystem& fs, Journal& journal, const std::string& name, bool report, std::string& message,
          FileStamp* stamp = nullptr) {
  FileStamp seen;
  bool exists = false;
  const Status looked = fs.LookAtName(name, seen, exists);
  if (!looked.ok()) {
    message = "\nUnable to stat " + name + ": " + ErrorText(looked.error);
    return false;
  }
  JournalName entry;
  entry.name = name;
  entry.report = report;
  // A report's final name gets no start state: kReplace may overwrite it, so it does not matter
  // what it held.
  if (!report) entry.start = StateOf(seen, exists);
  journal.names.push_back(entry);
  if (stamp) *stamp = seen;
  return true;
}

void AddRename(Journal& journal, int pair, const std::string& from, const std::string& to) {
  journal.steps.push_back({StepKind::kRename, pair, from, to});
}

// Adds the pair's three renames under its own number, which puts them before the commit point and
// within reach of Undo.
void AddSwap(Journal& journal, int pair) {
  Rename renames[3];
  SwapRenames(journal.live[pair], journal.backup[pair], renames);
  for (const Rename& rename : renames) AddRename(journal, pair, rename.from, rename.to);
}

const NameState& StateNamed(const Journal& journal, const std::string& name) {
  // Static, so that the reference returned for a name not noted outlives the call. A reference
  // into the journal holds until another name is noted, as that may move the vector's entries.
  static const NameState kAbsent;
  const NameState* state = StartOf(journal, name);
  return state ? *state : kAbsent;
}

// Why the plan cannot be carried out as the names are, or empty.
std::string PlanRefusal(FileSystem& fs, const CommitPlan& plan, const Journal& journal) {
  if (StateNamed(journal, kTempName).exists) {
    return "\nMAINT.TMP is present, so no file was renamed: USERS.BBS, LASTREAD.BBS and"
           "\nUSERSXI.BBS still hold the user base as it was. MAINT.TMP may be left over from a"
           "\nswap that was cut short: see what it holds, move it away, and run again.\n" +
           DescribeUserBaseNames(fs);
  }
  for (const StagedUserFile& user : plan.users) {
    const std::string& ours = user.staged.empty() ? user.backup : user.staged;
    if (!StateNamed(journal, ours).exists) {
      return "\n" + ours + ", this run's file, is missing: no file was renamed.\n";
    }
    // The kept name receives the old backup during the swap, so it must be free. It is noted just
    // for staged files, hence the first test.
    if (!user.staged.empty() && StateNamed(journal, KeptNameOf(user.backup)).exists) {
      return "\n" + KeptNameOf(user.backup) + " is in the way of the swap: no file was renamed."
             "\nSee what it holds, move it away, and run again.\n";
    }
  }
  for (const StagedReport& report : plan.reports) {
    if (!StateNamed(journal, report.staged).exists) {
      return "\n" + report.staged + ", this run's file, is missing: no file was renamed.\n";
    }
  }
  return "";
}

// Taken from the plan, because a refusal can come before the journal lists all the names. A new
// file written straight under its backup name is not included, so a refusal leaves it there.
std::vector<std::string> StagedOf(const CommitPlan& plan) {
  std::vector<std::string> staged;
  for (const StagedUserFile& user : plan.users) {
    if (!user.staged.empty()) staged.push_back(user.staged);
  }
  for (const StagedReport& report : plan.reports) staged.push_back(report.staged);
  return staged;
}

CommitOutcome Commit(FileSystem& fs, const CommitPlan& plan) {
  Journal journal;
  CommitOutcome refusal;
  if (!PlanCommitJournal(fs, plan, journal, refusal)) {
    DiscardStaged(fs, StagedOf(plan), refusal.message);
    return refusal;
  }
  return Carry(fs, journal, &plan, Actor::kCommit);
}

// The pair's renames relative to the moment a recovery starts from.
enum class PairProgress { kDone, kHalf, kNotBegun };
// With pair 1's renames at steps 7 to 11, done = 6 gives kNotBegun, 9 gives kHalf and 12 gives
// kDone. A rename caught mid-link at step 7 counts on both sides, so it gives kHalf as well.
PairProgress ProgressOf(const Journal& journal, int pair, const SwapMoment& moment) {
  bool before = false, after = false;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.pair != pair || step.kind != StepKind::kRename) continue;
    if (i < moment.done) before = true;
    else if (i == moment.done && moment.midLink) before = after = true;
    else after = true;
  }
  if (before && after) return PairProgress::kHalf;
  return before ? PairProgress::kDone : PairProgress::kNotBegun;
}

// Describes the work from the moment the recovery starts at, so one function serves both the
// forecast of a dry run and the account of a real one, which must ask for it after the steps are
// done.
std::string RecoveryAccount(const Journal& journal, const SwapMoment& moment, bool dryRun) {
  const bool restore = journal.purpose == JournalPurpose::kRestore;
  std::string text = "\n" + std::string(kJournalName) + ": " +
                     (restore ? "a --restore" : "a swap of the user base") +
                     " was cut short by an earlier run (killed, or the power failed).";
  if (moment.done == journal.steps.size()) {
    return text + (dryRun ? "\nAll its renames were done; a real run removes the journal.\n"
                          : "\nAll its renames were done; the journal was removed.\n");
  }
  text += dryRun ? "\nA real run completes it, pair by pair:" : "\nCompleted it, pair by pair:";
  for (int p = 0; p < 3; ++p) {
    text += "\n" + NameColumn(journal.live[p]);
    switch (ProgressOf(journal, p, moment)) {
      case PairProgress::kDone:
        text += "had been swapped with " + journal.backup[p] + " by the earlier run";
        break;
      case PairProgress::kHalf:
        text += (dryRun ? "its swap with " + journal.backup[p] + " would be completed"
                        : "completed its swap with " + journal.backup[p] +
                              ", cut short half-way");
        break;
      case PairProgress::kNotBegun:
        text += (dryRun ? "would be swapped with " : "swapped with ") + journal.backup[p] +
                " (the earlier run had not come to it)";
        break;
    }
  }
  for (size_t i = moment.done; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kReplace) {
      text += "\n" + NameColumn(step.to) + (dryRun ? "would be put in place" : "put in place");
    }
  }
  if (dryRun) {
    return text +
           "\nThis dry run renamed nothing and stops here: a real run completes the swap first"
           "\nand then goes on.\n";
  }
  return text + (restore ? "\nUSERS.BBS, LASTREAD.BBS and USERSXI.BBS now hold the generation that"
                           "\n--restore was putting back, and the .BAK names the other one.\n"
                         : "\nUSERS.BBS, LASTREAD.BBS and USERSXI.BBS now hold the user base that"
                           "\nrun wrote, and the .BAK names the one before it.\n");
}

// `why` is set into the middle of a sentence, so it must be a clause without a full stop.
std::string Unmatched(FileSystem& fs, const std::string& why) {
  return "\n" + std::string(kJournalName) +
         " tells of a swap of the user base that was cut short, but\n" + why +
         ". Nothing was renamed." + DescribeUserBaseNames(fs) +
         "Once the names are as they should be, remove " + kJournalName + " and run again.\n";
}

RecoveryOutcome Recover(FileSystem& fs, bool dryRun) {
  RecoveryOutcome outcome;
  Journal journal;
  std::string why;
  const JournalFound found = ReadJournal(fs, journal, why);
  if (found == JournalFound::kNone) return outcome;
  outcome.found = true;
  outcome.stop = true;
  // From here on the caller is told to stop unless the recovery ends well; the branches below
  // change the status where theirs differs.
  outcome.status = 255;
  if (found == JournalFound::kFailed) {
    outcome.status = 1;
    outcome.message = "\n" + why +
                      "\nWhether a swap of the user base was cut short cannot be told: nothing was"
                      "\nopened or renamed.\n";
    return outcome;
  }
  if (found == JournalFound::kUnreadable) {
    outcome.message = Unmatched(fs, "it cannot be used: " + why);
    return outcome;
  }
  NameMap actual;
  std::string failedName;
  const Status looked = LookAtJournalNames(fs, journal, actual, failedName);
  if (!looked.ok()) {
    outcome.status = 1;
    outcome.message = "\nUnable to stat " + failedName + ": " + ErrorText(looked.error) +
                      "\n" + kJournalName +
                      " tells of a swap of the user base that was cut short; nothing was"
                      "\nrenamed, the next run completes it.\n";
    return outcome;
  }
  SwapMoment moment;
  // Sets `moment` to how far the steps have come, judged by what the names hold now. Without a
  // match there is no known step to go on from, so no rename is tried.
  if (!MatchJournal(journal, actual, moment)) {
    outcome.message = Unmatched(fs, "the names no longer match any moment of it: they were changed since");
    return outcome;
  }
  if (dryRun) {
    // Status 0, yet `stop` stays true: the swap is still unfinished, so a dry run cannot go on
    // from here.
    outcome.status = 0;
    outcome.message = RecoveryAccount(journal, moment, true);
    return outcome;
  }
  // A second name of the journal, left where it was renamed into place the
  // link + unlink way.
  static_cast<void>(fs.RemoveName(kJournalStagingName));
  StepsEnd end;
  size_t first = moment.done;
  if (moment.midLink) {
    // Both names are on the file: removing the old one completes the rename.
    const Status removed = fs.RemoveName(journal.steps[first].from);
    // A failed removal makes this step the stopping point, and the nonzero error skips CarryOut
    // below. Otherwise the work goes on one step later: done = 7 caught mid-link resumes at step
    // 8.
    if (!removed.ok()) end = {first, removed.error, false};
    ++first;
  }
  if (end.error == 0) end = CarryOut(fs, journal, first, nullptr);
  bool stop = true;
  const CommitOutcome ended = EndSteps(fs, journal, end, Actor::kRecovery, stop);
  outcome.stop = stop;
  outcome.status = ended.status;
  // Both tests are needed: the steps can be complete while the journal could not be removed (255),
  // and a swap undone because of a changed file also ends with status 0.
  if (end.at == journal.steps.size() && ended.status == 0) {
    outcome.message = RecoveryAccount(journal, moment, false);
  } else {
    outcome.message = "\n" + std::string(kJournalName) +
                      ": a swap of the user base was cut short by an earlier run." + ended.message;
  }
  return outcome;
}

// Swaps the live files with the backups as they stand. Existence, file type and record counts are
// checked before the journal is written, so a refusal up to there leaves the names untouched. The
// journal then holds nine renames and a sync, with no check steps and no staged files.
CommitOutcome Restore(FileSystem& fs) {
  Journal journal;
  journal.purpose = JournalPurpose::kRestore;
  CommitOutcome outcome;
  outcome.status = 1;
  const char* const kNothing = "\nNothing was restored: every name is as it was.\n";
  FileStamp stamps[3][2];
  std::string message;
  for (int p = 0; p < 3; ++p) {
    journal.live[p] = kSwapPairs[p].live;
    journal.backup[p] = kSwapPairs[p].rewritten;
    if (!Note(fs, journal, journal.live[p], false, message, &stamps[p][0]) ||
        !Note(fs, journal, journal.backup[p], false, message, &stamps[p][1])) {
      outcome.message = message + kNothing;
      return outcome;
    }
  }
  if (!Note(fs, journal, kTempName, false, message)) {
    outcome.message = message + kNothing;
    return outcome;
  }
  if (StateNamed(journal, kTempName).exists) {
    // As for a run: a MAINT.TMP that no journal explains ends with 255.
    outcome.status = 255;
    outcome.message = "\nMAINT.TMP is present: an earlier swap may have been cut short." +
                      std::string(kNothing) + DescribeUserBaseNames(fs);
    return outcome;
  }
  for (int p = 0; p < 3; ++p) {
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      if (!StateNamed(journal, name).exists) {
        outcome.message = "\n" + name + " is missing: --restore needs both generations whole." +
                          kNothing;
        return outcome;
      }
      if (!S_ISREG(stamps[p][g].mode)) {
        outcome.message = "\n" + name + " is not a regular file: --restore renames only files." +
                          kNothing;
        return outcome;
      }
    }
  }
  bool consistent = true;
  std::string counts;
  long records[2] = {0, 0};
  for (int g = 0; g < 2; ++g) {
    counts += g == 0 ? "\n  live:  " : "\n  backup:";
    for (int p = 0; p < 3; ++p) {
      const off_t size = stamps[p][g].size;
      const off_t record = static_cast<off_t>(kSwapPairs[p].recordSize);
      const long whole = static_cast<long>(size / record);
      counts += std::string(p ? ", " : " ") + (g == 0 ? journal.live[p] : journal.backup[p]) +
                " " + std::to_string(whole);
      if (size % record != 0) counts += " and " + std::to_string(size % record) + " bytes";
      // `records[g]` still holds the count of the file before, so comparing neighbours shows all
      // three equal: 120, 120, 119 fails at the third. A part record fails too: 250 bytes in
      // records of 100 would be 2 and 50 bytes over.
      if (size % record != 0 || (p > 0 && whole != records[g])) consistent = false;
      records[g] = whole;
    }
  }
  if (!consistent) {
    outcome.message =
        "\nEach generation's three files must hold the same number of whole records:" + counts +
        kNothing;
    return outcome;
  }
  for (int p = 0; p < 3; ++p) AddSwap(journal, p);
  // Pair -1 makes this sync the commit point, step 9 after nine renames: a failure before it is
  // undone, a failure here is left to the next run.
  journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  outcome = Carry(fs, journal, nullptr, Actor::kRestore);
  if (outcome.status == 0) {
    outcome.message = "\nThe other generation is back in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS"
                      "\nhold the " +
                      std::to_string(records[1]) +
                      " users that were under the .BAK names, and the .BAK names the " +
                      std::to_string(records[0]) +
                      "\nusers that were live. A second --restore swaps them back.\n";
  }
  return outcome;
}

// The pair a name of the journal belongs to, or -1.
int PairOf(const Journal& journal, const std::string& name) {
  for (int p = 0; p < 3; ++p) {
    if (name == journal.live[p] || name == journal.backup[p] ||
        name == StagedNameOf(journal.backup[p]) || name == KeptNameOf(journal.backup[p])) {
      return p;
    }
  }
  return -1;
}

// What the file a journal name held when the swap began is, for people.
std::string HeldAtStart(const Journal& journal, const std::string& name) {
  const int p = PairOf(journal, name);
  // MAINT.TMP belongs to no pair either, but both planners refuse to start while it exists, so it
  // held no file to describe.
  if (p < 0) return "this run's report";
  const std::string what = kSwapPairs[p].what;
  if (journal.purpose == JournalPurpose::kRestore) {
    return (name == journal.live[p] ? "the live " : "the backup ") + what;
  }
  if (name == journal.live[p]) return "the previous " + what;
  // Without a staged file the backup name held the run's new file when the swap began, which is
  // what the last line says.
  if (name == journal.backup[p] && HasStaged(journal, p)) return "the backup of the previous " + what;
  return "this run's " + what;
}

// What each of the journal's names holds now: one line each.
std::string DescribeJournalNames(FileSystem& fs, const Journal& journal) {
  std::string text;
  for (const JournalName& entry : journal.names) {
    if (entry.report) continue;
    FileStamp stamp;
    bool exists = false;
    if (!fs.LookAtName(entry.name, stamp, exists).ok()) {
      text += "\n" + NameColumn(entry.name) + "cannot be looked at";
      continue;
    }
    const int p = PairOf(journal, entry.name);
    const bool pairName = p >= 0 && (entry.name == journal.live[p] || entry.name == journal.backup[p]);
    // A staged, kept or temporary name is rightly absent at some moments of a swap, so just the
    // pair's two names are reported missing.
    if (!exists) {
      if (pairName) text += "\n" + NameColumn(entry.name) + "missing";
      continue;
    }
    const NameState now = StateOf(stamp, true);
    std::string holds = "a file of no generation";
    // Matched by file identity, since the steps move files from name to name. If two names were
    // hard links to one file at the start, the later entry decides the text.
    for (const JournalName& other : journal.names) {
      if (!other.report && other.start.exists && SameIdentity(other.start, now)) {
        holds = HeldAtStart(journal, other.name);
      }
    }
    text += "\n" + NameColumn(entry.name) + holds;
  }
  return text;
}

}  // namespace

// Notes the names first, then refuses or lists the steps; nothing is renamed here. Three staged
// files with backups, two reports and no directories to sync give 18 pair steps, a sync, 2
// replaces, 3 removals and a last sync: 25 steps.
bool PlanCommitJournal(FileSystem& fs, const CommitPlan& plan, Journal& journal, CommitOutcome& refusal) {
  journal = Journal();
  journal.purpose = JournalPurpose::kCommit;
  auto refuse = [&refusal](int status, const std::string& message) {
    refusal.status = status;
    refusal.message = message;
    return false;
  };
  std::string message;
  for (int p = 0; p < 3; ++p) {
    const StagedUserFile& user = plan.users[p];
    journal.live[p] = user.live;
    journal.backup[p] = user.backup;
    if (!Note(fs, journal, user.live, false, message) || !Note(fs, journal, user.backup, false, message) ||
        (!user.staged.empty() && (!Note(fs, journal, user.staged, false, message) ||
                                  !Note(fs, journal, KeptNameOf(user.backup), false, message)))) {
      return refuse(1, message + "\nNothing was swapped: every name is as it was.\n");
    }
  }
  if (!Note(fs, journal, kTempName, false, message)) {
    return refuse(1, message + "\nNothing was swapped: every name is as it was.\n");
  }
  for (const StagedReport& report : plan.reports) {
    if (!Note(fs, journal, report.staged, false, message) ||
        !Note(fs, journal, report.final, true, message)) {
      return refuse(1, message + "\nNothing was swapped: every name is as it was.\n");
    }
  }
  const std::string inTheWay = PlanRefusal(fs, plan, journal);
  if (!inTheWay.empty()) return refuse(255, inTheWay);

  for (int p = 0; p < 3; ++p) {
    const StagedUserFile& user = plan.users[p];
    // The check comes directly before the pair's own renames; a change found at the third pair
    // undoes the renames of the first two.
    journal.steps.push_back({StepKind::kCheck, p, user.live, ""});
    if (!user.staged.empty()) {
      // The old backup is set aside, not removed, so that an undo can bring it back. With no old
      // backup there is nothing to move.
      if (StateNamed(journal, user.backup).exists) {
        AddRename(journal, p, user.backup, KeptNameOf(user.backup));
      }
      AddRename(journal, p, user.staged, user.backup);
    }
    AddSwap(journal, p);
  }
  // The first step without a pair, hence the commit point: the swap is synced before reports are
  // replaced and old backups removed.
  journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  for (const StagedReport& report : plan.reports) {
    journal.steps.push_back({StepKind::kReplace, -1, report.staged, report.final});
  }
  for (const StagedUserFile& user : plan.users) {
    if (!user.staged.empty() && StateNamed(journal, user.backup).exists) {
      journal.steps.push_back({StepKind::kUnlink, -1, KeptNameOf(user.backup), ""});
    }
  }
  // The replaces and removals above come after the first sync, so another must follow: on the
  // directories given, or on the current one when there are none.
  if (plan.syncDirs.empty()) journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  for (const std::string& dir : plan.syncDirs) {
    journal.steps.push_back({StepKind::kSync, -1, dir, ""});
  }
  return true;
}

CommitOutcome CommitGeneration(FileSystem& fs, const CommitPlan& plan) {
  // Held over the whole commit, the undo and the removal of the journal included, and released
  // before the outcome is returned.
  HoldSignals();
  const CommitOutcome outcome = Commit(fs, plan);
  ReleaseSignals();
  return outcome;
}

RecoveryOutcome CompleteCutShortSwap(FileSystem& fs, bool dryRun) {
  // A dry run renames nothing, so it leaves signals as they are.
  if (!dryRun) HoldSignals();
  const RecoveryOutcome outcome = Recover(fs, dryRun);
  if (!dryRun) ReleaseSignals();
  return outcome;
}

CommitOutcome RestoreGeneration(FileSystem& fs) {
  HoldSignals();
  const CommitOutcome outcome = Restore(fs);
  ReleaseSignals();
  return outcome;
}

}  // namespace qc
