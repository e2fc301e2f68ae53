#ifndef QUILLCOUNT_REPORT_NAMES_H_
#define QUILLCOUNT_REPORT_NAMES_H_

#include <string>

namespace qc {

// A user name as it may be shown: every byte 0x01-0x1F and 0x7F becomes
// '?', so that a caller-chosen name cannot carry escape sequences or control
// codes into a bulletin, the log or the console. Bytes 0x80-0xFF stay.
std::string PrintableName(const std::string& name);
// The same, changing a name nobody else holds in place.
std::string PrintableName(std::string&& name);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_NAMES_H_
