/*
 * Prints a line for each generation found, the .BAK one first and then those in the kept
 * generations' directory. ListGenerations has each one checked by CheckGeneration, and the helpers
 * turn that check into words, some of them shared by several texts. The lines are gathered and
 * written only once every look has succeeded, while the note on a pending swap goes to the console
 * before them.
 */
#include "run/generations_list.h"

#include <vector>

#include "platform/failure.h"
#include "platform/screen.h"
#include "report/console.h"
#include "report/names.h"
#include "userbase/file_names.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// The name is padded to the longest 8.3 name, so the nights line up.
constexpr size_t kNameColumn = 13;

// Other names are mentioned only for a generation with a directory to itself, and even there they
// leave it whole.
std::string StateText(const GenerationCheck& check, bool kept) {
  if (!check.Whole()) return "not whole: " + NotWholeBecause(check);
  if (!kept || check.othersInside.empty()) return "whole";
  return "whole, but it holds other names too: " + OtherNamesText(check);
}

// Whether anything of the .BAK generation is there to be listed.
bool BackupGenerationThere(const GenerationCheck& check) {
  // The record or a single file is enough, so a damaged .BAK generation is listed with its reason
  // instead of dropping out.
  if (check.recordOurs) return true;
  for (bool present : check.filePresent) {
    if (present) return true;
  }
  return false;
}

PhaseResult Unable(const Status& failed, Op op, const std::string& name) {
  return EndWith(Ending::kStatFailed,
                 "\n" + UnableText(FailureOf(failed, op, PrintableName(name))) + "\nNothing was changed.\n",
                 PrintableName(name));
}

}  // namespace

// `journal` is looked at only when `read` says one was read. The other two cases share the words
// after the switch.
std::string PendingSwapNote(const JournalRead& read, const Journal& journal) {
  const std::string name = kJournalName;
  switch (read.found) {
    case JournalFound::kNone: return std::string();
    case JournalFound::kRead: {
      const bool restore = journal.purpose == JournalPurpose::kRestore;
      return name + ": " + (restore ? "a --restore" : "a swap of the user base") +
             " was cut short by an earlier run; the next run completes it, so this list may change.\n";
    }
    case JournalFound::kFailed:
    case JournalFound::kUnreadable: break;
  }
  return name + " is there but is no journal this program can read: the next run stops on it and "
                "says why, so this list may change.\n";
}

// For a check that failed on either count, not whole or holding other names; with neither, the
// text would end after its colon.
std::string NotOursBecause(const GenerationCheck& check) {
  if (!check.Whole()) return NotWholeBecause(check);
  return "it holds other names too: " + OtherNamesText(check);
}

std::string OtherNamesText(const GenerationCheck& check) {
  std::string others;
  for (const std::string& name : check.othersInside) {
    others += (others.empty() ? "" : ", ") + PrintableName(name);
  }
  return others;
}

// The first failing test decides, from the directory to its record to each file in turn. `facts`
// is used only after `recordOurs` has passed, and the last return serves when no test names a
// reason.
std::string NotWholeBecause(const GenerationCheck& check) {
  if (!check.directory) return "not a directory";
  if (!check.recordOurs) return std::string("no ") + kNightRecordName + " of this program's";
  for (int p = 0; p < kPairCount; ++p) {
    const std::string name = kUserBasePairs[p].backup;
    if (!check.filePresent[p]) return name + " missing or not a regular file";
    if (!check.asRecorded[p]) return name + " changed since its night";
    if (check.records[p] != check.facts.usersRead) {
      return name + " holds " + std::to_string(check.records[p]) + " records, its night read " +
             std::to_string(check.facts.usersRead);
    }
  }
  return "not whole";
}

std::string GenerationLine(const std::string& name, const GenerationCheck& check, bool kept) {
  std::string line = name;
  // An eight-character name gets five spaces. One of 13 or more gets a single space, which also
  // keeps the unsigned subtraction from wrapping.
  line.append(line.size() < kNameColumn ? kNameColumn - line.size() : 1, ' ');
  if (check.recordOurs) {
    line += PrintableName(check.facts.night) + "  " + UsersText(check.facts.usersRead) + "  " +
            std::to_string(check.facts.deleted) + " deleted  ";
  }
  return line + StateText(check, kept) + "\n";
}

PhaseResult ListGenerations(Run& run) {
  // Listed as they are, but a swap cut short leaves its names half-way:
  // said on the console, apart from the list scripts read.
  Journal journal;
  // The note takes the journal by reference, so it sees what ReadJournal put there whichever
  // argument is evaluated first.
  const std::string pending = PendingSwapNote(ReadJournal(run.fs, journal), journal);
  if (!pending.empty()) ConsoleWrite(pending);
  std::string lines;
  long listed = 0;
  GenerationCheck backup;
  // The .BAK generation lies beside the live base, with the record of the
  // night that ran on it: what else the directory holds is the BBS's.
  Status looked = CheckGeneration(run.fs, ".", backup);
  if (!looked.ok()) return Unable(looked, Op::kRead, "the .BAK generation");
  if (BackupGenerationThere(backup)) {
    lines += GenerationLine(kBackupGenerationName, backup, false);
    ++listed;
  }
  // Followed, a link would show generations that are no directory of
  // kept generations: none is kept through one.
  FileStamp keptDir;
  bool keptDirThere = false;
  looked = run.fs.LookAtName(kKeptGenerationsDir, keptDir, keptDirThere);
  if (!looked.ok()) return Unable(looked, Op::kStat, kKeptGenerationsDir);
  // A directory that is not there passes this test; only something else under its name ends the
  // listing.
  if (keptDirThere && !IsDirectory(keptDir)) {
    return EndWith(Ending::kKeptDirNotDir,
                   std::string("\n") + kKeptGenerationsDir +
                       " is not a directory (a link, or a file in its place): no generation is kept "
                       "through it.\nNothing was listed or changed.\n",
                   kKeptGenerationsDir);
  }
  KeptNames kept;
  looked = ListKeptGenerations(run.fs, kKeptGenerationsDir, kept);
  if (!looked.ok()) return Unable(looked, Op::kRead, kKeptGenerationsDir);
  for (const std::string& name : kept.generations) {
    const std::string dir = std::string(kKeptGenerationsDir) + "/" + name;
    GenerationCheck check;
    looked = CheckGeneration(run.fs, dir, check);
    // A generation that is not whole is listed and the loop goes on, but one that cannot be looked
    // at ends the listing with an error.
    if (!looked.ok()) return Unable(looked, Op::kRead, dir);
    lines += GenerationLine(name, check, true);
    ++listed;
  }
  // Nothing has gone to this channel before, so a script gets the full list or none of it. With no
  // generation found, `lines` is empty and the ending says "0 generations".
  StdoutWriteUntranslated(lines);
  return EndWith(Ending::kListed, std::string(), std::to_string(listed) + (listed == 1 ? " generation" : " generations"));
}

}  // namespace qc
