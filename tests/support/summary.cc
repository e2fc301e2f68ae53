#include "support/summary.h"

#include <regex>

#include <gtest/gtest.h>

namespace qc {
namespace test {

std::vector<std::string> ConsoleLines(const std::string& console) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : console) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Summary ParseSummary(const std::string& console) {
  Summary summary;
  static const std::regex kStart("\n\r\n\r([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})  ");
  auto begin = std::sregex_iterator(console.begin(), console.end(), kStart);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    summary.found = true;
    summary.start = static_cast<size_t>(it->position(0));
    summary.when = (*it)[1];
  }
  if (!summary.found) return summary;
  std::vector<std::string> lines = ConsoleLines(console.substr(summary.start));
  // Two blank lines' worth of "\n\r" lead in; the block ends with one.
  size_t at = 0;
  while (at < lines.size() && lines[at].empty()) ++at;
  if (at == lines.size()) return summary;
  summary.head = lines[at++].substr(summary.when.size() + 2);
  static const std::regex kCount("  ([a-z][a-z ]*[a-z]) +([0-9]+)");
  static const std::regex kLabelled("  (settings|modes|passed over|swap) +(.*)");
  for (; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (line.empty()) {
      EXPECT_EQ(at + 1, lines.size()) << "a blank line inside the summary";
      continue;
    }
    std::smatch match;
    if (std::regex_match(line, match, kLabelled)) {
      const std::string label = match[1];
      const std::string value = match[2];
      if (label == "settings") summary.settings = value;
      if (label == "modes") summary.modes = value;
      if (label == "passed over") summary.passedOver = value;
      if (label == "swap") summary.swap = value;
    } else if (summary.after.empty() && std::regex_match(line, match, kCount)) {
      summary.counts[match[1]] = std::stol(match[2]);
    } else if (StartsWith(line, "  ")) {
      summary.after.push_back(line.substr(2));
    } else {
      ADD_FAILURE() << "summary line not understood: " << line;
    }
  }
  return summary;
}

}  // namespace test
}  // namespace qc
