// The phases up to the first user read: the lock, the completion of a swap
// cut short, MAINT.TMP, leftovers, the opens.
#include <errno.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/bulletin.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "run/name_tables.h"
#include "run/night_record_file.h"
#include "run/phases.h"
#include "run/run_files.h"
#include "run/recovery_text.h"
#include "run/wait_lock.h"
#include "userbase/config.h"
#include "userbase/night_facts.h"
#include "userbase/swap/leftovers.h"
#include "userbase/file_names.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace {

LockWait WaitOf(const DashOptions& dash) {
  LockWait how;
  how.wait = dash.wait;
  how.seconds = dash.waitSeconds;
  return how;
}

// The one line a run that waits for a lock says.
void SayWaiting(FileSystem& fs, const std::string& dir, const LockWait& how) {
  StdoutWrite("\nThe " + LockedDirectoryName(fs, dir) +
              " is locked by another process: waiting for it" +
              (how.seconds < 0 ? std::string(".")
                               : ", at most " + std::to_string(how.seconds) +
                                     (how.seconds == 1 ? " second." : " seconds.")) +
              "\n");
  FlushScreen();
}

// Two BBS directories may put their bulletins in one directory: a run holds
// that one too while it writes there, or another run could take its staged
// bulletins for leftovers. A directory that cannot be opened is left to the
// bulletins' own open, which says so.
PhaseResult LockBulletinDirectory(Run& run) {
  if (run.bulletinDir.empty()) return GoOn();
  FileStamp here, there;
  if (!run.fs.StampOfPath(".", here).ok() || !run.fs.StampOfPath(run.bulletinDir, there).ok()) return GoOn();
  if (here.device == there.device && here.inode == there.inode) return GoOn();
  const Status locked = TakeDirectoryLock(run.fs, run.bulletinLock, run.bulletinDir,
                                          true, WaitOf(run.dash), SayWaiting);
  if (locked.ok()) return GoOn();
  if (InterruptNoted(run)) return Interrupted(run);  // it came while the run waited
  if (locked.error != EWOULDBLOCK) return GoOn();
  return EndWith(Ending::kBulletinDirLocked, LockHeldMessage(run.fs, run.bulletinDir, WaitOf(run.dash)));
}

}  // namespace

void RemoveLeftovers(Run& run, const std::string& prefix, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    if (!run.fs.PathExists(path)) continue;
    // What it is a name of (through a symbolic link too, whose removal
    // leaves its target's time as it was).
    FileStamp left;
    const bool stamped = run.fs.StampOfPath(path, left).ok();
    const std::string shown = PrintableName(path);
    if (run.fs.RemoveName(path).ok()) {
      StdoutWrite(run.Said("\nRemoved " + shown + ", left behind by an earlier run that was stopped.\n",
                           "\n" + shown + " was left behind by an earlier run that was stopped; a real run "
                           "removes it.\n"));
      for (int p = 0; p < kPairCount; ++p) {
        FileStamp& read = run.files.liveRead[p];
        FileStamp now;
        if (stamped && read.device == left.device && read.inode == left.inode &&
            StampOf(LiveFile(p).file(run.files), now).ok()) {
          FollowOwnStatusChange(read, now);
        }
      }
    }
  }
}

namespace {

PhaseResult TakeLockOf(Run& run, bool exclusive) {
  const Status locked =
      TakeDirectoryLock(run.fs, run.lock, ".", exclusive, WaitOf(run.dash), SayWaiting);
  if (locked.ok()) return GoOn();
  if (InterruptNoted(run)) return Interrupted(run);  // it came while the run waited
  if (locked.error == EWOULDBLOCK) {
    return EndWith(Ending::kLockHeld, LockHeldMessage(run.fs, ".", WaitOf(run.dash)));
  }
  return EndWith(Ending::kLockFailed,
                 "\n" + UnableText(FailureOf(locked, Op::kLockDir, PrintableName(run.fs.CurrentDirectory()))) +
                     "\nNothing was opened or changed.\n");
}

}  // namespace

// One run at a time in a BBS directory; dry runs may read side by side
// (their file system holds the lock shared where a real run could have it).
// Everything after this (a swap completed from its journal included) is
// done under the lock.
PhaseResult TakeLock(Run& run) { return TakeLockOf(run, true); }

// What only reads (--generations) holds the lock shared, beside any other
// reader, a backup job's flock -s too.
PhaseResult TakeSharedLock(Run& run) { return TakeLockOf(run, false); }

// A swap that an earlier run (or --restore) left cut short, told by its
// journal: completed, pair by pair, before anything is opened, and the run
// ends there (--restore goes on to its exchange); undone where the BBS wrote
// since, and the run goes on as a night. A dry run takes the same steps on
// names it only pretends to move.
PhaseResult CompleteJournalledSwap(Run& run) {
  // The journal's own date is the night of the swap it tells of.
  FileStamp journal;
  const std::string date = run.fs.StampOfPath(kJournalName, journal).ok()
                               ? LocalDateText(journal.mtimeSec)
                               : std::string();
  const RecoveryOutcome recovery = run.CompleteCutShortSwap();
  run.recovered = !recovery.foreseen && (recovery.result == RecoveryResult::kCompleted ||
                                         recovery.result == RecoveryResult::kStepsEnded);
  PhaseResult report = ReportRecovery(run.fs, recovery);
  const bool goesOn = !report.ends || (report.ending == Ending::kCompletedCutShort && run.dash.restore);
  if (!goesOn) {
    report.date = date;
    return report;
  }
  if (recovery.result == RecoveryResult::kCompleted) {
    run.completedOn = date.empty() ? "an earlier date" : date;
  }
  StdoutWrite(report.message);
  return GoOn();
}

