/*
 * Makes the sample BBS with the generator program and, where asked, takes it through one real run
 * of the binary.
 */
#include "support/sample_bbs.h"

#include <gtest/gtest.h>

#include "support/dir_state.h"

namespace qc {
namespace test {

const std::vector<std::string> kSampleRules = {"Ram3",   "Llow10", "Lnor20", "Lvip50",
                                               "FnorD4", "FlowC5", "Del30",  "Kil5"};

void MakeSample(const BbsDir& dir) {
  RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
}

void CopyFiles(const BbsDir& from, const BbsDir& to) {
  for (const std::string& name : from.List()) to.Write(name, from.Read(name));
}

void MakeSampleAfterARun(const BbsDir& dir) {
  // A fatal failure in a helper ends only that helper; this ends the caller too.
  ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
  RunResult first = RunBinary(dir, With(kSampleRules, {"Log"}));
  ASSERT_EQ(first.status, 0) << first.out;
  for (const char* name : {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK", "quills.asc",
                           "quills.ans", "RATIO.LOG", "CONFIG.RA"}) {
    ASSERT_TRUE(dir.Exists(name)) << name;
  }
  // Comes last, since the run has just written files with new times.
  AgeFiles(dir.path());
}

}  // namespace test
}  // namespace qc
