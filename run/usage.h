// What the program says about itself: the usage text of the option words,
// the dash options under --help, the --version lines, and the refusal of a
// dash word it does not take.
#ifndef QUILLCOUNT_RUN_USAGE_H_
#define QUILLCOUNT_RUN_USAGE_H_

#include <string>

#include "run/options.h"

namespace qc {

// The usage text, line feeds as \n.
extern const char* const kUsageText;
// What --help shows after the usage text: one line per dash option.
extern const char* const kDashOptionHelp;
// The --version lines, LF line ends.
extern const char* const kVersionText;

// Clears the screen and writes the usage text on standard output. The caller
// ends the run with status 0.
void ShowUsage();
// The dash options, on standard output after the usage text.
void ShowDashOptionHelp();
// The --version lines on standard output, without CR LF translation.
void ShowVersion();

// Why the command line is refused, for a DashOptions whose badWord is set:
// which option a malformed value belongs to and what it takes, or, for a
// word that is no option of this program, the options it has.
std::string BadDashWordMessage(const DashOptions& dash);
// Why `restoreWord` (--restore or --restore=NAME, as given) is refused
// beside `word`, a word it does not take.
std::string RestoreRefusalMessage(const std::string& restoreWord, const std::string& word);
// Why --generations is refused beside `word`.
std::string GenerationsRefusalMessage(const std::string& word);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_USAGE_H_
