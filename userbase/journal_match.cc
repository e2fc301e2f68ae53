/*
 * Works out how far a swap cut short got by comparing the names as they are now with what they
 * would hold at each moment of it. SimulateJournal plays the steps through from the recorded
 * start, LookAtJournalNames gathers the present state, and MatchJournal returns the first moment
 * on which the two agree.
 */
#include "userbase/journal_match.h"

namespace qc {
namespace {

// kSameFile leaves the size out, so a live file that has grown still matches. kNotThat is also met
// by an absent name.
bool Matches(const ExpectedName& expected, const NameState& actual) {
  switch (expected.how) {
    case Expect::kExactly: return SameIdentity(expected.state, actual);
    case Expect::kSameFile:
      return expected.state.exists && actual.exists && expected.state.inode == actual.inode;
    case Expect::kNotThat: return !SameIdentity(expected.state, actual);
  }
  return false;
}

// The index of each pair's check step, or steps.size() when it has none.
void CheckSteps(const Journal& journal, size_t (&check)[3]) {
  for (size_t& c : check) c = journal.steps.size();
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kCheck && step.pair >= 0 && step.pair < 3) check[step.pair] = i;
  }
}

}  // namespace

std::vector<Candidate> SimulateJournal(const Journal& journal) {
  size_t check[3];
  CheckSteps(journal, check);
  std::map<std::string, ExpectedName> names;
  std::map<std::string, int> liveOfPair;
  for (int p = 0; p < 3; ++p) liveOfPair[journal.live[p]] = p;
  // A report name holds anything but its staged file until its rename.
  std::map<std::string, NameState> start;
  for (const JournalName& name : journal.names) start[name.name] = name.start;
  for (const JournalName& name : journal.names) {
    if (!name.report) names[name.name] = {name.start, Expect::kExactly};
  }
  for (const JournalStep& step : journal.steps) {
    // The staged file's own start is what the report name must not hold yet; finding it there
    // means the replace was done.
    if (step.kind == StepKind::kReplace) names[step.to] = {start[step.from], Expect::kNotThat};
  }

  std::vector<Candidate> moments;
  // A live name whose pair's check is still to come may have any size: the
  // check tells whether the BBS wrote to it.
  auto add = [&](size_t done, bool midLink, std::map<std::string, ExpectedName> state) {
    for (auto& entry : liveOfPair) {
      const int p = entry.second;
      auto it = state.find(entry.first);
      // With a check at step 2, moments with 0, 1 or 2 steps done accept any size and from 3 on
      // the size must match. The test against steps.size() leaves out a pair without a check.
      // `state` is a copy, so the loosening does not carry over to later moments.
      if (it != state.end() && check[p] >= done && check[p] < journal.steps.size() &&
          it->second.how == Expect::kExactly && it->second.state.exists) {
        it->second.how = Expect::kSameFile;
      }
    }
    moments.push_back({{done, midLink}, std::move(state)});
  };
  add(0, false, names);
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (EffectOf(step.kind).undone) {
      std::map<std::string, ExpectedName> half = names;
      half[step.to] = names[step.from];
      add(i, true, half);
    }
    ApplyStep(names, step);
    // A report name was kNotThat until now; after its replace it has to hold exactly the staged
    // file.
    if (EffectOf(step.kind).movesFrom) names[step.to].how = Expect::kExactly;
    add(i + 1, false, names);
  }
  return moments;
}

Status LookAtJournalNames(FileSystem& fs, const Journal& journal, NameMap& actual, std::string& failedName) {
  actual.clear();
  for (const JournalName& name : journal.names) {
    FileStamp stamp;
    bool exists = false;
    const Status looked = fs.LookAtName(name.name, stamp, exists);
    if (!looked.ok()) {
      failedName = name.name;
      return looked;
    }
    actual[name.name] = StateOf(stamp, exists);
  }
  return Status();
}

bool MatchJournal(const Journal& journal, const NameMap& actual, SwapMoment& moment) {
  // Check and sync steps move no name, so neighbouring moments can look alike; the earliest wins,
  // and such a step counts as still to be done.
  for (const Candidate& candidate : SimulateJournal(journal)) {
    bool all = true;
    for (const auto& expected : candidate.names) {
      auto it = actual.find(expected.first);
      if (it == actual.end() || !Matches(expected.second, it->second)) {
        all = false;
        break;
      }
    }
    if (all) {
      moment = candidate.moment;
      return true;
    }
  }
  return false;
}

}  // namespace qc
