// The coloured console line of each kept user who is not untouchable.
#ifndef QUILLCOUNT_REPORT_CONSOLE_LINE_H_
#define QUILLCOUNT_REPORT_CONSOLE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/format.h"
#include "report/names.h"

namespace qc {

// Width of a console line's name column; a longer name is shown whole.
constexpr size_t kConsoleNameWidth = 30;

// "\n\r  > User : %-30s - Niveau : %5d - Ratio : %7.2f", in code page 437
// (as the console channel is given it, before it is shown as UTF-8).
std::string UserLineText(const std::string& name, int16_t levelBefore, float ratio);

// Advances userLineColour (3 cyan, 2 green, alternating; 0 at the start of
// the run gives 3), sets it as the console colour and writes the line, its
// `ratio` made by RatioText.
void ShowUserLine(int16_t& userLineColour, const ShownName& name, int16_t levelBefore,
                  const FieldText& ratio);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_CONSOLE_LINE_H_
