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

// The sum is written into the journal and compared by recovery: a journal
// left by an earlier version must still match the bytes it was written
// for, so the sum of given bytes never changes (these values were made by the
// four-lane loop of an earlier version).
TEST(ContentSum, TheSumOfGivenBytesIsTheOneEarlierJournalsHold) {
  const struct {
    size_t size;
    uint64_t sum;
  } known[] = {{0, 0x3acd1a77f86dc8b7ull},     {1, 0x303df581180e6bd4ull},
               {31, 0x85a6f4bf67b62461ull},    {32, 0x19f28caa5c3fcaceull},
               {811, 0x6a29b967ee9207d3ull},   {65613, 0x3ba358f6b3c1698bull},
               {196608, 0x9bd8693c74f6f180ull}};
  for (const auto& k : known) EXPECT_EQ(SumOf(Bytes(k.size)), k.sum) << k.size << " bytes";
}

// Every loop over whole stripes, the plain one whatever the processor and
// each vector one where it can run, gives the sums a word at a time gives:
// odd and even counts, of stripes and of their pairs, halves of a whole
// number of turns of each loop and not, a whole write buffer; the stripes
// start at every offset within a word and a vector.
TEST(ContentSum, EveryStripeLoopGivesTheSumsWordByWord) {
  const std::string bytes = Bytes(32 * 2049 + 64);
  EXPECT_TRUE(CanSumStripes(StripeLoop::kPlain));
  EXPECT_TRUE(CanSumStripes(StripeLoopInUse()));
  const struct {
    StripeLoop how;
    const char* name;
  } loops[] = {{StripeLoop::kPlain, "plain"},
               {StripeLoop::kFourLanes, "four lanes (AVX2)"},
               {StripeLoop::kEightLanes, "eight lanes (AVX-512)"}};
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.name);
    if (!CanSumStripes(loop.how)) {
      EXPECT_NE(StripeLoopInUse(), loop.how) << "in use where it cannot run";
      continue;
    }
    for (size_t start : {0u, 1u, 8u, 31u, 32u, 33u}) {
      for (size_t stripes : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 31u, 32u, 33u, 34u, 63u, 64u, 65u,
                             66u, 103u, 2047u, 2048u, 2049u}) {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
        LaneSums expected;
        for (int lane = 0; lane < 4; ++lane) {  // sums already made go on
          expected.sums[lane] = 7u + static_cast<uint64_t>(lane);
          expected.sumsOfSums[lane] = 9u * static_cast<uint64_t>(lane);
        }
        LaneSums summed = expected;
        for (size_t s = 0; s < stripes; ++s) {
          for (int lane = 0; lane < 4; ++lane) {
            uint64_t word = 0;
            memcpy(&word, at + 32 * s + 8 * static_cast<size_t>(lane), 8);
            expected.sums[lane] += word;
            expected.sumsOfSums[lane] += expected.sums[lane];
          }
        }
        SumStripes(loop.how, summed, at, stripes);
        for (int lane = 0; lane < 4; ++lane) {
          ASSERT_EQ(summed.sums[lane], expected.sums[lane])
              << stripes << " stripes from " << start << ", lane " << lane;
          ASSERT_EQ(summed.sumsOfSums[lane], expected.sumsOfSums[lane])
              << stripes << " stripes from " << start << ", lane " << lane;
        }
      }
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
