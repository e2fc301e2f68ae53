#include "userbase/swap.h"

#include <map>

#include "platform/fault.h"
#include "platform/file.h"
#include "platform/process.h"
#include "userbase/records.h"

namespace qc {

const SwapPair kSwapPairs[3] = {
    {kUsersName, kUsersBackupName, "users", kUserRecordSize},
    {kLastReadName, kLastReadBackupName, "last-read pointers", kLastReadRecordSize},
    {kUsersExtName, kUsersExtBackupName, "extended user records", kUserExtRecordSize},
};

namespace {

bool Step(const std::string& from, const std::string& to, SwapJournal& journal) {
  const Status renamed = RenameNoReplace(from, to);
  if (!renamed.ok()) {
    journal.failedFrom = from;
    journal.failedTo = to;
    journal.error = renamed.error;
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

bool Newer(const FileStamp& a, const FileStamp& b) {
  return a.mtimeSec != b.mtimeSec ? a.mtimeSec > b.mtimeSec : a.mtimeNsec > b.mtimeNsec;
}

}  // namespace

std::string DescribeUserBaseNames() {
  struct Name {
    std::string name;
    bool exists = false;
    FileStamp stamp;
  };
  Name temp;
  temp.name = kTempName;
  temp.exists = StampOfPath(kTempName, temp.stamp).ok();
  // MAINT.TMP stands for the one name missing from its pair.
  int tempPair = -1;
  Name names[3][2];
  for (int p = 0; p < 3; ++p) {
    names[p][0].name = kSwapPairs[p].live;
    names[p][1].name = kSwapPairs[p].rewritten;
    for (Name& n : names[p]) n.exists = StampOfPath(n.name, n.stamp).ok();
    if (temp.exists && tempPair < 0 && names[p][0].exists != names[p][1].exists) tempPair = p;
  }
  std::string text = "\nThe user base is under these names now:";
  for (int p = 0; p < 3; ++p) {
    const Name* pair[3] = {&names[p][0], &names[p][1], p == tempPair ? &temp : nullptr};
    for (const Name* n : pair) {
      if (!n) continue;
      text += "\n" + Padded(n->name);
      if (!n->exists) {
        text += "missing";
        continue;
      }
      text += std::to_string(n->stamp.size / static_cast<off_t>(kSwapPairs[p].recordSize)) + " records";
      // The other file of the pair that exists.
      for (const Name* other : pair) {
        if (other && other != n && other->exists) {
          if (Newer(n->stamp, other->stamp)) text += ", newer than " + other->name;
          else if (Newer(other->stamp, n->stamp)) text += ", older than " + other->name;
        }
      }
    }
  }
  if (temp.exists && tempPair < 0) text += "\n" + Padded(kTempName) + "present, of no pair";
  text +=
      "\nThe older file of each pair is the user base before the last run, the newer one that"
      "\nrun's output. To put the user base back by hand: rename MAINT.TMP to the missing"
      "\nname of its pair; then make USERS.BBS, LASTREAD.BBS and USERSXI.BBS all hold the"
      "\nsame generation (same record counts), swapping a pair's .BBS and .BAK names where"
      "\nneeded. Then run again.\n";
  return text;
}

std::string CutShortSwapRefusal() {
  if (!PathExists(kTempName)) return std::string();
  int missing = 0;
  const char* missingBackup = nullptr;
  for (const SwapPair& pair : kSwapPairs) {
    missing += PathExists(pair.live) ? 0 : 1;
    if (!PathExists(pair.rewritten)) {
      ++missing;
      missingBackup = pair.rewritten;
    }
  }
  if (missing != 1 || !missingBackup) return std::string();
  return std::string("\nMAINT.TMP is present and ") + missingBackup +
         " is missing: an earlier swap of the user base was cut short."
         "\nNothing was opened or changed." +
         DescribeUserBaseNames();
}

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
        "\nswap that was cut short: see what it holds, move it away, and run again.\n" +
        DescribeUserBaseNames();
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
    CallTestHook("pair-swapped");
  }
  if (ok) {
    const Status synced = SyncDirectory(".");
    if (!synced.ok()) {
      // The renames are done but may not be on the disk yet: a power failure
      // now could bring back any mix of the old and new names.
      outcome.status = SwapStatus::kUnsynced;
      outcome.message =
          "\nUnable to sync the directory after the swap: " + ErrorText(synced.error) +
          "\nAll three renames are done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this"
          "\nrun's user base and the .BAK names the one before it, but the disk may not have"
          "\nthem yet. Run sync before the machine is switched off.\n";
    }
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
    const Status renamed = RenameNoReplace(it->to, it->from);
    if (renamed.ok()) {
      holds[it->from] = holds[it->to];
      holds.erase(it->to);
    } else {
      undone = false;
      outcome.message += "\nUnable to rename " + it->to + " back to " + it->from + ": " +
                         ErrorText(renamed.error);
      break;
    }
  }
  const Status synced = SyncDirectory(".");
  if (!synced.ok()) {
    outcome.message += "\nUnable to sync the directory: " + ErrorText(synced.error);
  }
  if (undone) {
    outcome.status = SwapStatus::kUndone;
    outcome.message +=
        "\nThe swap was undone: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the user"
        "\nbase as it was before this run, and this run's files stay under the .BAK names.\n";
  } else {
    outcome.status = SwapStatus::kBroken;
    outcome.message +=
        "\nThe swap could not be undone. The user base is now spread over these names:";
    std::vector<const char*> names;
    for (const SwapPair& pair : kSwapPairs) names.insert(names.end(), {pair.live, pair.rewritten});
    names.push_back(kTempName);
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
