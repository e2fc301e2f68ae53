// The line --generations gives a generation, for what the end-to-end list
// cannot lay out on disk: a record whose count disagrees with files that are
// otherwise as it says, and the .BAK generation, whose directory holds the
// BBS's own files too.
#include "run/generations_list.h"

#include <gtest/gtest.h>

namespace qc {
namespace {

GenerationCheck WholeCheck() {
  GenerationCheck check;
  check.present = check.directory = check.recordOurs = true;
  check.facts.night = "2027-01-01 03:00:01";
  check.facts.usersRead = 6;
  check.facts.deleted = 1;
  for (int p = 0; p < kPairCount; ++p) {
    check.filePresent[p] = check.asRecorded[p] = true;
    check.records[p] = 6;
  }
  return check;
}

TEST(GenerationLine, SaysWholeOrTheFirstThingWrong) {
  const std::string facts = "2027-01-01 03:00:01  6 users  1 deleted  ";
  GenerationCheck uneven = WholeCheck();
  uneven.records[1] = 5;
  GenerationCheck others = WholeCheck();
  others.othersInside = {"A\x1b" "B", "NOTES.TXT"};
  GenerationCheck missing = WholeCheck();
  missing.filePresent[2] = false;
  missing.asRecorded[2] = false;
  const struct {
    const char* what;
    GenerationCheck check;
    bool kept;
    std::string line;
  } cases[] = {
      {"whole", WholeCheck(), true, "20270101     " + facts + "whole\n"},
      {"uneven", uneven, true, "20270101     " + facts + "not whole: LASTREAD.BAK holds 5 records, its night read 6\n"},
      {"others", others, true, "20270101     " + facts + "whole, but it holds other names too: A?B, NOTES.TXT\n"},
      {"beside the live base", others, false, "20270101     " + facts + "whole\n"},
      {"missing", missing, true, "20270101     " + facts + "not whole: USERSXI.BAK missing or not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GenerationLine("20270101", c.check, c.kept), c.line);
  }
}

// Beside the list, the console tells of a journal left behind: the list
// then shows names a swap left half-way.
TEST(PendingSwapNote, TellsOfAJournalLeftBehindAndWhatTheNextRunDoes) {
  Journal commit;
  Journal restore;
  restore.purpose = JournalPurpose::kRestore;
  JournalRead none, read, failed, unreadable;
  read.found = JournalFound::kRead;
  failed.found = JournalFound::kFailed;
  failed.error = 13;
  unreadable.found = JournalFound::kUnreadable;
  const std::string cut = " was cut short by an earlier run; the next run completes it, so this list may change.\n";
  const std::string stops =
      "quillcount.journal is there but is no journal this program can read: the next run stops on it and "
      "says why, so this list may change.\n";
  const struct {
    const char* what;
    JournalRead found;
    const Journal& journal;
    std::string note;
  } cases[] = {
      {"none", none, commit, ""},
      {"a commit's", read, commit, "quillcount.journal: a swap of the user base" + cut},
      {"a --restore's", read, restore, "quillcount.journal: a --restore" + cut},
      {"one that cannot be read", failed, commit, stops},
      {"one that is no journal", unreadable, commit, stops},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PendingSwapNote(c.found, c.journal), c.note);
  }
}

}  // namespace
}  // namespace qc
