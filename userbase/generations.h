// Kept generations of the user base: one directory a night under a directory
// of kept generations beside the live base, each holding the three .BAK
// files of a generation and the record of the night that ran on it. Here:
// their names, the list of them, whether one is whole and this program's,
// and which ones a number to keep would remove. Nothing here moves or
// removes anything (docs/kept-generations.md tells how a night does).
#ifndef QUILLCOUNT_USERBASE_GENERATIONS_H_
#define QUILLCOUNT_USERBASE_GENERATIONS_H_

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/night_facts.h"

namespace qc {

// Beside the live user base; an 8.3 name, as each generation's.
constexpr char kKeptGenerationsDir[] = "QCKEPT";
// The generations a night may keep, the .BAK one counted.
constexpr int kMostKept = 99;

// A generation's name: the date of the night its record tells of,
// "20270101", and for a later night of the same day an extension counting
// the nights of that day after the first: "20270101.1" up to "20270101.999".
// Every generation has exactly one name: a real date from 1980 (the first
// year of a DOS date) on, no leading zero in the extension.
struct GenerationName {
  int year = 0;
  int month = 0;
  int day = 0;
  int later = 0;  // 0 for the first night of the day, else its extension
};
bool ParseGenerationName(const std::string& text, GenerationName& name);
std::string GenerationNameText(const GenerationName& name);
// Newer: a later day, or a later night of the same day.
bool Newer(const GenerationName& a, const GenerationName& b);

// The name a generation whose night ran at `night` ("2027-01-01 03:00:01",
// as its record says it) takes among the names already in the directory:
// the day's first free extension after every one of that day already
// there, whatever those names are (a file, a link). False when the night
// is no date, or the day has no extension left.
bool NameForNight(const std::string& night, const std::vector<std::string>& taken, std::string& name);

// The names of a directory of kept generations: the generations, newest
// first, and every other name in it (a name of this program's own, as a
// generation being put in place, or anyone else's), sorted.
struct KeptNames {
  std::vector<std::string> generations;
  std::vector<std::string> others;
};
KeptNames SortKeptNames(const std::vector<std::string>& names);
// The same for the directory `dir`; a directory that is not there holds
// none (no failure).
Status ListKeptGenerations(FileSystem& fs, const std::string& dir, KeptNames& names);

// What one generation directory holds, looked at without following a link.
struct GenerationCheck {
  bool present = false;    // something is called so
  bool directory = false;  // a directory, not a link, a file or anything else
  bool recordOurs = false;  // its record there, a regular file this program wrote
  NightFacts facts;         // what the record says, when it is ours
  bool filePresent[kPairCount] = {false, false, false};  // each .BAK file, a regular file
  long records[kPairCount] = {0, 0, 0};  // whole records of each file present
  bool asRecorded[kPairCount] = {false, false, false};   // the file as its record says
  std::vector<std::string> othersInside;  // names in it the run does not put there, sorted
  std::string recordText;  // its record as read, when it is a regular file

  // Its three files hold the same number of records, and they are the files
  // its record tells of.
  bool Whole() const;
  // Whole, its record this program's, and nothing else in it: a generation a
  // night may remove or put live.
  bool Ours() const;
};
// Looks at the generation directory `dir` (its record read whole, the rest
// looked at): a failed look is the failure, `check` then incomplete.
Status CheckGeneration(FileSystem& fs, const std::string& dir, GenerationCheck& check);

// One generation as the pruning sees it.
struct KeptGeneration {
  std::string name;
  bool ours = false;  // GenerationCheck::Ours()
};
// Of the generations, newest first, those a night that keeps `keep`
// generations (the .BAK one counted) removes: every one of this program's
// beyond the `keep` - 1 newest of them. Any other generation (changed by
// hand, holding another name, no record of ours, no directory) is neither
// counted nor removed: `leftAlone` names each, for the night to say so.
struct Pruning {
  std::vector<std::string> remove;
  std::vector<std::string> leftAlone;
};
Pruning PlanPruning(const std::vector<KeptGeneration>& newestFirst, int keep);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_GENERATIONS_H_
