#ifndef QUILLCOUNT_RUN_USAGE_H_
#define QUILLCOUNT_RUN_USAGE_H_

#include <string>

namespace qc {

// The usage text, line feeds as \n.
extern const char* const kUsageText;

// Clears the screen and writes the usage text on standard output. The caller
// ends the run with status 0.
void ShowUsage();

}  // namespace qc

#endif  // QUILLCOUNT_RUN_USAGE_H_