// A previous backup under its kept name that may be the only copy of a
// backup file stays, and the run stops before it removes anything (a dry
// run says so and ends as the real run would).
PhaseResult KeepBackupsThatMustStay(Run& run) {
  std::string why;
  for (const UserBasePair& pair : kUserBasePairs) {
    const std::string reason = WhyKeptBackupStays(run.fs, KeptNameOf(pair.backup));
    if (!reason.empty()) why += "\n" + reason + ".";
  }
  if (why.empty()) return GoOn();
  return run.Stop(EndWith(Ending::kKeptBackupStays,
                          why + "\nNothing was changed: that name and every other are as they were. See "
                                "what it holds,\nmove it away, and run again.\n" +
                              DescribeUserBaseNames(run.fs)),
                  why + "\nA real run would stop here and change nothing.\n");
}

PhaseResult RemoveUserBaseLeftovers(Run& run) {
  PhaseResult kept = KeepBackupsThatMustStay(run);
  if (kept.ends || run.ReadOnPast(Ending::kKeptBackupStays)) return kept;
  std::vector<std::string> names;
  for (const UserBasePair& pair : kUserBasePairs) {
    names.push_back(StagedNameOf(pair.backup));
    names.push_back(KeptNameOf(pair.backup));
  }
  names.push_back(StagedNameOf(kRatioLogName));
  names.push_back(StagedNameOf(kNightRecordName));
  names.push_back(kJournalStagingName);
  RemoveLeftovers(run, "", names);
  return GoOn();
}

// MAINT.TMP: a swap cut short, or a name another program left. The work of
// a run could not be put in place, so none is done. A dry run reads on and
// ends as the real run would.
PhaseResult RefuseMaintTmp(Run& run) {
  FileStamp temp;
  bool present = false;
  const Status looked = run.fs.LookAtName(kTempName, temp, present);
  if (!looked.ok()) {
    // Whether MAINT.TMP is there is not known: it may hold a generation.
    return EndWith(Ending::kStatFailed, "\n" + UnableText(FailureOf(looked, Op::kStat, kTempName)) +
                       "\nNothing was changed: every file is as it was before the run.\n",
                   kTempName);
  }
  if (!present) return GoOn();
  return run.Stop(EndWith(Ending::kMaintTmp, std::string("\nMAINT.TMP is present: an earlier swap of the user base was cut "
                                      "short,\nor another program left it. Nothing was opened or changed.") +
                              DescribeUserBaseNames(run.fs)),
                  std::string());
}

// The live user base, the staged files of its backups and CONFIG.RA; the
// three files of the user base must agree on the number of users.
PhaseResult OpenUserBase(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput && entry.role != FileRole::kRewritten) continue;
    if (!Opens(run, entry)) continue;
    PhaseResult opened = OpenRunFile(run, entry);
    if (opened.ends) return opened;
  }
  // A trailing part of a record is left out (and said in the summary).
  const GenerationSizes read = SizesRead(run.files);
  if (!read.SameUsers()) {
    // Counts that disagree because the BBS wrote while the files were
    // opened one after the other are that write, and said so.
    PhaseResult changed = LiveChanged(run, "while the run opened the user base");
    if (changed.ends) return changed;
    return EndWith(
        Ending::kInconsistent, InconsistentMessage(read) +
            "\nIf a swap of the user base was cut short, some .BBS files may hold the output of"
            "\nthe run that was cut short and others the user base before it." +
            DescribeUserBaseNames(run.fs));
  }
  return GoOn();
}

// The staged bulletins, in the directory CONFIG.RA or --text-dir gives, and
// RATIO.LOG; their headers.
PhaseResult OpenOutputs(Run& run) {
  run.textPath = ReadTextPath(run.files.config);
  // Where the bulletins go is not known from a CONFIG.RA that could not be
  // read, nor from a text path no DOS path could be (unless --text-dir says
  // it): nothing is staged.
  PhaseResult unread = ReadFailure(run);
  if (unread.ends) return unread;
  if (!run.dash.hasTextDir && HoldsControlByte(run.textPath)) {
    return EndWith(Ending::kTextPathRefused,
                   "\nThe text path in " + std::string(kConfigName) + " is \"" +
                       PrintableName(EscapedTextPath(run.textPath)) +
                       "\": it holds a control byte, and no DOS path does.\nGive the bulletin "
                       "directory with --text-dir=DIR, or mend CONFIG.RA. Nothing was changed.\n",
                   kConfigName);
  }
  run.bulletinPrefix = BulletinPrefix(run.textPath, run.dash.textDir);
  run.bulletinDir = DirectoryPartOf(run.bulletinPrefix);  // the bulletins' directory
  PhaseResult locked = LockBulletinDirectory(run);
  if (locked.ends) return locked;
  RemoveLeftovers(run, run.bulletinPrefix,
                  {StagedNameOf(kPlainBulletinName), StagedNameOf(kAnsiBulletinName)});
  for (const RunFile& entry : kRunFiles) {
    const bool report = entry.role == FileRole::kBulletin || entry.role == FileRole::kLog ||
                        entry.role == FileRole::kRecord;
    if (!report) continue;
    if (!Opens(run, entry)) continue;
    PhaseResult opened = OpenRunFile(run, entry);
    if (opened.ends) return opened;
  }
  if (run.settings.logEnabled) WriteRatioLogHeader(run.files.log.file());
  WriteBulletinHeaders(run.files.bulletins);
  WriteNightRecordHead(run);
  return GoOn();
}

}  // namespace qc
