// The product's credit and version texts: the banner, the closing text,
// --version and the bulletins' footer all take them from here.
#ifndef QUILLCOUNT_REPORT_CREDITS_H_
#define QUILLCOUNT_REPORT_CREDITS_H_

namespace qc {

// Thirteen characters: the last box of the bulletins' footer has room for
// exactly as many.
constexpr char kCredit[] = "Free Software";
constexpr char kFullVersion[] = "2.0E";   // --version, the closing text, the footer
constexpr char kShortVersion[] = "2.0";   // the banner
constexpr char kReleaseDate[] = "March 1991";

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_CREDITS_H_
