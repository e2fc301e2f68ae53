// The sum of a file's bytes: the same however the bytes are cut into
// writes, another for a file changed in any one byte, and the one a staged
// file finished by the run gives, text mode included, is the sum of the
// bytes on the disk.
#include "platform/content_sum.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/guards.h"
#include "userbase/staged_file.h"

namespace qc {
namespace test {
namespace {

uint64_t SumOf(const std::string& bytes) {
  ContentSum sum;
  sum.Add(bytes.data(), bytes.size());
  return sum.Value();
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(ContentSum, TheSameHoweverTheBytesAreCut) {
  const std::string bytes = Bytes(1000);
  const uint64_t whole = SumOf(bytes);
  for (size_t piece : {1u, 3u, 31u, 32u, 33u, 100u, 999u}) {
    ContentSum sum;
    for (size_t at = 0; at < bytes.size(); at += piece) sum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(sum.Value(), whole) << "pieces of " << piece;
  }
}

TEST(ContentSum, AnotherForEveryByteChangedAndForTwoRecordsExchanged) {
  const std::string bytes = Bytes(158 * 4 + 7);
  const uint64_t whole = SumOf(bytes);
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit : {0, 7}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      ASSERT_NE(SumOf(changed), whole) << "byte " << at << " bit " << bit;
    }
  }
  // The same bytes in another order, one shorter, one longer, all zero.
  const std::string exchanged = bytes.substr(158, 158) + bytes.substr(0, 158) + bytes.substr(316);
  EXPECT_NE(SumOf(exchanged), whole);
  EXPECT_NE(SumOf(bytes.substr(0, bytes.size() - 1)), whole);
  EXPECT_NE(SumOf(bytes + '\0'), whole);
  EXPECT_NE(SumOf(std::string(64, '\0')), SumOf(std::string(96, '\0')));
}

// Both loops over whole stripes, the plain one and the vector one (where
// the processor has it), give the sums a word at a time gives: odd and even
// counts, halves of a whole number of turns of the loop and not, a whole
// write buffer.
TEST(ContentSum, ThePlainAndTheVectorLoopsGiveTheSumsWordByWord) {
  const std::string bytes = Bytes(32 * 2049);
  for (size_t stripes : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 31u, 32u, 33u, 34u, 103u, 2048u, 2049u}) {
    LaneSums expected;
    expected.sums[1] = 7;  // sums already made go on
    expected.sumsOfSums[2] = 9;
    LaneSums plain = expected, vector = expected;
    for (size_t s = 0; s < stripes; ++s) {
      for (int lane = 0; lane < 4; ++lane) {
        uint64_t word = 0;
        memcpy(&word, bytes.data() + 32 * s + 8 * lane, 8);
        expected.sums[lane] += word;
        expected.sumsOfSums[lane] += expected.sums[lane];
      }
    }
    SumStripesPlain(plain, reinterpret_cast<const unsigned char*>(bytes.data()), stripes);
    const bool hasVector = SumStripesVector(vector, reinterpret_cast<const unsigned char*>(bytes.data()), stripes);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(plain.sums[lane], expected.sums[lane]) << stripes << " stripes, lane " << lane;
      EXPECT_EQ(plain.sumsOfSums[lane], expected.sumsOfSums[lane]) << stripes << " stripes, lane " << lane;
      if (!hasVector) continue;
      EXPECT_EQ(vector.sums[lane], expected.sums[lane]) << stripes << " stripes, lane " << lane;
      EXPECT_EQ(vector.sumsOfSums[lane], expected.sumsOfSums[lane]) << stripes << " stripes, lane " << lane;
    }
  }
}

TEST(ContentSum, AStagedFileGivesTheSumOfTheBytesOnTheDisk) {
  BbsDir dir;
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  for (const FileMode mode : {FileMode::kWriteBinary, FileMode::kWriteText}) {
    StagedFile staged;
    ASSERT_TRUE(staged.Create(fs, mode == FileMode::kWriteText ? "quills.asc" : "USERS.BAK", mode).ok());
    File& file = staged.file();
    EXPECT_FALSE(staged.contentSum().known) << "not before it is finished";
    const std::string chunk = Bytes(70000) + "a line\n";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBytes(file, chunk.data(), chunk.size()).ok());
    ASSERT_TRUE(staged.Finish().ok());
    const std::string name = staged.HandOver();
    const std::string onDisk = dir.Read(name);
    ASSERT_GT(onDisk.size(), 3 * chunk.size() - 1);
    EXPECT_TRUE(staged.contentSum().known);
    EXPECT_EQ(staged.contentSum().value, SumOf(onDisk)) << name;
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
