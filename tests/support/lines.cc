/*
 * Cuts a text into lines for the tests to compare, without the line ends; the two splitters differ
 * in how they treat text after the last end.
 */
#include "support/lines.h"

#include <gtest/gtest.h>

namespace qc {
namespace test {

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // For "a\r\nb" start is 3 and the size 4: the check fails, yet {"a"} is still returned.
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

std::vector<std::string> LfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace test
}  // namespace qc
