// Writes a small, realistic sample BBS into a directory: USERS.BBS,
// LASTREAD.BBS, USERSXI.BBS and a CONFIG.RA whose text path is empty, so
// that the bulletins land beside the user base. Dates of last calls are
// made relative to the day it runs. DIR and its missing parents are
// created, as mkdir -p would.
//
//   make-sample-bbs DIR
//   make-sample-bbs --help
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_args.h"
#include "userbase/config.h"
#include "userbase/file_names.h"
#include "userbase/records.h"

namespace {

struct SampleUser {
  const char* name;
  int daysSinceCall;
  int16_t level;
  int16_t calls;
  int16_t messages;
  uint8_t attribute;
  uint8_t flagsA;
  uint8_t flagsD;
};

// \x80-\xFF are code page 437 letters (\x82 is e acute, \x94 o umlaut ...).
// Day numbers count a month as 30.56 days, so a difference can be off from
// the calendar by up to two days: idle users stay clear of the Del30 line.
const SampleUser kUsers[] = {
    {"Sysop", 0, 100, 812, 640, 0x00, 0x01, 0x00},                        // A1: untouchable
    {"Marta Lindqvist", 1, 20, 96, 41, 0x00, 0x00, 0x08},                 // steady poster
    {"Jean-Fran\x87ois B\x82langer", 2, 20, 57, 12, 0x00, 0x00, 0x08},     // ratio 4.75
    {"Bj\x94rn \x8Fkesson", 3, 25, 30, 5, 0x00, 0x00, 0x00},               // ratio 6.0
    {"Lurking Larry", 4, 20, 140, 0, 0x00, 0x00, 0x08},                   // no message
    {"Ada Quickpost", 0, 20, 11, 11, 0x00, 0x00, 0x00},                   // ratio 1: vip
    {"Hans M\x81ller", 6, 20, 27, 9, 0x00, 0x00, 0x00},                    // ratio 3.0
    {"Old Timer Who Never Comes Back", 75, 20, 210, 30, 0x00, 0x00, 0x00},  // idle: deleted
    {"Snowbird on Holiday", 90, 30, 300, 150, 0x10, 0x00, 0x08},          // idle but exempt
    {"New Caller", 0, 5, 2, 0, 0x00, 0x00, 0x00},                         // at the kill level
    {"Twit", 12, 1, 40, 1, 0x00, 0x00, 0x00},                             // below the kill level
    {"Maximilian Alexander von Schwerin", 8, 20, 88, 10, 0x00, 0x00, 0x00},
    {"Chris O'Donnell", 5, 20, 64, 32, 0x00, 0x00, 0x08},                 // ratio 2.0
    {"Jos\x82 Pe\xA4" "a", 9, 20, 46, 5, 0x00, 0x00, 0x00},                 // ratio 9.2
    {"Read Only Rita", 14, 15, 500, 2, 0x00, 0x00, 0x00},                 // ratio 250
    {"Zo\x89 Fran\x87oise Dup\x93nt-Lef\x8Avre Xavier", 7, 20, 19, 6, 0x00, 0x00, 0x00},  // 35 chars
    {"Pat Regular", 10, 10, 33, 10, 0x00, 0x00, 0x00},                    // ratio 3.3
    {"Quiet Quentin", 20, 20, 12, 0, 0x00, 0x00, 0x00},                   // no message
    {"Co-Sysop", 1, 90, 420, 380, 0x00, 0x01, 0x08},                      // A1: untouchable
    {"Gerda Nilsson", 25, 20, 22, 3, 0x00, 0x00, 0x00},                   // 25 days: kept
    {"Tomasz W\xA2jcik", 36, 20, 15, 4, 0x00, 0x00, 0x00},                 // 36 days: deleted
};

uint32_t g_seed = 0x5EED;

uint8_t NextByte() {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 17;
  g_seed ^= g_seed << 5;
  return static_cast<uint8_t>(g_seed >> 24);
}

void Fill(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = NextByte();
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int refused = qc::tools::CheckToolArgs(argc, argv, 1, "usage: make-sample-bbs DIR");
  if (refused >= 0) return refused;
  if (!qc::tools::MakeDirectories("make-sample-bbs", argv[1])) return 1;
  std::string dir = std::string(argv[1]) + "/";
  std::vector<uint8_t> users, lastRead, usersExt;
  for (const SampleUser& sample : kUsers) {
    qc::UserRecord user;
    Fill(user.bytes, sizeof user.bytes);
    qc::SetName(user, sample.name);
    qc::SetLastDate(user, qc::LastDateDaysAgo(time(nullptr), sample.daysSinceCall));
    qc::SetAttribute(user, sample.attribute);
    const uint8_t flags[4] = {sample.flagsA, 0, 0, sample.flagsD};
    memcpy(qc::Flags(user), flags, sizeof flags);
    qc::SetMessagesPosted(user, sample.messages);
    qc::SetSecurityLevel(user, sample.level);
    qc::SetCallCount(user, sample.calls);
    users.insert(users.end(), user.bytes, user.bytes + sizeof user.bytes);

    uint8_t record[qc::kLastReadRecordSize];
    Fill(record, qc::kLastReadRecordSize);
    lastRead.insert(lastRead.end(), record, record + qc::kLastReadRecordSize);
    Fill(record, qc::kUserExtRecordSize);
    usersExt.insert(usersExt.end(), record, record + qc::kUserExtRecordSize);
  }
  std::vector<uint8_t> config(2048);
  for (uint8_t& byte : config) byte = NextByte();
  qc::SetTextPath(config.data(), config.size(), "");  // bulletins in the BBS directory

  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } files[] = {{qc::kUsersName, users},
               {qc::kLastReadName, lastRead},
               {qc::kUsersExtName, usersExt},
               {qc::kConfigName, config}};
  for (const auto& file : files) {
    if (!WriteAll(dir + file.name, file.bytes)) {
      perror(("make-sample-bbs: " + dir + file.name).c_str());
      return 1;
    }
  }
  printf("sample BBS with %zu users written to %s\n", sizeof kUsers / sizeof kUsers[0], argv[1]);
  return 0;
}
