// RATIO.LOG: deletions and every kept user's final level and ratio.
#ifndef QUILLCOUNT_REPORT_RATIO_LOG_H_
#define QUILLCOUNT_REPORT_RATIO_LOG_H_

#include <cstdint>
#include <string>

#include "assess/assess.h"
#include "platform/file.h"
#include "report/format.h"
#include "report/names.h"

namespace qc {

// Written in the current directory, opened in text mode.
constexpr char kRatioLogName[] = "RATIO.LOG";
// What a run that cannot open it says.
constexpr char kRatioLogOpenFailure[] = "\nUnable to open RATIO.LOG";

// The header line, first in the log.
void WriteRatioLogHeader(File& log);
void LogDeletions(File& log, const ShownName& name, const UserVerdict& verdict);
// `ratio` made by RatioText.
void LogUserResult(File& log, const ShownName& name, int16_t securityLevel, const FieldText& ratio);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_RATIO_LOG_H_
