#include "userbase/night_facts.h"

#include <cinttypes>
#include <cstdio>

namespace qc {
namespace {

// Nine digits of nanoseconds: the text reads back to the same number.
std::string Line(const char* name, const ReadFile& file) {
  char line[160];
  snprintf(line, sizeof line, "%s: %ld records, %" PRId64 " bytes, modified %" PRId64 ".%09" PRId64 "\n",
           name, file.records, file.size, file.mtimeSec, file.mtimeNsec);
  return line;
}

// The first line of `text` that begins with `name`: the user base lines come
// before any user's name.
bool FindLine(const std::string& text, const std::string& name, std::string& line) {
  const std::string start = name + ": ";
  size_t at = 0;
  while ((at = text.find(start, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) return false;
      line = text.substr(at + start.size(), end - at - start.size());
      return true;
    }
    at += start.size();
  }
  return false;
}

bool ParseLine(const std::string& line, ReadFile& file) {
  long records = 0;
  int64_t size = 0, sec = 0, nsec = 0;
  int used = 0;
  if (sscanf(line.c_str(), "%ld records, %" SCNd64 " bytes, modified %" SCNd64 ".%9" SCNd64 "%n",
             &records, &size, &sec, &nsec, &used) != 4 ||
      static_cast<size_t>(used) != line.size() || records < 0 || size < 0 || nsec < 0) {
    return false;
  }
  file.records = records;
  file.size = size;
  file.mtimeSec = sec;
  file.mtimeNsec = nsec;
  return true;
}

}  // namespace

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

bool ParseUserBaseRead(const std::string& record, UserBaseRead& read) {
  const std::string heading = std::string(kNightRecordHeading) + "\n";
  if (record.compare(0, heading.size(), heading) != 0) return false;
  UserBaseRead parsed;
  for (int p = 0; p < kPairCount; ++p) {
    std::string line;
    if (!FindLine(record, kUserBasePairs[p].live, line) || !ParseLine(line, parsed.of[p])) return false;
  }
  read = parsed;
  return true;
}

bool AsRead(const ReadFile& read, const FileStamp& now) {
  return now.size == read.size && now.mtimeSec == read.mtimeSec && now.mtimeNsec == read.mtimeNsec;
}

}  // namespace qc
