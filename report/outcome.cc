#include "report/outcome.h"

#include "platform/process.h"
#include "platform/screen.h"
#include "report/console.h"

namespace qc {

std::string OutcomeLine(const std::string& when, const std::string& text, int status) {
  return when + " quillcount: " + text + " (status " + std::to_string(status) + ")\n";
}

void ShowOutcomeLine(const std::string& text, int status) {
  ConsoleNormalColours();
  ConsoleWrite((ScreenAtLineStart() ? "" : "\n") + OutcomeLine(LocalTimestamp(), text, status));
}

}  // namespace qc
