#include "userbase/swap/journal_match.h"

#include <set>

namespace qc {
namespace {

bool Matches(const ExpectedName& expected, const NameState& actual) {
  switch (expected.how) {
    case Expect::kExactly: return SameIdentity(expected.state, actual);
    case Expect::kSameFile:
      return expected.state.exists && actual.exists && expected.state.inode == actual.inode;
    case Expect::kNotThat: return !SameIdentity(expected.state, actual);
    case Expect::kAnyFile: return actual.exists;
  }
  return false;
}

bool MatchesAll(const std::map<std::string, ExpectedName>& names, const NameMap& actual,
                const std::set<std::string>& skip) {
  for (const auto& expected : names) {
    if (skip.count(expected.first)) continue;
    auto it = actual.find(expected.first);
    if (it == actual.end() || !Matches(expected.second, it->second)) return false;
  }
  return true;
}

const NameState& Actual(const NameMap& actual, const std::string& name) {
  static const NameState kNothing;
  auto it = actual.find(name);
  return it == actual.end() ? kNothing : it->second;
}

}  // namespace

size_t LooseTailOf(const Journal& journal) {
  size_t tail = journal.commitPoint;
  for (size_t i = journal.commitPoint; i < journal.steps.size(); ++i) {
    const StepKind kind = journal.steps[i].kind;
    if (kind != StepKind::kReplace && kind != StepKind::kUnlink && kind != StepKind::kSync) tail = i + 1;
  }
  return tail;
}

namespace {

// From the loose tail on, each report's rename and each removal of an
// old backup is done or not whatever the order of the steps: a power cut
// between the syncs of two directories keeps what the one synced holds and
// drops the other's. Every other name must be as at the tail's start.
bool MatchAfterCommit(const Journal& journal, const std::vector<Candidate>& moments,
                      const NameMap& actual) {
  const size_t tail = LooseTailOf(journal);
  const Candidate* at = nullptr;
  for (const Candidate& candidate : moments) {
    if (candidate.moment.done == tail && !candidate.moment.midLink) at = &candidate;
  }
  if (!at) return false;
  std::set<std::string> loose;
  for (size_t i = tail; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kReplace) loose.insert(step.to);
    if (step.kind == StepKind::kReplace || step.kind == StepKind::kUnlink) loose.insert(step.from);
  }
  if (!MatchesAll(at->names, actual, loose)) return false;
  for (size_t i = tail; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind != StepKind::kReplace && step.kind != StepKind::kUnlink) continue;
    auto from = at->names.find(step.from);
    if (from == at->names.end()) return false;
    const NameState& staged = from->second.state;
    bool before = Matches(from->second, Actual(actual, step.from));
    if (step.kind == StepKind::kReplace) {
      auto to = at->names.find(step.to);
      before = before && to != at->names.end() && Matches(to->second, Actual(actual, step.to));
    }
    bool after = !Actual(actual, step.from).exists;
    if (step.kind == StepKind::kReplace) after = after && SameIdentity(staged, Actual(actual, step.to));
    if (!before && !after) return false;
  }
  return true;
}

}  // namespace

std::vector<Candidate> SimulateJournal(const Journal& journal) {
  std::map<std::string, ExpectedName> names;
  std::map<std::string, int> liveOfPair;
  for (int p = 0; p < kPairCount; ++p) liveOfPair[journal.live[p]] = p;
  // A report name holds anything but its staged file until its rename.
  std::map<std::string, NameState> start;
  for (const JournalName& name : journal.names) start[name.name] = name.start;
  for (const JournalName& name : journal.names) {
    if (!name.report) names[name.name] = {name.start, Expect::kExactly};
  }
  for (const JournalStep& step : journal.steps) {
    if (step.kind == StepKind::kReplace) names[step.to] = {start[step.from], Expect::kNotThat};
  }

  std::vector<Candidate> moments;
  // A live name may hold its file grown or rewritten, or another file: the
  // BBS may have written to it, and the checks before each file is moved
  // tell.
  auto add = [&](size_t done, bool midLink, std::map<std::string, ExpectedName> state) {
    for (auto& entry : liveOfPair) {
      auto it = state.find(entry.first);
      if (it != state.end() && it->second.how == Expect::kExactly && it->second.state.exists) {
        // Half a rename done the link + unlink way is told by the file
        // under both names.
        it->second.how = midLink ? Expect::kSameFile : Expect::kAnyFile;
      }
    }
    moments.push_back({{done, midLink}, std::move(state)});
  };
  add(0, false, names);
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    // A directory takes no second name: its rename is never found half done.
    if (EffectOf(step.kind).undone && !names[step.from].state.directory) {
      std::map<std::string, ExpectedName> half = names;
      half[step.to] = names[step.from];
      add(i, true, half);
    }
    NameState made;
    made.exists = made.directory = true;
    ApplyStep(names, step, {made, Expect::kExactly});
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
  const std::vector<Candidate> moments = SimulateJournal(journal);
  for (const Candidate& candidate : moments) {
    if (MatchesAll(candidate.names, actual, {})) {
      moment = candidate.moment;
      return true;
    }
  }
  if (!MatchAfterCommit(journal, moments, actual)) return false;
  moment = {LooseTailOf(journal), false};
  return true;
}

}  // namespace qc
