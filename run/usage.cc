/*
 * Holds the fixed texts of the usage, the dash options and the version, and builds the messages
 * that refuse a command line. The Show functions write to standard output at once, while the
 * Message functions only return a string and leave it to the caller to print it and end the run.
 * Nothing is kept between calls, but ShowUsage clears the screen, so ShowDashOptionHelp has to
 * come after it.
 */
#include "run/usage.h"

#include "platform/screen.h"
#include "report/console.h"
#include "report/credits.h"

namespace qc {

// Lines 13 and 14 end in a blank.
const char* const kUsageText =
    "\n"
    "Syntax:\n"
    " QUILLS20 Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\n"
    "\n"
    "       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms\n"
    "       Llow10 ..> Degradation level           - ex: level 10 after\n"
    "       Lnor20 ..> Normal Level - Ratio OK     - ex: level 20\n"
    "       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50\n"
    "       FlowC5 ..> Flag to switch - High ratio - ex: Flag C5 ON - D4 OFF\n"
    "       FnorD4 ..> Flag to switch - Ratio OK   - ex: Flag D4 ON - C5 OFF\n"
    "       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON\n"
    "       Del30 ...> # days without calling      - ex: 30\n"
    "       Kil5 ....> Devalidation level          - ex: 5 and less \n"
    "       Log .....> Write Ratio.log - Users message ratio \n"
    "\n";

// The options are listed by hand, here and again at the end of BadDashWordMessage: a new option
// has to go into both.
const char* const kDashOptionHelp =
    "Options of this program, anywhere on the line, exact and case-sensitive:\n"
    "  --help, -h         this text\n"
    "  --version          the version, the copyright and the licence\n"
    "  --dry-run          show what a run would do; write, create and swap nothing\n"
    "  --restore          put the previous generation (the .BAK files) back\n"
    "  --restore=NAME     put generation NAME back, as --generations lists it\n"
    "  --generations      list the generations kept, newest first; change nothing\n"
    "  --quiet            no line per user on the console; all else as without it\n"
    "  --wait[=SECONDS]   wait for a lock another process holds (SECONDS at most)\n"
    "  --text-dir=DIR     write the bulletins into DIR, whatever CONFIG.RA says\n"
    "  --max-delete=N|P%  swap nothing when more than N users (P percent) would go\n"
    "  --keep=N           keep N generations, the .BAK one counted (default 1)\n"
    "The manual tells the rest: man quillcount\n";

// After the first line, "quillcount " and the version.
const char* const kCopyrightText =
    "Copyright (c) 2026 the QUILLCOUNT developers\n"
    "MIT License: the terms are in the file LICENSE that comes with quillcount\n"
    "(/usr/share/doc/quillcount/copyright when installed from the package).\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

void ShowUsage() {
  ConsoleClear();
  StdoutWrite(kUsageText);
}

void ShowDashOptionHelp() { StdoutWrite(kDashOptionHelp); }

void ShowVersion() {
  // The std::string makes the plus signs join texts. The version and its line feed complete the
  // first line, which kCopyrightText then follows.
  StdoutWriteUntranslated(std::string("quillcount ") + kFullVersion + "\n" + kCopyrightText);
}

// Tests run from the particular to the general: a value given as the next word, then a malformed
// value of a known option, then an unknown word. An option that takes a value and has no branch
// here would be reported as unknown.
std::string BadDashWordMessage(const DashOptions& dash) {
  const std::string head = "\nBad value in " + dash.badWord + ": ";
  const std::string tail = " Nothing was done.\n";
  // Comes before the tests by option, since the value itself may be fine and only its place is
  // wrong. For --wait the message shows "--wait=SECONDS", for --keep it shows "--keep=N".
  if (dash.spaceForEquals) {
    const std::string value = dash.badOption == "--text-dir" ? "DIR"
                              : dash.badOption == "--wait"   ? "SECONDS"
                                                             : "N";
    return "\n" + dash.badWord + " takes its value after an equals sign, " + dash.badOption +
           "=" + value + ",\nnot as the next word." + tail;
  }
  // The upper limit is printed from its constant, here and for --max-delete and --keep, so the
  // message follows when the constant changes. The lower limits are written out in the text and do
  // not.
  if (dash.badOption == "--wait") {
    return head + "--wait takes a number of seconds, --wait=SECONDS with\nSECONDS from 0 to " +
           std::to_string(kMaxWaitSeconds) + ", or none: --wait waits as long as it takes." + tail;
  }
  if (dash.badOption == "--max-delete") {
    return head + "--max-delete takes a number of users,\n--max-delete=N with N from 0 to " +
           std::to_string(kMaxDeleteLimit) +
           ", or a percentage of the users\nread, --max-delete=P% with P from 0 to 100." + tail;
  }
  if (dash.badOption == "--keep") {
    return head + "--keep takes a number of generations, --keep=N with N\nfrom 1 to " +
           std::to_string(kMostKeptGenerations) + ", the .BAK generation counted." + tail;
  }
  if (dash.badOption == "--restore") {
    return head + "--restore takes the name of a generation,\n--restore=NAME with NAME as --generations "
                  "lists it: a date as 20270101\nor 20270101.1, or BAK; never a path." + tail;
  }
  if (dash.badOption == "--text-dir") {
    return head + "--text-dir takes a directory, --text-dir=DIR,\nand DIR must not be empty." +
           tail;
  }
  // Reached when badOption is none of the options above, so it speaks of the word as given and
  // lists what there is.
  return "\nUnknown option " + dash.badWord +
         ": the options of this program are --help, --version, --dry-run,"
         "\n--restore[=NAME], --generations, --quiet, --wait[=SECONDS], --text-dir=DIR,"
         "\n--max-delete=N or --max-delete=P% and --keep=N. Nothing was done.\n";
}

std::string RestoreRefusalMessage(const std::string& restoreWord, const std::string& word) {
  // Only the exact word --dry-run gets the reason of its own. Another word, such as --keep=3, gets
  // the general one, which names the two options that may stand beside --restore.
  const std::string why = word == "--dry-run"
                              ? "a dry run renames nothing."
                              : "--restore takes no option word\nand no dash option but "
                                "--quiet and --wait.";
  return "\n" + restoreWord + " and " + word + " do not go together: " + why + " Nothing was done.\n";
}

// There is one reason for whatever word was refused, so only the word itself varies.
std::string GenerationsRefusalMessage(const std::string& word) {
  return "\n--generations and " + word +
         " do not go together: --generations only\nlists, and takes no word but --wait. Nothing was done.\n";
}

}  // namespace qc
