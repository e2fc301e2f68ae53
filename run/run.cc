#include "run/run.h"

#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/identity.h"
#include "platform/pretend_file_system.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/banner.h"
#include "report/names.h"
#include "report/summary.h"
#include "report/take_care.h"
#include "run/options.h"
#include "run/night.h"
#include "run/generations_list.h"
#include "run/keeping.h"
#include "run/night_record_file.h"
#include "run/outcome_of.h"
#include "run/phases.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "run/verdict.h"
#include "run/usage.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// The two settings are always told, the dash options only when given, as in "level changes on,
// flag switching off, --dry-run, --max-delete=10%".
std::string ModesText(const Run& run) {
  std::string modes = std::string("level changes ") + (run.settings.levelMode ? "on" : "off") +
                      ", flag switching " + (run.settings.flagMode ? "on" : "off");
  if (run.dash.dryRun) modes += ", --dry-run";
  if (run.dash.hasTextDir) modes += ", --text-dir=" + run.dash.textDir;
  if (run.dash.hasMaxDelete) modes += ", " + GuardText(run.dash);
  return modes;
}

// Where the bulletins went: put in place by a swap that was done, or, for a
// dry run that ends as a swapping night would, where they would go.
std::string BulletinsText(const Run& run, const PhaseResult& end) {
  const std::string names = PrintableName(run.bulletinPrefix + kPlainBulletinName) + " and " +
                            PrintableName(run.bulletinPrefix + kAnsiBulletinName);
  if (end.ending == Ending::kWouldSwap) return "would write " + names;
  const bool placed = end.ending == Ending::kSwapped || end.ending == Ending::kSwapNotSynced ||
                      end.ending == Ending::kSwapJournalKept;
  return placed ? "wrote " + names : std::string();
}

void ShowSummary(const Run& run, const std::vector<std::string>& words,
                 const std::string& swapLine, const PhaseResult& end) {
  RunSummary summary;
  summary.when = run.startedAt();
  summary.dryRun = run.dash.dryRun;
  summary.settings = SettingsText(words);
  summary.modes = ModesText(run);
  summary.passedOver = PassedOverText(PassedOverWords(words));
  summary.counts = run.counts;
  summary.notes = run.dryRunNotes;
  for (const std::string& line : KeepingLines(run, end)) summary.notes.push_back(line);
  for (int p = 0; p < kPairCount; ++p) {
    const FileOffset part =
        run.files.liveRead[p].size % static_cast<FileOffset>(kUserBasePairs[p].recordSize);
    if (part != 0) summary.partRecords.push_back({kUserBasePairs[p].live, static_cast<long>(part)});
  }
  CommandLineSlips slips;
  slips.flagsNamingNone = FlagWordsNamingNoFlag(words);
  slips.repeatedDash = run.dash.repeated;
  summary.takeCare = TakeCareLines(run.settings, run.levels, slips);
  summary.bulletins = BulletinsText(run, end);
  if (!run.dash.dryRun) summary.swap = swapLine;
  ShowRunSummary(summary);
}

// A phase, whether a run it ends has read the whole user base and so shows
// the summary (--restore has none), and which nights take it: a dry run
// takes the real run's steps up to the checks before the swap, over a file
// system that pretends them, and ends as the real run would.
using Phase = PhaseResult (*)(Run&);
enum class TakenBy { kBoth, kRealRun, kDryRun };
struct RunPhase {
  Phase phase;
  bool summarised;
  TakenBy takenBy = TakenBy::kBoth;
};

const RunPhase kNightPhases[] = {
    {TakeLock, false},
    {CompleteJournalledSwap, false},
    {RefuseMaintTmp, false},
    {RemoveUserBaseLeftovers, false},
    {OpenUserBase, false},
    {OpenOutputs, false},
    {AssessUsers, false},  // a failed read, a companion that shrank: not every user was read
    {CloseChecked, true},
    {CheckLiveUnchanged, true},
    {PlanKept, true},
    {CheckGuard, true, TakenBy::kRealRun},
    {CommitRun, true, TakenBy::kRealRun},
    {FinishDryRun, true, TakenBy::kDryRun},
};

const RunPhase kRestorePhases[] = {
    {TakeLock, false},
    {CompleteJournalledSwap, false},
    {Restore, false},
};

// --generations only reads, under a shared lock; a swap cut short is left
// to the next run.
const RunPhase kListPhases[] = {
    {TakeSharedLock, false},
    {ListGenerations, false},
};

bool Takes(const DashOptions& dash, const RunPhase& phase) {
  return phase.takenBy == TakenBy::kBoth ||
         (phase.takenBy == TakenBy::kDryRun) == dash.dryRun;
}

