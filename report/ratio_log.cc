#include "report/ratio_log.h"

#include <cstdio>

namespace qc {

const char* const kRatioLogName = "RATIO.LOG";
const char* const kRatioLogOpenFailure = "\nUnable to open RATIO.LOG";

namespace {

// One formatted line; the buffer holds a 35-character name with room to
// spare, and a longer result is formatted again at its full size.
template <typename... Args>
void WriteFormatted(File& log, const char* format, Args... args) {
  char buffer[160];
  int n = snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    WriteBytes(log, buffer, static_cast<size_t>(n));
    return;
  }
  std::string line(static_cast<size_t>(n) + 1, '\0');
  snprintf(&line[0], line.size(), format, args...);
  WriteBytes(log, line.data(), static_cast<size_t>(n));
}

}  // namespace

bool OpenRatioLog(File& log) {
  if (!OpenFile(log, kRatioLogName, FileMode::kWriteText)) return false;
  WriteText(log, "\n\t\t=-=-=-= QUILLCOUNT =-=-=\n");
  return true;
}

void LogDeletions(File& log, const std::string& name, const UserVerdict& verdict) {
  if (verdict.deletedForLevel) {
    WriteFormatted(log, "\n%-26s > Security Level too low - Deleted", name.c_str());
  }
  if (verdict.deletedForIdle) {
    WriteFormatted(log, "\n%-26s > Too many days since last call - Deleted", name.c_str());
  }
}

void LogUserResult(File& log, const std::string& name, int16_t securityLevel, float ratio) {
  WriteFormatted(log, "\n%-26s - Level: %5d - Ratio : %7.2f", name.c_str(),
                 static_cast<int>(securityLevel), static_cast<double>(ratio));
}

}  // namespace qc
