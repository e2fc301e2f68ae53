// Standard output as lines: the program writes it with CR LF line ends.
#ifndef QUILLCOUNT_TESTS_SUPPORT_LINES_H_
#define QUILLCOUNT_TESTS_SUPPORT_LINES_H_

#include <string>
#include <vector>

namespace qc {
namespace test {

// The lines of `text`, each without its CR LF; text after the last CR LF
// fails the test.
std::vector<std::string> CrLfLines(const std::string& text);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_LINES_H_
