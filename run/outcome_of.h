// The verdict a run ends with, made once when it is over, and what is
// said from it: the outcome line's words and the summary's swap line. The
// message comes with the phase's result, made from the same ending.
#ifndef QUILLCOUNT_RUN_OUTCOME_OF_H_
#define QUILLCOUNT_RUN_OUTCOME_OF_H_

#include <string>

#include "platform/process.h"
#include "run/night.h"
#include "run/verdict.h"

namespace qc {

// From the result that ended the run and the ending signal noted by then
// (0: none): a noted signal ends the process once the run is over, so the
// parent sees 128 and its number.
Verdict VerdictOf(const PhaseResult& result, int signal);
// The same, with what the run counted and the swap it completed first.
Verdict VerdictOf(const Run& run, const PhaseResult& result);

// The outcome in a few words, without the date and status.
std::string OutcomeText(const Verdict& verdict);
// The process ends by `signal` (0: with the ending's own status).
void EndsBy(Verdict& verdict, int signal);
// The outcome line of the verdict, its status the one the parent sees,
// said under `held`: the process ends by the ending signal noted by now
// (EndByNotedSignal); one that comes later, held back, is too late to
// change the line, and the run ends with its status.
void ShowOutcome(Verdict& verdict, const SignalHold& held);
// The summary's "swap" line of a real run that read every user; empty for
// an ending that has none.
std::string SwapLineOf(const Verdict& verdict);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_OUTCOME_OF_H_
