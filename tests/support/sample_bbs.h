// The sample BBS of make-sample-bbs as the end-to-end tests of the dash
// options use it: its nightly rules, made fresh or after one real run.
#ifndef QUILLCOUNT_TESTS_SUPPORT_SAMPLE_BBS_H_
#define QUILLCOUNT_TESTS_SUPPORT_SAMPLE_BBS_H_

#include <string>
#include <vector>

#include "support/bbs_dir.h"

namespace qc {
namespace test {

// The rules the sample BBS is meant to be run with.
extern const std::vector<std::string> kSampleRules;

void MakeSample(const BbsDir& dir);
// Copies every file of `from` into `to`, bytes only.
void CopyFiles(const BbsDir& from, const BbsDir& to);
// A sample BBS after one real run: the .BAK files, the bulletins and
// RATIO.LOG exist too, all with old modification times.
void MakeSampleAfterARun(const BbsDir& dir);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_SAMPLE_BBS_H_