Verdict Execute(const std::vector<std::string>& words, const DashOptions& dash, FileSystem& fs) {
  // A dry run acts on a file system that pretends every change.
  PretendFileSystem pretend(fs);
  Night run(fs, dash.dryRun ? &pretend : nullptr, dash, ParseOptions(words));
  NoteNightWords(run, words);
  const RunPhase* begin = dash.restore       ? std::begin(kRestorePhases)
                          : dash.generations ? std::begin(kListPhases)
                                             : std::begin(kNightPhases);
  const RunPhase* end = dash.restore       ? std::end(kRestorePhases)
                        : dash.generations ? std::end(kListPhases)
                                           : std::end(kNightPhases);
  PhaseResult result;
  const RunPhase* last = nullptr;
  for (const RunPhase* step = begin; step != end; ++step) {
    if (!Takes(dash, *step)) continue;
    last = step;
    result = AsTheRealRunWouldEnd(run, InterruptNoted(run) ? Interrupted(run) : step->phase(run));
    if (result.ends) break;
  }
  // Made once: the message, the swap line and the outcome line all say it.
  Verdict verdict = VerdictOf(run, result);
  if (!result.message.empty()) StdoutWrite(result.message);
  CloseAll(run.files);
  // Under the lock still, as the commit left the names.
  if (last && last->summarised && !ReadFailed(run) && !run.interrupted()) {
    ShowSummary(run, words, SwapLineOf(verdict), result);
  }
  run.lock.Release();
  return verdict;
}

// A command line refused before any file is opened: its message, and the
// verdict the outcome line says.
Verdict RefuseCommandLine(const std::string& message, const std::string& word) {
  StdoutWrite(message);
  return VerdictOf(EndWith(Ending::kCommandLine, std::string(), word), NotedEndingSignal());
}

// Started as root, the run could not become the BBS directory's owner: it
// stops before anything is opened.
Verdict OwnerNotBecome(const OwnerIdentity& owner, const std::string& here, const DashOptions& dash) {
  StdoutWrite(IdentityStopText(owner, here));
  Verdict verdict = VerdictOf(EndWith(Ending::kOwnerNotBecome, std::string(), IdentityCause(owner)),
                              NotedEndingSignal());
  verdict.dryRun = dash.dryRun;
  return verdict;
}

}  // namespace

int RunQuillcount(const std::vector<std::string>& words, FileSystem& fs) {
  EnsureStandardDescriptors();
  IgnoreBrokenPipe();
  WatchEndingSignals();
  const DashOptions dash = ParseDashOptions(words);
  // The usage text, --help and --version end with no verdict.
  bool judged = true;
  Verdict verdict;
  if (!dash.badWord.empty()) {
    ShowBanner();
    verdict = RefuseCommandLine(BadDashWordMessage(dash), PrintableName(dash.badWord));
  } else if (words.empty() || dash.help) {
    ShowBanner();
    ShowUsage();
    if (dash.help) ShowDashOptionHelp();
    judged = false;
  } else if (dash.version) {
    ShowVersion();
    judged = false;
  } else {
    // The list of generations is for scripts too: no banner above it.
    const bool listing = dash.generations && !dash.restore && WordGenerationsRefuses(words).empty();
    if (!listing) ShowBanner();
    std::string bad = FindOutOfRangeNumber(words);
    if (!bad.empty()) {
      verdict = RefuseCommandLine("\nThe number in " + bad +
                                      " lies outside -32768..32767: refused, nothing was done.\n",
                                  PrintableName(bad));
    } else if (dash.restore && !WordRestoreRefuses(words).empty()) {
      const std::string word = WordRestoreRefuses(words);
      const std::string restoreWord = RestoreWord(words);
      verdict = RefuseCommandLine(RestoreRefusalMessage(restoreWord, word),
                                  PrintableName(restoreWord) + " with " + PrintableName(word));
    } else if (dash.generations && !listing) {
      const std::string word = WordGenerationsRefuses(words);
      verdict = RefuseCommandLine(GenerationsRefusalMessage(word), "--generations with " + PrintableName(word));
    } else {
      // Started as root, the run is the BBS directory's owner from here on.
      const std::string here = PrintableName(fs.CurrentDirectory());
      const OwnerIdentity owner = TakeOwnerOfDirectory(".", here);
      verdict = owner.failed() ? OwnerNotBecome(owner, here, dash) : Execute(words, dash, fs);
    }
  }
  if (!judged) {
    RestoreTerminal();
    EndByNotedSignal();
    return verdict.status;
  }
  // The outcome line says how the process ends: by the signal it names, or
  // with its status (a signal that comes after it is too late to change
  // that, and is held back until the process returns).
  const SignalHold hold;
  ShowOutcome(verdict, hold);
  RestoreTerminal();
  if (verdict.signal != 0) EndByNotedSignal();
  return verdict.status;
}

}  // namespace qc
