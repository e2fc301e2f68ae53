/*
 * Holds the parts of a night in which a dry run departs from a real one, and the stop on a signal.
 * The constructor picks the file system once, so the phases can use `fs` without asking which kind
 * of night it is.
 */
#include "run/night.h"

#include <utility>

#include "platform/process.h"
#include "platform/screen.h"

namespace qc {

// One empty record of each kind serves all users of a dry run, so they must stay unchanged.
const LastReadRecord Night::kNoLastRead = {};
const UserExtRecord Night::kNoUsersExt = {};

Night::Night(FileSystem& given, PretendFileSystem* pretend, const DashOptions& dashOptions,
             const RunSettings& runSettings)
    : fs(pretend ? static_cast<FileSystem&>(*pretend) : given),
      dash(dashOptions),
      settings(runSettings),
      pretend_(pretend),
      startedAt_(LocalTimestamp()) {}

RecoveryOutcome Night::CompleteCutShortSwap() {
  // The qc:: is needed: unqualified, the name would find this member function first.
  return pretend_ ? ForeseeCutShortSwap(*pretend_) : qc::CompleteCutShortSwap(fs);
}

PhaseResult Night::Stop(PhaseResult stop, const std::string& readOnText) {
  if (!pretend_ || !stop.ends) return stop;
  // Stops are kept in the order met, which FirstReadOnPast relies on.
  readOnPast_.push_back(stop.ending);
  if (!readOnText.empty()) StdoutWrite(readOnText);
  return GoOn();
}

bool Night::ReadOnPast(Ending ending) const {
  for (Ending past : readOnPast_) {
    if (past == ending) return true;
  }
  return false;
}

// Once Interrupted has set the flag, the same signal does not stop the night again.
bool InterruptNoted(const Night& run) { return !run.interrupted() && NotedEndingSignal() != 0; }

PhaseResult Interrupted(Night& run) {
  run.interrupted_ = true;
  const std::string signal = EndingSignalName(NotedEndingSignal());
  return EndWith(Ending::kInterrupted,
                 "\nInterrupted by " + signal +
                     (run.recovered ? ": nothing more was changed.\n" : ": nothing was changed.\n"),
                 signal);
}

}  // namespace qc
