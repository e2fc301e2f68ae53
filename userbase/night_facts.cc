#include "userbase/night_facts.h"

#include <cinttypes>
#include <cstdio>

namespace qc {
namespace {

// The values begin in this column.
constexpr size_t kValueColumn = 13;

// Nine digits of nanoseconds: the text reads back to the same number.
std::string Line(const char* name, const ReadFile& file) {
  char line[160];
  snprintf(line, sizeof line, "%s: %ld records, %" PRId64 " bytes, modified %" PRId64 ".%09" PRId64 "\n",
           name, file.records, file.size, file.mtimeSec, file.mtimeNsec);
  return line;
}

// Where a line is looked for: a user may call itself anything, and a line
// of the list of deleted users begins with the name. The head comes before
// the list and the counts after it.
enum class Place { kFirst, kLast };

// What follows `start` on the first (or last) line of `text` that begins
// with it.
bool FindLine(const std::string& text, const std::string& start, Place place, std::string& rest) {
  size_t found = std::string::npos;
  for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size()) {
    if (at != 0 && text[at - 1] != '\n') continue;
    found = at;
    if (place == Place::kFirst) break;
  }
  if (found == std::string::npos) return false;
  const size_t end = text.find('\n', found);
  if (end == std::string::npos) return false;
  rest = text.substr(found + start.size(), end - found - start.size());
  return true;
}

bool FieldValue(const std::string& text, const char* label, Place place, std::string& value) {
  const std::string field = RecordField(label, std::string());
  return FindLine(text, field.substr(0, field.size() - 1), place, value);
}

// The nanoseconds are nine digits, as written: a line cut short is no
// other time.
bool ParseFileLine(const std::string& line, ReadFile& file) {
  long records = 0;
  int64_t size = 0, sec = 0, nsec = 0;
  int point = 0, used = 0;
  if (sscanf(line.c_str(), "%ld records, %" SCNd64 " bytes, modified %" SCNd64 "%n.%9" SCNd64 "%n",
             &records, &size, &sec, &point, &nsec, &used) != 4 ||
      static_cast<size_t>(used) != line.size() || used - point != 10 || records < 0 || size < 0 ||
      nsec < 0 || line[static_cast<size_t>(point) + 1] == '-' || line[static_cast<size_t>(point) + 1] == '+') {
    return false;
  }
  file.records = records;
  file.size = size;
  file.mtimeSec = sec;
  file.mtimeNsec = nsec;
  return true;
}

// "6 users", "1 user", perhaps followed by ": ..." (the deleted count).
bool ParseUsers(const std::string& value, long& count) {
  long parsed = 0;
  int used = 0;
  if (sscanf(value.c_str(), "%ld user%n", &parsed, &used) != 1 || used == 0 || parsed < 0) return false;
  std::string rest = value.substr(static_cast<size_t>(used));
  if (!rest.empty() && rest[0] == 's') rest.erase(0, 1);
  if (!rest.empty() && rest[0] != ':') return false;
  count = parsed;
  return true;
}

}  // namespace

std::string RecordField(const char* label, const std::string& value) {
  std::string line = std::string(label) + ":";
  line.append(line.size() < kValueColumn ? kValueColumn - line.size() : 1, ' ');
  return line + value + "\n";
}

std::string UsersText(long count) { return std::to_string(count) + (count == 1 ? " user" : " users"); }

UserBaseRead UserBaseReadFrom(const FileStamp (&read)[kPairCount]) {
  UserBaseRead facts;
  for (int p = 0; p < kPairCount; ++p) {
    facts.of[p].records = WholeRecords(kUserBasePairs[p], read[p].size);
    facts.of[p].size = read[p].size;
    facts.of[p].mtimeSec = read[p].mtimeSec;
    facts.of[p].mtimeNsec = read[p].mtimeNsec;
  }
  return facts;
}

std::string UserBaseLines(const UserBaseRead& read) {
  std::string lines;
  for (int p = 0; p < kPairCount; ++p) lines += Line(kUserBasePairs[p].live, read.of[p]);
  return lines;
}

bool ParseNightFacts(const std::string& record, NightFacts& facts) {
  const std::string heading = std::string(kNightRecordHeading) + "\n";
  if (record.compare(0, heading.size(), heading) != 0) return false;
  NightFacts parsed;
  std::string read, deleted;
  if (!FieldValue(record, kNightLabel, Place::kFirst, parsed.night) || parsed.night.empty() ||
      !FieldValue(record, kReadLabel, Place::kLast, read) || !ParseUsers(read, parsed.usersRead) ||
      !FieldValue(record, kDeletedLabel, Place::kLast, deleted) ||
      !ParseUsers(deleted, parsed.deleted)) {
    return false;
  }
  for (int p = 0; p < kPairCount; ++p) {
    std::string line;
    if (!FindLine(record, std::string(kUserBasePairs[p].live) + ": ", Place::kFirst, line) ||
        !ParseFileLine(line, parsed.read.of[p])) {
      return false;
    }
  }
  facts = parsed;
  return true;
}

bool AsRead(const ReadFile& read, const FileStamp& now) {
  return now.size == read.size && now.mtimeSec == read.mtimeSec && now.mtimeNsec == read.mtimeNsec;
}

}  // namespace qc
