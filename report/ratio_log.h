// RATIO.LOG: deletions and every kept user's final level and ratio.
#ifndef QUILLCOUNT_REPORT_RATIO_LOG_H_
#define QUILLCOUNT_REPORT_RATIO_LOG_H_

#include <cstdint>
#include <string>

#include "assess/assess.h"
#include "platform/file.h"

namespace qc {

extern const char* const kRatioLogName;         // "RATIO.LOG"
extern const char* const kRatioLogOpenFailure;  // "\nUnable to open RATIO.LOG"

// Opens RATIO.LOG in the current directory and writes its header line.
// False when it cannot be opened; the caller shows kRatioLogOpenFailure.
Status OpenRatioLog(File& log);
void LogDeletions(File& log, const std::string& name, const UserVerdict& verdict);
void LogUserResult(File& log, const std::string& name, int16_t securityLevel, float ratio);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_RATIO_LOG_H_
