// --generations: one line per generation of the user base this program
// keeps, newest first: the .BAK one beside the live base, then each under
// the directory of kept generations. Nothing is changed.
#ifndef QUILLCOUNT_RUN_GENERATIONS_LIST_H_
#define QUILLCOUNT_RUN_GENERATIONS_LIST_H_

#include <string>

#include "run/night.h"
#include "userbase/generations.h"
#include "userbase/swap/journal.h"

namespace qc {

// The name the .BAK generation goes by in the list (never an 8.3 date, so
// no kept generation is called so).
constexpr char kBackupGenerationName[] = "BAK";

// The line of one generation, LF-ended: its name, the night that ran on it,
// the users it holds, how many that night deleted, and whether it is whole
// (and if not, the first reason why). `kept`: one under the directory of
// kept generations, which must be a directory holding nothing of another
// program's to be pruned or put live.
std::string GenerationLine(const std::string& name, const GenerationCheck& check, bool kept);

// The console's line for the journal `read` found (with `journal`, the one
// read): a swap or --restore cut short, which the next run completes, or a
// journal the next run stops on; empty when there is none.
std::string PendingSwapNote(const JournalRead& read, const Journal& journal);

// Why a generation is none of this program's: the first reason it is not
// whole, or the other names it holds.
std::string NotOursBecause(const GenerationCheck& check);

// The names a kept generation holds besides its own, as they are shown:
// "NOTES.TXT, README".
std::string OtherNamesText(const GenerationCheck& check);
// Why a generation is not whole: the first thing found wrong.
std::string NotWholeBecause(const GenerationCheck& check);

// The phase: the lines on standard output, LF line ends, no header.
PhaseResult ListGenerations(Run& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_GENERATIONS_LIST_H_
