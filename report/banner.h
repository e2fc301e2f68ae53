// The banner a run opens with and the text it closes with before the swap.
#ifndef QUILLCOUNT_REPORT_BANNER_H_
#define QUILLCOUNT_REPORT_BANNER_H_

namespace qc {

// Clears the console and shows the program's name, version and credit.
void ShowBanner();
// The thanks and the version line with its coloured mark.
void ShowClosingText();

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_BANNER_H_
