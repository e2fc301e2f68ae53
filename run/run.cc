#include "run/run.h"

#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/banner.h"
#include "report/names.h"
#include "report/outcome.h"
#include "report/summary.h"
#include "report/take_care.h"
#include "run/options.h"
#include "run/outcome_of.h"
#include "run/phases.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "run/swap_text.h"
#include "run/usage.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

std::string ModesText(const Run& run) {
  std::string modes = std::string("level changes ") + (run.settings.levelMode ? "on" : "off") +
                      ", flag switching " + (run.settings.flagMode ? "on" : "off");
  if (run.dash.dryRun) modes += ", --dry-run";
  if (run.dash.hasTextDir) modes += ", --text-dir=" + run.dash.textDir;
  if (run.dash.hasMaxDelete) modes += ", " + GuardText(run.dash);
  return modes;
}

void ShowSummary(const Run& run, const std::vector<std::string>& words,
                 const std::string& swapLine) {
  RunSummary summary;
  summary.when = run.startedAt;
  summary.dryRun = run.dash.dryRun;
  summary.settings = SettingsText(words);
  summary.modes = ModesText(run);
  summary.passedOver = PassedOverText(PassedOverWords(words));
  summary.counts = run.counts;
  summary.notes = run.dryRunNotes;
  for (int p = 0; p < kPairCount; ++p) {
    const FileOffset part =
        run.files.liveRead[p].size % static_cast<FileOffset>(kUserBasePairs[p].recordSize);
    if (part != 0) summary.partRecords.push_back({kUserBasePairs[p].live, static_cast<long>(part)});
  }
  summary.takeCare = TakeCareLines(run.settings, run.levels);
  if (!run.dash.dryRun) summary.swap = swapLine;
  ShowRunSummary(summary);
}

// A phase, and what the summary says when it ends a real run: null for
// the phases that end a run before it read the whole user base (and for
// --restore), which has no summary.
using Phase = PhaseResult (*)(Run&);
struct RunPhase {
  Phase phase;
  std::string (*swapLine)(const Run&);
};

std::string NotSwapped(const std::string& why) { return "nothing was swapped: " + why; }

const RunPhase kRunPhases[] = {
    {TakeLock, nullptr},
    {CompleteJournalledSwap, nullptr},
    {RefuseMaintTmp, nullptr},
    {RemoveUserBaseLeftovers, nullptr},
    {OpenUserBase, nullptr},
    {OpenOutputs, nullptr},
    {AssessUsers, nullptr},  // a failed read, a companion that shrank: not every user was read
    {FinishDryRun, [](const Run&) { return std::string(); }},  // no swap line
    {CloseChecked, [](const Run&) { return NotSwapped("a file could not be written"); }},
    {CheckLiveUnchanged,
     [](const Run&) { return NotSwapped("the BBS wrote to its user base during the run"); }},
    {CheckGuard,
     [](const Run& run) {
       return NotSwapped("the run would delete " + std::to_string(run.counts.deleted) + " of " +
                         std::to_string(run.counts.usersRead) + " users, more than " +
                         GuardText(run.dash) + " allows");
     }},
    {CommitRun, [](const Run& run) { return SwapLine(run.swap); }},
};

const RunPhase kRestorePhases[] = {
    {TakeLock, nullptr},
    {CompleteJournalledSwap, nullptr},
    {Restore, nullptr},
};

int Execute(const std::vector<std::string>& words, const DashOptions& dash, FileSystem& fs) {
  Run run(fs, dash, ParseOptions(words));
  const RunPhase* begin = dash.restore ? std::begin(kRestorePhases) : std::begin(kRunPhases);
  const RunPhase* end = dash.restore ? std::end(kRestorePhases) : std::end(kRunPhases);
  PhaseResult result;
  const RunPhase* last = nullptr;
  for (const RunPhase* step = begin; step != end; ++step) {
    last = step;
    result = AsTheRealRunWouldEnd(run, InterruptNoted(run) ? Interrupted(run) : step->phase(run));
    if (result.ends) break;
  }
  if (!result.message.empty()) StdoutWrite(result.message);
  CloseAll(run.files);
  // Under the lock still, as the commit left the names.
  if (last && last->swapLine && !ReadFailed(run) && !run.interrupted) ShowSummary(run, words, last->swapLine(run));
  run.lock.Release();
  ShowOutcomeLine(OutcomeOf(run, result));
  FlushScreen();
  return result.status;
}

}  // namespace

int RunQuillcount(const std::vector<std::string>& words, FileSystem& fs) {
  EnsureStandardDescriptors();
  IgnoreBrokenPipe();
  WatchEndingSignals();
  const DashOptions dash = ParseDashOptions(words);
  int status;
  // A refused command line ends with its outcome line too.
  Outcome refused;
  refused.end = RunEnd::kCommandLine;
  refused.status = kExitCommandLine;
  if (!dash.badWord.empty()) {
    ShowBanner();
    StdoutWrite(BadDashWordMessage(dash));
    refused.subject = PrintableName(dash.badWord);
    ShowOutcomeLine(refused);
    status = kExitCommandLine;
  } else if (words.empty() || dash.help) {
    ShowBanner();
    ShowUsage();
    if (dash.help) ShowDashOptionHelp();
    status = kExitOk;
  } else if (dash.version) {
    ShowVersion();
    status = kExitOk;
  } else {
    ShowBanner();
    std::string bad = FindOutOfRangeNumber(words);
    if (!bad.empty()) {
      StdoutWrite("\nThe number in " + bad +
                  " lies outside -32768..32767: refused, nothing was done.\n");
      refused.subject = PrintableName(bad);
      ShowOutcomeLine(refused);
      status = kExitCommandLine;
    } else if (dash.restore && dash.dryRun) {
      StdoutWrite("\n--restore and --dry-run do not go together: a dry run renames nothing."
                  " Nothing was done.\n");
      refused.subject = "--restore with --dry-run";
      ShowOutcomeLine(refused);
      status = kExitCommandLine;
    } else {
      status = Execute(words, dash, fs);
    }
  }
  RestoreTerminal();
  EndByNotedSignal();
  return status;
}

}  // namespace qc
