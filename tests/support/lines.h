// Text as lines: standard output, which the program writes with CR LF line
// ends, and the files of the checkout (LF).
#ifndef QUILLCOUNT_TESTS_SUPPORT_LINES_H_
#define QUILLCOUNT_TESTS_SUPPORT_LINES_H_

#include <string>
#include <vector>

namespace qc {
namespace test {

// The lines of `text`, each without its CR LF; text after the last CR LF
// fails the test.
std::vector<std::string> CrLfLines(const std::string& text);
// The lines of `text`, each without its LF; text after the last LF is a
// line too.
std::vector<std::string> LfLines(const std::string& text);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_LINES_H_
