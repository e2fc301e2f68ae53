#include "userbase/swap.h"

#include <map>

#include "platform/platform.h"

namespace qc {

const char* const kTempName = "MAINT.TMP";

const SwapPair kSwapPairs[3] = {
    {"USERS.BBS", "USERS.BAK", "users"},
    {"LASTREAD.BBS", "LASTREAD.BAK", "last-read pointers"},
    {"USERSXI.BBS", "USERSXI.BAK", "extended user records"},
};

namespace {

bool Step(const std::string& from, const std::string& to, SwapJournal& journal) {
  if (!RenameNoReplace(from, to)) {
    journal.failedFrom = from;
    journal.failedTo = to;
    journal.error = LastError();
    return false;
  }
  journal.done.push_back({from, to});
  return true;
}

// What each name held before the swap began.
std::map<std::string, std::string> StartingContents() {
  std::map<std::string, std::string> holds;
  for (const SwapPair& pair : kSwapPairs) {
    holds[pair.live] = std::string("the previous ") + pair.what;
    holds[pair.rewritten] = std::string("this run's ") + pair.what;
  }
  return holds;
}

std::string Padded(const std::string& name) {
  std::string out = "  " + name;
  while (out.size() < 18) out += ' ';
  return out;
}

}  // namespace

bool SwapFiles(const std::string& a, const std::string& b, SwapJournal& journal) {
  return Step(a, kTempName, journal) && Step(b, a, journal) && Step(kTempName, b, journal);
}

SwapOutcome SwapUserBase() {
  SwapOutcome outcome;
  HoldSignals();
  if (PathExists(kTempName)) {
    outcome.status = SwapStatus::kTempPresent;
    outcome.message =
        "\nMAINT.TMP is present, so no file was renamed: USERS.BBS, LASTREAD.BBS and"
        "\nUSERSXI.BBS still hold the user base as it was, and this run's files are"
        "\nUSERS.BAK, LASTREAD.BAK and USERSXI.BAK. MAINT.TMP may be left over from a"
        "\nswap that was cut short: see what it holds, move it away, and run again.\n";
    ReleaseSignals();
    return outcome;
  }

  SwapJournal journal;
  bool ok = true;
  for (const SwapPair& pair : kSwapPairs) {
    if (!SwapFiles(pair.live, pair.rewritten, journal)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    SyncDirectory(".");
    ReleaseSignals();
    return outcome;
  }

  outcome.message = "\nUnable to rename " + journal.failedFrom + " to " + journal.failedTo + ": " +
                    ErrorText(journal.error);
  // Undo, last rename first.
  std::map<std::string, std::string> holds = StartingContents();
  for (const SwapJournal::Step& step : journal.done) {
    holds[step.to] = holds[step.from];
    holds.erase(step.from);
  }
  bool undone = true;
  for (auto it = journal.done.rbegin(); it != journal.done.rend(); ++it) {
    if (RenameNoReplace(it->to, it->from)) {
      holds[it->from] = holds[it->to];
      holds.erase(it->to);
    } else {
      undone = false;
      outcome.message += "\nUnable to rename " + it->to + " back to " + it->from + ": " +
                         ErrorText(LastError());
      break;
    }
  }
  SyncDirectory(".");
  if (undone) {
    outcome.status = SwapStatus::kUndone;
    outcome.message +=
        "\nThe swap was undone: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the user"
        "\nbase as it was before this run, and this run's files stay under the .BAK names.\n";
  } else {
    outcome.status = SwapStatus::kBroken;
    outcome.message +=
        "\nThe swap could not be undone. The user base is now spread over these names:";
    const char* names[] = {"USERS.BBS", "USERS.BAK", "LASTREAD.BBS", "LASTREAD.BAK",
                           "USERSXI.BBS", "USERSXI.BAK", kTempName};
    for (const char* name : names) {
      auto it = holds.find(name);
      outcome.message += "\n" + Padded(name) + (it == holds.end() ? "missing" : it->second);
    }
    outcome.message +=
        "\nRename them by hand so that the three .BBS names hold one generation before"
        "\nthe BBS runs again; no user record was deleted.\n";
  }
  ReleaseSignals();
  return outcome;
}

}  // namespace qc
