/*
 * Decides before the commit what becomes of the previous backup generation, and words the result
 * for the summary. PlanKept hands run.keep to the planner and turns a refusal into an ending;
 * KeepingLines reads the same run.keep once the night's ending is known, so planning has to come
 * first.
 */
#include "run/keeping.h"

#include "platform/failure.h"
#include "report/names.h"
#include "run/generations_list.h"
#include "userbase/keep_plan.h"

namespace qc {
namespace {

constexpr char kNothingChanged[] = "\nNothing was changed: every file is as it was before the run.\n";

std::string Kept(const std::string& name) { return PrintableName(std::string(kKeptGenerationsDir) + "/" + name); }

// A summary line: its label in the column the summary's labels take.
std::string Line(const std::string& label, const std::string& text) {
  std::string line = label;
  // Text starts at column 13: "kept" gets nine blanks and "would remove" one. A label of 13
  // characters or more still gets one blank, so it never runs into its text.
  line.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
  return line + text;
}

// A swap that was not synced, or whose journal stayed behind, still counts as swapped, so its kept
// and removed generations are reported.
bool Swapped(Ending ending) {
  return ending == Ending::kSwapped || ending == Ending::kSwapNotSynced || ending == Ending::kSwapJournalKept ||
         ending == Ending::kWouldSwap;
}

}  // namespace

PhaseResult PlanKept(Run& run) {
  const KeepPlanning planning = PlanKeeping(run.fs, run.dash.keep, run.startedAt(), run.keep);
  const std::string dir = kKeptGenerationsDir;
  switch (planning.refusal) {
    case KeepRefusal::kNone: return GoOn();
    case KeepRefusal::kNotDirectory:
      return EndWith(Ending::kKeptDirNotDir,
                     "\n" + dir + " is not a directory (a link, or a file in its place): no generation is kept "
                     "through it." + kNothingChanged,
                     dir);
    case KeepRefusal::kNotWritable:
      return EndWith(Ending::kKeptDirNotWritable,
                     "\nNo generation can be kept in " + PrintableName(planning.failure.name) + ": " +
                         ErrorText(planning.failure.error) + "." + kNothingChanged,
                     PrintableName(planning.failure.name));
    case KeepRefusal::kFailed: break;
  }
  // The name is made printable before the message is built, so that the text and the ending's
  // detail show it alike.
  Failure failure = planning.failure;
  failure.name = PrintableName(failure.name);
  return EndWith(failure.op == Op::kStat ? Ending::kStatFailed : Ending::kReadFailed,
                 "\n" + UnableText(failure) + kNothingChanged, failure.name);
}

std::vector<std::string> KeepingLines(const Run& run, const PhaseResult& end) {
  std::vector<std::string> lines;
  const KeepPlan& plan = run.keep;
  if (!Swapped(end.ending)) return lines;
  // The label stays "kept" for a dry run too; here the text after it carries the "would".
  if (plan.noName) {
    lines.push_back(Line("kept", run.Said("nothing: ", "would keep nothing: ") +
                                     "every name of the night's day is taken in " + kKeptGenerationsDir));
  }
  // Without a generation to keep, neither removals nor generations left alone are listed.
  if (!plan.keeping) return lines;
  lines.push_back(Line(run.Said("kept", "would keep"), "the previous .BAK generation as " + Kept(plan.name) +
                                                           (plan.ours ? "" : ", none of this program's")));
  for (const std::string& name : plan.remove) {
    lines.push_back(Line(run.Said("removed", "would remove"), Kept(name) + ", beyond --keep=" + std::to_string(plan.keep)));
  }
  for (const auto& alone : plan.leftAlone) {
    lines.push_back(Line("left alone", Kept(alone.first) + ": " + NotOursBecause(alone.second)));
  }
  return lines;
}

}  // namespace qc
