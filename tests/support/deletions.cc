/*
 * Brings two accounts of one night, the log's and the record's, to the same form, sorted (name,
 * reason) pairs with padding removed, so that a test can compare them directly. Field picks single
 * values out of the record.
 */
#include "support/deletions.h"

#include <algorithm>
#include <cstring>

#include "support/summary.h"

namespace qc {
namespace test {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

Deletions DeletionsInTheLog(const std::string& log) {
  const std::pair<const char*, const char*> kinds[] = {
      {" > Security Level too low - Deleted", "level"},
      {" > Too many days since last call - Deleted", "idle"}};
  Deletions deletions;
  for (const std::string& line : ConsoleLines(log)) {
    for (const auto& kind : kinds) {
      const size_t at = line.rfind(kind.first);
      // The ending must close the line: a line with more text after it is no deletion.
      if (at != std::string::npos && at + strlen(kind.first) == line.size()) {
        deletions.push_back({Trimmed(line.substr(0, at)), kind.second});
      }
    }
  }
  std::sort(deletions.begin(), deletions.end());
  return deletions;
}

Deletions DeletionsInTheRecord(const std::string& record) {
  Deletions deletions;
  const size_t start = record.find("\nDeleted users:\n");
  if (start == std::string::npos) return deletions;
  // 16 is the length of the heading with both its newlines.
  for (const std::string& line : ConsoleLines(record.substr(start + 16))) {
    if (line.empty()) break;  // the counts follow
    if (line == "none") continue;
    // The name fills columns 0 to 34 and the reason starts at 37; a line of fewer than 37
    // characters makes substr throw.
    const std::string name = Trimmed(line.substr(0, 35));
    const std::string why = line.substr(37);
    if (why.find("killed at level ") != std::string::npos) deletions.push_back({name, "level"});
    if (why.find("idle ") != std::string::npos) deletions.push_back({name, "idle"});
  }
  std::sort(deletions.begin(), deletions.end());
  return deletions;
}

std::string Field(const std::string& record, const std::string& label) {
  const size_t at = record.find("\n" + label + ":");
  if (at == std::string::npos) return std::string();
  // The 2 steps over the newline and the colon; an empty value stops at the line's end and gives
  // "".
  const size_t from = record.find_first_not_of(' ', at + label.size() + 2);
  return record.substr(from, record.find('\n', from) - from);
}


}  // namespace test
}  // namespace qc
