#include "report/ratio_log.h"

#include <cstring>

#include "report/format.h"

namespace qc {

namespace {

constexpr size_t kLineRoom = 128;
constexpr size_t kLongestNameOnTheStack = 200;

// An entry: "\n%-26s", then what `fill` writes at the pointer it is given
// (at most 100 bytes; it gives the end), written to the log.
template <typename Fill>
void WriteEntry(File& log, const std::string& name, Fill fill) {
  const size_t length = strlen(name.c_str());
  char stack[kLongestNameOnTheStack + kLineRoom];
  std::string heap;
  char* line = stack;
  if (length > kLongestNameOnTheStack) {
    heap.resize(length + kLineRoom);
    line = &heap[0];
  }
  char* to = line;
  *to++ = '\n';
  to = PutLeft(to, name.c_str(), length, 26);
  to = fill(to);
  WriteBytes(log, line, static_cast<size_t>(to - line));
}

char* PutText(char* to, const char* text) { return PutLeft(to, text, strlen(text), 0); }

}  // namespace

void WriteRatioLogHeader(File& log) { WriteText(log, "\n\t\t=-=-=-= QUILLCOUNT =-=-=\n"); }

void LogDeletions(File& log, const std::string& name, const UserVerdict& verdict) {
  if (verdict.deletedForLevel) {
    WriteEntry(log, name, [](char* to) { return PutText(to, " > Security Level too low - Deleted"); });
  }
  if (verdict.deletedForIdle) {
    WriteEntry(log, name,
               [](char* to) { return PutText(to, " > Too many days since last call - Deleted"); });
  }
}

void LogUserResult(File& log, const std::string& name, int16_t securityLevel, float ratio) {
  // "\n%-26s - Level: %5d - Ratio : %7.2f"
  WriteEntry(log, name, [securityLevel, ratio](char* to) {
    to = PutText(to, " - Level: ");
    to = PutInt(to, securityLevel, 5);
    to = PutText(to, " - Ratio : ");
    return PutFixed2(to, ratio, 7);
  });
}

}  // namespace qc
