/*
 * Turns the plan of a swap into checksummed text and back, and writes, reads and removes the file
 * that holds it. FormatJournal and ParseJournal mirror each other, so a change to the format has
 * to be made in both. A parsed journal goes through CompleteJournal, which derives the commit
 * point, and then StepsFit, which plays the steps through on the names. StateOf, SameIdentity and
 * Unwritten serve to compare what a name held with what it holds now.
 */
#include "userbase/journal.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "userbase/pairs.h"

namespace qc {
namespace {

const char* const kHeader = "quillcount swap journal 1";
constexpr size_t kMaxJournalBytes = 1 << 20;

// 32-bit FNV-1a; the product wraps modulo 2^32. Without the cast to unsigned char, bytes from 0x80
// up would be sign-extended where char is signed, and the sum would differ between platforms.
uint32_t Fnv1a(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

// Whitespace separates words and a newline ends a record, so neither may stand in a name as it is;
// '%' is escaped to keep it apart from an escape. "A B%" becomes "A%20B%25".
std::string Escape(const std::string& name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char byte : name) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Upper case only, as Escape writes it: "%2F" is taken, "%2f" refused.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape. A '%' needs two characters after it: in "%2" i + 2 equals the size and the word
// is refused, while "%20" passes. An empty name is refused too; after a failure `name` may hold a
// part.
bool Unescape(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return !name.empty();
}

bool ParseNumber(const std::string& word, unsigned long long& value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Others of that length overflow,
  // such as 99999999999999999999: strtoull then sets ERANGE, and errno is cleared first because
  // success leaves it alone.
  if (word.empty() || word.size() > 20) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  value = strtoull(word.c_str(), nullptr, 10);
  return errno == 0;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

const char* KindWord(StepKind kind) {
  switch (kind) {
    case StepKind::kCheck: return "check";
    case StepKind::kRename: return "rename";
    case StepKind::kReplace: return "replace";
    case StepKind::kUnlink: return "unlink";
    case StepKind::kSync: return "sync";
  }
  return "?";
}

bool KindOfWord(const std::string& word, StepKind& kind) {
  // A new kind has to be added here as well, or ParseJournal refuses the journals FormatJournal
  // writes with it.
  for (StepKind k : {StepKind::kCheck, StepKind::kRename, StepKind::kReplace, StepKind::kUnlink,
                     StepKind::kSync}) {
    if (word == KindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* StepKindWord(StepKind kind) { return KindWord(kind); }

namespace {

// Whether a step has a second name. Writing and parsing both ask here, so they agree on five words
// for a rename or replace line and four for the others.
bool TakesTo(StepKind kind) { return EffectOf(kind).movesFrom; }

// Steps that make sense from the names: every name a step touches is one of
// the journal's, every rename finds its source there and its target free,
// and every step of a pair comes before the commit point.
bool StepsFit(const Journal& journal, JournalFault& fault) {
  std::map<std::string, bool> present;  // name -> holds a file (or, for a report, anything)
  std::map<std::string, bool> isReport;
  for (const JournalName& name : journal.names) {
    if (present.count(name.name)) {
      fault = {JournalDefect::kNameTwice, name.name, StepKind::kRename};
      return false;
    }
    present[name.name] = name.report || name.start.exists;
    isReport[name.name] = name.report;
  }
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.pair >= 0 && i >= journal.commitPoint) {
      fault = {JournalDefect::kPairAfterCommit, "", step.kind};
      return false;
    }
    // A sync names a directory, which need not be among the journal's names, so the lookups below
    // do not apply.
    if (step.kind == StepKind::kSync) continue;
    if (!present.count(step.from) || (TakesTo(step.kind) && !present.count(step.to))) {
      fault = {JournalDefect::kUnlistedName, "", step.kind};
      return false;
    }
    if (EffectOf(step.kind).needsFrom && !present[step.from]) {
      fault = {JournalDefect::kNothingUnder, step.from, step.kind};
      return false;
    }
    // The second test keeps a report name closed to a plain rename even after an earlier step has
    // left it empty.
    if (step.kind == StepKind::kRename && (present[step.to] || isReport[step.to])) {
      fault = {JournalDefect::kRenameOver, step.to, step.kind};
      return false;
    }
    if (step.kind == StepKind::kReplace && !isReport[step.to]) {
      fault = {JournalDefect::kReplaceOther, step.to, step.kind};
      return false;
    }
    // Carries the step out on the map, so the next one is judged by what this one left: a rename
    // to USERS.BAK passes only if that name began absent or an earlier step emptied it.
    ApplyStep(present, step);
  }
  return true;
}

}  // namespace

// The one table of what a kind does to names, asked by StepsFit and by SimulateJournal, so that
// both play the same swap.
StepEffect EffectOf(StepKind kind) {
  StepEffect effect;
  switch (kind) {
    case StepKind::kCheck:
    case StepKind::kSync: break;
    case StepKind::kRename: effect = {true, true, true, true}; break;
    case StepKind::kReplace: effect = {true, true, false, true}; break;
    case StepKind::kUnlink: effect = {false, true, false, true}; break;
  }
  return effect;
}

void CompleteJournal(Journal& journal) {
  // The steps of the pairs come first (StepsFit refuses a journal whose
  // steps do not).
  journal.commitPoint = journal.steps.size();
  // Derived from the steps, as FormatJournal does not write it: with pairs 0, 0, 1, -1, -1 the
  // commit point is 3. When every step has a pair it stays at the number of steps.
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    if (journal.steps[i].pair < 0) {
      journal.commitPoint = i;
      break;
    }
  }
  for (int p = 0; p < 3; ++p) {
    journal.staged[p] = false;
    for (const JournalStep& step : journal.steps) {
      // A pair counts as staged when some rename brings a file to its backup name from anywhere
      // but kTempName.
      if (step.pair == p && step.kind == StepKind::kRename && step.to == journal.backup[p] &&
          step.from != kTempName) {
        journal.staged[p] = true;
      }
    }
  }
}

NameState StateOf(const FileStamp& stamp, bool exists) {
  NameState state;
  if (!exists) return state;
  state.exists = true;
  state.device = stamp.device;
  state.inode = stamp.inode;
  state.size = stamp.size;
  state.mtimeSec = stamp.mtimeSec;
  state.mtimeNsec = stamp.mtimeNsec;
  state.ctimeKnown = true;
  state.ctimeSec = stamp.ctimeSec;
  state.ctimeNsec = stamp.ctimeNsec;
  return state;
}

// Stricter than SameIdentity: a write that keeps the size can still show in the modification time.
// The change time counts only when asked for and known on both sides, as a journal line may carry
// none.
bool Unwritten(const NameState& expected, const NameState& now, bool withCtime) {
  if (!SameIdentity(expected, now)) return false;
  if (!expected.exists) return true;
  if (expected.mtimeSec != now.mtimeSec || expected.mtimeNsec != now.mtimeNsec) return false;
  if (!withCtime || !expected.ctimeKnown || !now.ctimeKnown) return true;
  return expected.ctimeSec == now.ctimeSec && expected.ctimeNsec == now.ctimeNsec;
}

// Two absent names are equal whatever their other fields say. Inode 12 with 100 bytes and inode 12
// with 110 differ; times are left to Unwritten.
bool SameIdentity(const NameState& a, const NameState& b) {
  if (a.exists != b.exists) return false;
  return !a.exists || (a.inode == b.inode && a.size == b.size);
}

std::string FormatJournal(const Journal& journal) {
  std::string text = std::string(kHeader) + "\n";
  text += std::string("purpose ") +
          (journal.purpose == JournalPurpose::kCommit ? "commit" : "restore") + "\n";
  for (int p = 0; p < 3; ++p) {
    text += "pair " + std::to_string(p) + " " + Escape(journal.live[p]) + " " +
            Escape(journal.backup[p]) + "\n";
  }
  for (const JournalName& name : journal.names) {
    text += "name " + Escape(name.name);
    if (name.report) {
      text += " report";
    } else if (!name.start.exists) {
      text += " absent";
    } else {
      text += " file " + std::to_string(static_cast<unsigned long long>(name.start.device)) + " " +
              std::to_string(static_cast<unsigned long long>(name.start.inode)) + " " +
              std::to_string(static_cast<long long>(name.start.size)) + " " +
              std::to_string(name.start.mtimeSec) + " " + std::to_string(name.start.mtimeNsec);
      // Five numbers without the change time, seven with it: ParseJournal tells them apart by the
      // count of words, 8 or 10.
      if (name.start.ctimeKnown) {
        text += " " + std::to_string(name.start.ctimeSec) + " " + std::to_string(name.start.ctimeNsec);
      }
    }
    text += "\n";
  }
  for (const JournalStep& step : journal.steps) {
    text += std::string("step ") + KindWord(step.kind) + " " +
            (step.pair >= 0 ? std::to_string(step.pair) : "-") + " " + Escape(step.from);
    if (TakesTo(step.kind)) text += " " + Escape(step.to);
    text += "\n";
  }
  char end[32];
  // Taken before the end line is added, as the sum covers only what precedes it.
  snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(Fnv1a(text)));
  return text + end;
}

bool ParseJournal(const std::string& text, Journal& journal, JournalFault& fault) {
  journal = Journal();
  // A name may end in "end": "name weekend report" also contains "end ". So the last one is taken
  // and has to start a line, which refuses a file cut short before its end line.
  const size_t endAt = text.rfind("end ");
  char expected[32];
  if (endAt == std::string::npos || (endAt > 0 && text[endAt - 1] != '\n')) {
    fault = {JournalDefect::kNoEnd, "", StepKind::kRename};
    return false;
  }
  snprintf(expected, sizeof expected, "end %08x\n",
           static_cast<unsigned>(Fnv1a(text.substr(0, endAt))));
  // Compares up to the end of the text, so bytes after the end line are refused too.
  if (text.compare(endAt, std::string::npos, expected) != 0) {
    fault = {JournalDefect::kChecksum, "", StepKind::kRename};
    return false;
  }
  std::istringstream in(text.substr(0, endAt));
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    fault = {JournalDefect::kHeader, "", StepKind::kRename};
    return false;
  }
  bool purposeSeen = false;
  bool pairSeen[3] = {false, false, false};
  while (std::getline(in, line)) {
    const std::vector<std::string> w = Words(line);
    bool good = false;
    if (w.size() == 2 && w[0] == "purpose" && (w[1] == "commit" || w[1] == "restore")) {
      journal.purpose = w[1] == "commit" ? JournalPurpose::kCommit : JournalPurpose::kRestore;
      good = !purposeSeen;
      purposeSeen = true;
    } else if (w.size() == 4 && w[0] == "pair" && w[1].size() == 1 && w[1][0] >= '0' &&
               w[1][0] <= '2') {
      const int p = w[1][0] - '0';
      good = !pairSeen[p] && Unescape(w[2], journal.live[p]) && Unescape(w[3], journal.backup[p]);
      pairSeen[p] = true;
    } else if (w.size() >= 3 && w[0] == "name") {
      JournalName name;
      good = Unescape(w[1], name.name);
      if (w.size() == 3 && w[2] == "report") {
        name.report = true;
      } else if (w.size() == 3 && w[2] == "absent") {
      } else if ((w.size() == 8 || w.size() == 10) && w[2] == "file") {
        unsigned long long n[7] = {0, 0, 0, 0, 0, 0, 0};
        // Eight words fill n[0] to n[4], ten fill n[0] to n[6]; the rest stay 0, and ctimeKnown
        // tells unknown from zero.
        for (size_t i = 0; i + 3 < w.size(); ++i) good = good && ParseNumber(w[3 + i], n[i]);
        name.start.exists = true;
        name.start.device = static_cast<DeviceId>(n[0]);
        name.start.inode = static_cast<InodeId>(n[1]);
        name.start.size = static_cast<FileOffset>(n[2]);
        name.start.mtimeSec = static_cast<int64_t>(n[3]);
        name.start.mtimeNsec = static_cast<int64_t>(n[4]);
        name.start.ctimeKnown = w.size() == 10;
        name.start.ctimeSec = static_cast<int64_t>(n[5]);
        name.start.ctimeNsec = static_cast<int64_t>(n[6]);
      } else {
        good = false;
      }
      journal.names.push_back(name);
    } else if (w.size() >= 4 && w[0] == "step") {
      JournalStep step;
      // The order matters: TakesTo needs the kind found first, and the count of words guards the
      // reading of w[4].
      good = KindOfWord(w[1], step.kind) && w.size() == (TakesTo(step.kind) ? 5u : 4u) &&
             Unescape(w[3], step.from) && (!TakesTo(step.kind) || Unescape(w[4], step.to));
      if (w[2] != "-") {
        good = good && w[2].size() == 1 && w[2][0] >= '0' && w[2][0] <= '2';
        step.pair = good ? w[2][0] - '0' : -1;
      }
      journal.steps.push_back(step);
    }
    if (!good) {
      fault = {JournalDefect::kBadLine, line, StepKind::kRename};
      return false;
    }
  }
  if (!purposeSeen || !pairSeen[0] || !pairSeen[1] || !pairSeen[2]) {
    fault = {JournalDefect::kNoPurposeOrPair, "", StepKind::kRename};
    return false;
  }
  // Has to come before StepsFit, which checks the steps of pairs against commitPoint.
  CompleteJournal(journal);
  return StepsFit(journal, fault);
}

// The staging name keeps a half-written journal from ever standing under the final name, the only
// one ReadJournal looks at.
Status WriteJournal(FileSystem& fs, const Journal& journal, bool& inPlace) {
  inPlace = false;
  const std::string staging = kJournalStagingName;
  // Left by a run killed while it wrote its journal: no swap had begun.
  Status removed = fs.RemoveName(staging);
  if (!removed.ok() && removed.error != ENOENT) return removed;
  Status status = fs.WriteNewFileSynced(staging, FormatJournal(journal));
  if (status.ok()) status = fs.RenameNoReplace(staging, kJournalName);
  if (!status.ok()) {
    static_cast<void>(fs.RemoveName(staging));  // the failure above is what is reported
    return status;
  }
  // Set before the sync: once renamed, the journal is there even if the sync fails.
  inPlace = true;
  return fs.SyncDirectory(".");
}

JournalRead ReadJournal(FileSystem& fs, Journal& journal) {
  JournalRead read;
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(kJournalName, stamp, exists);
  if (!looked.ok()) {
    read.found = JournalFound::kFailed;
    read.statFailed = true;
    read.error = looked.error;
    return read;
  }
  if (!exists) return read;
  std::string text;
  const Status got = fs.ReadSmallFile(kJournalName, kMaxJournalBytes, text);
  // These two errors are taken as verdicts on the file, not as failures of the system, so they are
  // sorted out before the general test for an error.
  if (got.error == EINVAL || got.error == EFBIG) {
    read.found = JournalFound::kUnreadable;
    read.fault.defect = got.error == EINVAL ? JournalDefect::kNotRegular : JournalDefect::kTooLarge;
    return read;
  }
  if (!got.ok()) {
    read.found = JournalFound::kFailed;
    read.error = got.error;
    return read;
  }
  read.found = ParseJournal(text, journal, read.fault) ? JournalFound::kRead
                                                        : JournalFound::kUnreadable;
  return read;
}

// Syncs only once the name is gone. When that sync fails `removed` stays true, though a power cut
// could still bring the name back.
Status RemoveJournal(FileSystem& fs, bool& removed) {
  const Status unlinked = fs.RemoveName(kJournalName);
  removed = unlinked.ok();
  if (!removed) return unlinked;
  return fs.SyncDirectory(".");
}

}  // namespace qc
