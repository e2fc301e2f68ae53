// One night of the run: what it was given, the files it holds, what it
// found and counted, and its effects on the disk. A night acts on one file
// system: the machine's for a real run, or a pretending one over it for a
// dry run (platform/pretend_file_system.h), so that the dry run takes every
// step of the real run through the same code, and a check the real run
// makes is made by the dry run too. What a dry run does besides (it reads
// on past a refusal to show every user's verdict, then ends as the real
// run would) is this object's, not the phases'.
#ifndef QUILLCOUNT_RUN_NIGHT_H_
#define QUILLCOUNT_RUN_NIGHT_H_

#include <string>
#include <vector>

#include "assess/assess.h"
#include "assess/settings.h"
#include "platform/file_system.h"
#include "platform/pretend_file_system.h"
#include "report/names.h"
#include "report/night_record.h"
#include "report/take_care.h"
#include "run/options.h"
#include "run/run_state.h"
#include "userbase/keep_plan.h"
#include "userbase/records.h"
#include "userbase/swap/recovery.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

class Night {
 public:
  // A real night on `fs`, or, given `pretend` (a pretending file system
  // over `fs`), a dry run acting on it.
  Night(FileSystem& fs, PretendFileSystem* pretend, const DashOptions& dashOptions,
        const RunSettings& runSettings);
  Night(const Night&) = delete;
  Night& operator=(const Night&) = delete;

  FileSystem& fs;  // what the night acts on
  const DashOptions& dash;
  const RunSettings settings;
  RunFiles files;
  std::string textPath;        // CONFIG.RA's
  std::string bulletinPrefix;  // each bulletin's name is appended to it
  std::string bulletinDir;     // the directory that holds the bulletins
  RunCounts counts;
  LevelsRead levels;           // for the take-care lines
  DirectoryLock lock;
  DirectoryLock bulletinLock;  // the bulletin directory's, when it is another one
  std::vector<std::string> dryRunNotes;  // the dry run's last summary lines
  SwapOutcome swap;            // what became of the commit, once tried
  bool recovered = false;      // a cut-short swap was dealt with, renaming names
  std::string completedOn;     // the date of a swap cut short this run completed
  NightHead night;             // the head of the night's record
  KeepPlan keep;               // what the commit keeps and prunes (--keep=N)

  // The local date and time the run started, for the summary and the record.
  const std::string& startedAt() const { return startedAt_; }
  // Stopped by a signal (Interrupted), which ends the process in the end.
  bool interrupted() const { return interrupted_; }

  // The completion of a swap an earlier run left cut short (or, for a dry
  // run, what it would be).
  RecoveryOutcome CompleteCutShortSwap();
  // A stop before anything changed: the night ends with it; a dry run says
  // `readOnText` instead and reads on, to end as the real run would
  // (FinishDryRun).
  PhaseResult Stop(PhaseResult stop, const std::string& readOnText);
  // Whether a dry run read on past a stop that ended as `ending`.
  bool ReadOnPast(Ending ending) const;
  // The first stop a dry run read on past, kNone when there was none.
  Ending FirstReadOnPast() const { return readOnPast_.empty() ? Ending::kNone : readOnPast_[0]; }
  // The text of a change the night made, or the dry run would make.
  std::string Said(const std::string& made, const std::string& wouldMake) const {
    return pretend_ ? wouldMake : made;
  }

  // The next user's records. A dry run reads USERS.BBS alone: the
  // companions' counts were checked from their sizes, and their records
  // stand empty.
  ReadResult NextUser(UserInPlace& records) {
    if (!pretend_) return ReadNextUser(files.in, records);
    records.user = reinterpret_cast<UserRecord*>(
        ReadInPlace(files.in.users, files.in.spillUser.bytes, kUserRecordSize));
    records.lastRead = &kNoLastRead;
    records.usersExt = &kNoUsersExt;
    return records.user ? ReadResult::kUser : ReadResult::kEnd;
  }
  // A dry run shows each user's verdict, what changed from `before`.
  bool ShowsVerdicts() const { return pretend_ != nullptr && !dash.quiet; }

 private:
  friend PhaseResult Interrupted(Night& run);

  static const LastReadRecord kNoLastRead;
  static const UserExtRecord kNoUsersExt;
  PretendFileSystem* pretend_;
  std::vector<Ending> readOnPast_;
  std::string startedAt_;
  bool interrupted_ = false;
};

// The name the outcome's rendering knows the night by.
using Run = Night;

// An ending signal came (^C, a kill, the terminal gone) and the run has not
// stopped for it yet; the run then stops where it is, as any stop before the
// commit, and the process ends by the signal once the run is over.
bool InterruptNoted(const Night& run);
PhaseResult Interrupted(Night& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_NIGHT_H_
