#include "report/set_aside_record.h"

#include "report/night_record.h"

namespace qc {
namespace {

// The line the quote follows; the head above it is this program's own
// words (a restore deletes nobody, so no user's name stands above it).
constexpr char kQuoteHeading[] = "The record kept here before:\n";
// A quoted line; an empty one is the bar alone; a last line with no line
// end after it is marked so.
constexpr char kQuoted[] = "| ";
constexpr char kQuotedEmpty[] = "|";
constexpr char kQuotedUnended[] = "|~ ";

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

std::string Quote(const std::string& record) {
  std::string text;
  size_t at = 0;
  while (at < record.size()) {
    const size_t end = record.find('\n', at);
    if (end == std::string::npos) {
      text += kQuotedUnended + record.substr(at) + "\n";
      break;
    }
    text += end == at ? std::string(kQuotedEmpty) : kQuoted + record.substr(at, end - at);
    text += "\n";
    at = end + 1;
  }
  return text;
}

}  // namespace

std::string SetAsideRecord(const std::string& when, const std::string& name, const UserBaseRead& read,
                           long users, const std::string& before) {
  NightHead head;
  head.when = when;
  head.settings = "--restore=" + name;
  head.passedOver = "none";
  head.read = read;
  RunCounts counts;
  counts.usersRead = users;
  return NightRecordHead(head) + NightRecordTail(counts) + "\nThis generation was live until --restore=" +
         name + " put the one kept here live\nin its place. " + "A second --restore=" + name +
         " puts both back, and this record\nthe one quoted below.\n\n" + kQuoteHeading + Quote(before);
}

bool QuotedRecord(const std::string& record, std::string& before) {
  const size_t found = record.find(std::string("\n") + kQuoteHeading);
  if (found == std::string::npos) return false;
  std::string quoted;
  size_t at = found + 1 + sizeof kQuoteHeading - 1;
  bool unended = false;
  while (at < record.size()) {
    const size_t end = record.find('\n', at);
    if (end == std::string::npos || unended) return false;
    const std::string line = record.substr(at, end - at);
    if (line == kQuotedEmpty) {
      quoted += "\n";
    } else if (StartsWith(line, kQuotedUnended)) {
      quoted += line.substr(sizeof kQuotedUnended - 1);
      unended = true;
    } else if (StartsWith(line, kQuoted)) {
      quoted += line.substr(sizeof kQuoted - 1) + "\n";
    } else {
      return false;
    }
    at = end + 1;
  }
  before = quoted;
  return true;
}

}  // namespace qc
