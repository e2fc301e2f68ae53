/*
 * Puts the opening and closing words on standard output, the clearing and the coloured mark on the
 * console; each channel flushes the other, which keeps them in order.
 */
#include "report/banner.h"

#include <string>

#include "platform/screen.h"
#include "report/console.h"
#include "report/credits.h"

namespace qc {

void ShowBanner() {
  ConsoleClear();
  StdoutWrite(std::string("\n\n\t\tQUILLCOUNT - Call/ Message Ratio Checker - vers.: ") +
              kShortVersion + "\n\t\t\t  " + kCredit + " - " + kReleaseDate + "  \n");
}

void ShowClosingText() {
  StdoutWrite(std::string(
                  "\n\n\t\t        Thanks for using QUILLER ...    \n\n\t\t Do not hesitate to send me "
                  "your comments\n\n\n\nQUILLER vers. ") +
              kFullVersion + " - " + kCredit + " ");
  // Foreground 15 on background 1: where colour is allowed, "\x1b[0;1;37;44m" goes out.
  ConsoleSetAttribute(0x1F);
  ConsoleWrite("\xC4\xC4\xC5\xC4\xC4");
  ConsoleSetAttribute(0x07);
  StdoutWrite("\n\n");
}

}  // namespace qc
