// Writes a large user base for the benchmark: USERS.BBS, LASTREAD.BBS,
// USERSXI.BBS and a CONFIG.RA with an empty text path (the bulletins land
// beside the user base). The same N always gives the same bytes, dates of
// last calls apart, which are relative to the day it runs.
//
//   make-bench-bbs DIR N
//
// DIR and its missing parents are created, as mkdir -p would.
//
// With the typical command line (Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5
// Del30 Kil5 Log) about a third of the users end up in the bulletins, about
// 6 % are deleted and 2 % are untouchable. Memory use does not grow with N:
// records are written through one fixed buffer per file.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "tools/tool_args.h"
#include "userbase/config.h"
#include "userbase/file_names.h"
#include "userbase/records.h"

namespace {

uint64_t g_state = 0x9E3779B97F4A7C15ull;

uint32_t Next() {
  // xorshift64*
  g_state ^= g_state >> 12;
  g_state ^= g_state << 25;
  g_state ^= g_state >> 27;
  return static_cast<uint32_t>((g_state * 0x2545F4914F6CDD1Dull) >> 32);
}

uint32_t Below(uint32_t n) { return Next() % n; }

void Fill(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i += 4) {
    uint32_t x = Next();
    for (size_t j = 0; j < 4 && i + j < count; ++j) bytes[i + j] = static_cast<uint8_t>(x >> (8 * j));
  }
}

const char* const kFirst[] = {"Marta", "Jean-Fran\x87ois", "Bj\x94rn", "Ada", "Hans", "Chris",
                              "Jos\x82", "Rita", "Zo\x89", "Pat", "Quentin", "Gerda", "Tomasz",
                              "Maximilian", "Larry", "Olu", "Sanna", "Yusuf", "Ines", "Kai"};
const char* const kLast[] = {"Lindqvist", "B\x82langer", "\x8F" "kesson", "Quickpost", "M\x81ller",
                             "O'Donnell", "Pe\xA4" "a", "Dup\x93nt-Lef\x8Avre", "Regular",
                             "Nilsson", "W\xA2jcik", "von Schwerin", "Okafor", "Virtanen",
                             "Demir", "Carvalho", "Nakamura", "Kowalczyk", "Abernathy-Smythe",
                             "Gro\xE1mann"};

struct Output {
  FILE* file = nullptr;
  bool Open(const std::string& path) {
    file = fopen(path.c_str(), "wb");
    if (file) setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file != nullptr;
  }
  bool Put(const void* bytes, size_t count) { return fwrite(bytes, 1, count, file) == count; }
  bool Close() { return fclose(file) == 0; }
};

}  // namespace

int main(int argc, char** argv) {
  const int refused = qc::tools::CheckToolArgs(argc, argv, 2, "usage: make-bench-bbs DIR N");
  if (refused >= 0) return refused;
  const std::string dir = std::string(argv[1]) + "/";
  char* end = nullptr;
  const long count = strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || count < 0) {
    fprintf(stderr, "make-bench-bbs: N must be a number of users\n");
    return 2;
  }
  if (!qc::tools::MakeDirectories("make-bench-bbs", argv[1])) return 1;

  // The dates of the last calls: one text per day, computed once.
  const time_t now = time(nullptr);
  std::string dates[400];
  for (int d = 0; d < 400; ++d) dates[d] = qc::LastDateDaysAgo(now, d);

  Output users, lastRead, usersExt, config;
  if (!users.Open(dir + qc::kUsersName) || !lastRead.Open(dir + qc::kLastReadName) ||
      !usersExt.Open(dir + qc::kUsersExtName) || !config.Open(dir + qc::kConfigName)) {
    perror(argv[1]);
    return 1;
  }
  bool ok = true;
  for (long i = 0; i < count && ok; ++i) {
    qc::UserRecord user;
    Fill(user.bytes, sizeof user.bytes);

    char name[64];
    const char* first = kFirst[Below(static_cast<uint32_t>(std::size(kFirst)))];
    const char* last = kLast[Below(static_cast<uint32_t>(std::size(kLast)))];
    int n = snprintf(name, sizeof name, "%s %s %ld", first, last, i);
    qc::SetName(user, std::string(name, n > 0 ? static_cast<size_t>(n) : 0));

    // Who the user is: the percentages below give the mix described above.
    const uint32_t kind = Below(100);
    int16_t level = static_cast<int16_t>(10 + Below(3) * 5);
    int days = static_cast<int>(Below(30));
    uint8_t flagsA = 0;
    int16_t calls = static_cast<int16_t>(1 + Below(400));
    int16_t messages;
    if (kind < 3) {
      level = static_cast<int16_t>(1 + Below(5));  // at or below Kil5: deleted
      messages = static_cast<int16_t>(Below(20));
    } else if (kind < 6) {
      days = static_cast<int>(35 + Below(365));  // idle past Del30: deleted
      messages = static_cast<int16_t>(Below(20));
    } else if (kind < 8) {
      flagsA = 0x01;  // A1: untouchable
      level = 100;
      messages = static_cast<int16_t>(1 + Below(400));
    } else if (kind < 20) {
      messages = 0;  // the "No Message" row
    } else if (kind < 42) {
      // ratio above 2: a bar
      messages = static_cast<int16_t>(1 + static_cast<uint32_t>(calls) / (3 + Below(40)));
      if (calls <= 2 * messages) calls = static_cast<int16_t>(messages * 3);
    } else {
      // no row
      messages = static_cast<int16_t>(static_cast<uint32_t>(calls / 2 + 1) +
                                      Below(static_cast<uint32_t>(calls)));
    }

    qc::SetLastDate(user, dates[days]);
    // One kept user in eight is exempt from the idle rule.
    qc::SetAttribute(user, (kind >= 6 && Below(8) == 0) ? qc::kExemptFromIdleMask : 0);
    uint8_t* flags = qc::Flags(user);
    flags[0] = flagsA;
    flags[1] = static_cast<uint8_t>(Next());
    flags[2] = static_cast<uint8_t>(Next());
    flags[3] = static_cast<uint8_t>(Next());
    qc::SetMessagesPosted(user, messages);
    qc::SetSecurityLevel(user, level);
    qc::SetCallCount(user, calls);
    ok = users.Put(user.bytes, sizeof user.bytes);

    uint8_t record[qc::kLastReadRecordSize];
    Fill(record, qc::kLastReadRecordSize);
    ok = ok && lastRead.Put(record, qc::kLastReadRecordSize);
    Fill(record, qc::kUserExtRecordSize);
    ok = ok && usersExt.Put(record, qc::kUserExtRecordSize);
  }
  uint8_t configBytes[2048];
  Fill(configBytes, sizeof configBytes);
  qc::SetTextPath(configBytes, sizeof configBytes, "");  // bulletins in the BBS directory
  ok = ok && config.Put(configBytes, sizeof configBytes);
  ok = users.Close() && ok;
  ok = lastRead.Close() && ok;
  ok = usersExt.Close() && ok;
  ok = config.Close() && ok;
  if (!ok) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
