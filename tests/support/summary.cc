/*
 * Turns the captured console text of a run into fields that tests can compare. ParseSummary finds
 * the last summary block, splits it with ConsoleLines and sorts each line by its shape, while
 * ParseOutcome reads the final line of the console. ParseSummary raises a gtest failure itself for
 * a line it cannot place; ParseOutcome reports through its result alone, so its caller must check
 * found.
 */
#include "support/summary.h"

#include <iterator>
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
  // What follows the last line feed counts as a line even when empty: "a\r\nb\n" gives "a", "b"
  // and "", and an empty console gives one empty line.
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
  // A blank line, then the kind of run and when it started, at column 0.
  static const std::regex kStart(
      "\n\n(Summary of the run|Dry run) started "
      "([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})");
  // The added line feed shifts every position by one, which the - 1 below takes back: in "\nDry
  // run started ..." the kind begins at 2 in text and at 1 in console.
  const std::string text = "\n" + console;  // a block at the very start
  auto begin = std::sregex_iterator(text.begin(), text.end(), kStart);
  std::string kind;
  // Each match overwrites the one before, so the last block in the console wins.
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    summary.found = true;
    summary.start = static_cast<size_t>(it->position(1)) - 1;
    kind = (*it)[1];
    summary.when = (*it)[2];
  }
  if (!summary.found) return summary;
  const std::string block = console.substr(summary.start);
  // This has to look at the raw block, since ConsoleLines drops carriage returns.
  EXPECT_EQ(block.find('\r'), std::string::npos) << "a carriage return in the summary";
  std::vector<std::string> lines = ConsoleLines(block);
  size_t at = 0;
  // The 9 is the length of " started ". For "Dry run started 2026-12-20 04:30:01" the cut is at 7
  // + 9 + 19 = 35, and whatever follows the time is joined to the kind.
  summary.head = kind + lines[at++].substr(kind.size() + 9 + summary.when.size());
  static const std::regex kCount("  ([a-z][a-z ]*[a-z]) +([0-9]+)");
  static const std::regex kLabelled("  (settings|modes|passed over|bulletins|swap) +(.*)");
  static const std::regex kOutcome("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} quillcount: .*");
  for (; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (std::regex_match(line, kOutcome)) break;
    if (line.empty()) {
      // The line feed that ends the block leaves one empty last element, the one place where an
      // empty line is accepted.
      EXPECT_EQ(at + 1, lines.size()) << "a blank line inside the summary";
      continue;
    }
    std::smatch match;
    // Labelled lines are tried before counts because a value of digits alone fits both patterns: "
    // swap  3" would otherwise end up in counts.
    if (std::regex_match(line, match, kLabelled)) {
      const std::string label = match[1];
      const std::string value = match[2];
      if (label == "settings") summary.settings = value;
      if (label == "modes") summary.modes = value;
      if (label == "passed over") summary.passedOver = value;
      if (label == "swap") summary.swap = value;
      if (label == "bulletins") summary.bulletins = value;
    } else if (summary.after.empty() && std::regex_match(line, match, kCount)) {
      // Counts are taken until the first free line is stored in after; from then on a line shaped
      // like a count is kept as text too.
      summary.counts[match[1]] = std::stol(match[2]);
    } else if (StartsWith(line, "  ")) {
      summary.after.push_back(line.substr(2));
    } else {
      ADD_FAILURE() << "summary line not understood: " << line;
    }
  }
  return summary;
}

OutcomeSeen ParseOutcome(const std::string& console) {
  OutcomeSeen seen;
  static const std::regex kLine(
      "([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}) quillcount: (.*) \\(status "
      "([0-9]+)\\)");
  static const std::regex kAny("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} quillcount: ");
  // The pattern consumes the line feed before an outcome line, not the one behind it, so two such
  // lines in a row are both counted. The count is set even when found stays false.
  seen.count = static_cast<size_t>(
      std::distance(std::sregex_iterator(console.begin(), console.end(), kAny), std::sregex_iterator()));
  if (console.empty() || console.back() != '\n') return seen;
  // The search starts before the closing line feed: in "a\nb\n" it starts at 2 and finds the one
  // at 1, so last is "b".
  const size_t begin = console.rfind('\n', console.size() - 2);
  const std::string last =
      console.substr(begin == std::string::npos ? 0 : begin + 1,
                     console.size() - 1 - (begin == std::string::npos ? 0 : begin + 1));
  std::smatch match;
  if (!std::regex_match(last, match, kLine)) return seen;
  seen.found = true;
  seen.when = match[1];
  seen.text = match[2];
  seen.status = std::stoi(match[3]);
  return seen;
}

}  // namespace test
}  // namespace qc
