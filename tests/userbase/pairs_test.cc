// A generation of the user base by the sizes of its three files: the users
// they agree on, and whether they hold anything beyond whole records.
#include "userbase/pairs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qc {
namespace test {
namespace {

// Each size is split by its file's record size into a quotient and a remainder: 4 * 158 - 1 = 631
// bytes is 3 records and 157 bytes over, which then disagrees with the 4 records of the other two.
TEST(GenerationSizes, WholeOnlyWithTheSameUsersAndNoTrailingPart) {
  // USERS 158, LASTREAD 400, USERSXI 253 bytes a record.
  const struct {
    const char* what;
    off_t sizes[kPairCount];
    long records[kPairCount];
    off_t trailing[kPairCount];
    // Compares whole records only, so 19 bytes in each file still agree, at zero users.
    bool sameUsers;
    // Needs equal counts and no remainder in any file; three empty files meet both.
    bool whole;
  } cases[] = {
      {"no users", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, true, true},
      {"three users", {3 * 158, 3 * 400, 3 * 253}, {3, 3, 3}, {0, 0, 0}, true, true},
      {"a record fewer in LASTREAD", {3 * 158, 2 * 400, 3 * 253}, {3, 2, 3}, {0, 0, 0}, false, false},
      {"a record fewer in USERSXI", {3 * 158, 3 * 400, 2 * 253}, {3, 3, 2}, {0, 0, 0}, false, false},
      {"USERSXI ends in 10 bytes of a record", {3 * 158, 3 * 400, 3 * 253 + 10}, {3, 3, 3},
       {0, 0, 10}, true, false},
      {"USERS one byte short of a record", {4 * 158 - 1, 4 * 400, 4 * 253}, {3, 4, 4}, {157, 0, 0},
       false, false},
      {"less than a record in each", {19, 19, 19}, {0, 0, 0}, {19, 19, 19}, true, false},
  };
  for (const auto& c : cases) {
    const GenerationSizes generation = SizesOfGeneration(c.sizes);
    for (int p = 0; p < kPairCount; ++p) {
      EXPECT_EQ(generation.records[p], c.records[p]) << c.what << ", pair " << p;
      EXPECT_EQ(generation.trailing[p], c.trailing[p]) << c.what << ", pair " << p;
    }
    EXPECT_EQ(generation.SameUsers(), c.sameUsers) << c.what;
    EXPECT_EQ(generation.Whole(), c.whole) << c.what;
  }
}

// Starts from one record in each file, which is accepted, then breaks one condition at a time.
TEST(GenerationSizes, AWholeGenerationIsThreeRegularFilesPresent) {
  FileStamp files[kPairCount];
  const off_t sizes[kPairCount] = {158, 400, 253};
  for (int p = 0; p < kPairCount; ++p) {
    files[p].mode = S_IFREG | 0600;
    files[p].size = sizes[p];
  }
  const bool all[kPairCount] = {true, true, true};
  EXPECT_TRUE(IsWholeGeneration(files, all));
  // The stamp of the second file still describes a good one, so the flag alone causes the refusal.
  const bool oneMissing[kPairCount] = {true, false, true};
  EXPECT_FALSE(IsWholeGeneration(files, oneMissing));
  files[2].mode = S_IFLNK | 0777;
  EXPECT_FALSE(IsWholeGeneration(files, all)) << "a symbolic link";
  // Put back to a regular file so that the next refusal can come only from the size.
  files[2].mode = S_IFREG | 0600;
  // 401 bytes still count as one record, so the users agree and only the remainder of 1 refuses
  // it.
  files[1].size += 1;
  EXPECT_FALSE(IsWholeGeneration(files, all)) << "a trailing byte";
}

}  // namespace
}  // namespace test
}  // namespace qc
