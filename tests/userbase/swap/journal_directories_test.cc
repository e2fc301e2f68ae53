// The journal of a keeping night: the steps that make and remove a
// directory, a directory renamed with the names in it, a directory known by
// its name alone; their text goes round, and steps that do not fit the
// names are refused.
#include <string>

#include <gtest/gtest.h>

#include "userbase/pairs.h"
#include "userbase/swap/journal.h"

namespace qc {
namespace {

Journal WithDirectorySteps() {
  Journal journal;
  for (int p = 0; p < kPairCount; ++p) {
    journal.live[p] = kUserBasePairs[p].live;
    journal.backup[p] = kUserBasePairs[p].backup;
  }
  NameState file;
  file.exists = true;
  file.inode = 12;
  file.size = 158;
  NameState dir;
  dir.exists = dir.directory = true;
  journal.names = {{"USERS.BBS", false, file},
                   {"MAINT.TMP", false, NameState()},
                   {"QCKEPT", false, dir},
                   {"QCKEPT/G.qc-new", false, NameState()},
                   {"QCKEPT/G.qc-new/MAINT.TMP", false, NameState()},
                   {"QCKEPT/G", false, NameState()},
                   {"QCKEPT/G/MAINT.TMP", false, NameState()}};
  journal.steps = {{StepKind::kCheck, 0, "USERS.BBS", ""},
                   {StepKind::kRename, 0, "USERS.BBS", "MAINT.TMP"},
                   {StepKind::kSync, -1, ".", ""},
                   {StepKind::kMkdir, -1, "QCKEPT/G.qc-new", ""},
                   {StepKind::kRename, -1, "MAINT.TMP", "QCKEPT/G.qc-new/MAINT.TMP"},
                   {StepKind::kRename, -1, "QCKEPT/G.qc-new", "QCKEPT/G"},
                   {StepKind::kUnlink, -1, "QCKEPT/G/MAINT.TMP", ""},
                   {StepKind::kRmdir, -1, "QCKEPT/G", ""}};
  journal.commitPoint = 2;
  return journal;
}

TEST(JournalDirectories, TheirStepsAndADirectorysNameGoRound) {
  const std::string text = FormatJournal(WithDirectorySteps());
  for (const char* line : {"\nname QCKEPT dir\n", "\nstep mkdir - QCKEPT/G.qc-new\n",
                           "\nstep rename - QCKEPT/G.qc-new QCKEPT/G\n", "\nstep rmdir - QCKEPT/G\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  Journal parsed;
  JournalFault why;
  ASSERT_TRUE(ParseJournal(text, parsed, why)) << static_cast<int>(why.defect) << " " << why.detail << "\n" << text;
  EXPECT_EQ(FormatJournal(parsed), text);
  EXPECT_TRUE(parsed.names[2].start.directory);
  EXPECT_EQ(parsed.steps[3].kind, StepKind::kMkdir);
  EXPECT_EQ(parsed.steps[7].kind, StepKind::kRmdir);
}

TEST(JournalDirectories, StepsThatDoNotFitTheNamesAreRefused) {
  Journal madeOver = WithDirectorySteps();  // a directory made where a name is
  madeOver.names[3].start.exists = madeOver.names[3].start.directory = true;
  Journal removedNothing = WithDirectorySteps();  // a directory removed before it is there
  removedNothing.steps.insert(removedNothing.steps.begin() + 3, {StepKind::kRmdir, -1, "QCKEPT/G", ""});
  Journal leftBehind = WithDirectorySteps();  // a name looked for where its directory was
  leftBehind.steps[6].from = "QCKEPT/G.qc-new/MAINT.TMP";
  Journal unlisted = WithDirectorySteps();  // a directory the journal does not list
  unlisted.steps[3].from = "QCKEPT/H.qc-new";
  const struct {
    const char* what;
    Journal journal;
    JournalDefect defect;
  } cases[] = {
      {"made where a name is", madeOver, JournalDefect::kRenameOver},
      {"removed before it is there", removedNothing, JournalDefect::kNothingUnder},
      {"a name left where its directory was", leftBehind, JournalDefect::kNothingUnder},
      {"not listed", unlisted, JournalDefect::kUnlistedName},
  };
  for (const auto& c : cases) {
    Journal parsed;
    JournalFault why;
    EXPECT_FALSE(ParseJournal(FormatJournal(c.journal), parsed, why)) << c.what;
    EXPECT_EQ(why.defect, c.defect) << c.what;
  }
}

}  // namespace
}  // namespace qc
