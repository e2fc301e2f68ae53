// The journal's text: FormatJournal and ParseJournal (userbase/swap/journal.h).
#include <errno.h>

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "userbase/swap/journal.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// Turns a Journal into its text and back. The writer puts its lines out in a fixed order and
// closes them with a checksum line. The reader goes the other way in stages: it checks the end
// line, then the header, then hands the rest line by line to a BodyReader that fills the caller's
// Journal. Last come the checks that need the whole of it: required lines, the range of the commit
// point, the staged files, and a dry run of the steps over the names. Lines are split at white
// space, so the format rests on names being escaped.
const char* const kHeaderWords = "quillcount swap journal ";
constexpr int kVersion = 2;  // 1: no commit, staged or sum words

// The cast to unsigned char matters: where char is signed, a byte from 0x80 up would otherwise
// spread its sign into the upper bits and give another sum. The product wraps modulo 2^32, as the
// hash needs.
uint32_t Fnv1a(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

// Used by the writer and by CheckedBody alike, so the two cannot differ in form: eight lower-case
// hex digits, zero-padded, and a newline.
std::string EndLine(const std::string& before) {
  char end[32];
  snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(Fnv1a(before)));
  return end;
}

// Keeps a name one word on one line: "MY FILE%" becomes "MY%20FILE%25", and a newline in a name
// becomes %0A rather than starting a record. Bytes from 0x80 up stay as they are. An empty name
// gives no word at all, so its line is refused when read back.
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escape, and takes lower-case hex digits as well. False for an empty name, a '%' without
// two characters after it ("A%2") or one followed by anything but hex digits; `name` may then hold
// the part decoded so far.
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

// Digits only, checked by hand because strtoull would also take leading space and a sign. Twenty
// digits is the length of the largest 64-bit value, 18446744073709551615; a greater number of the
// same length is caught by errno.
bool ParseNumber(const std::string& word, unsigned long long& value) {
  if (word.empty() || word.size() > 20) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would refuse a good number.
  errno = 0;
  value = strtoull(word.c_str(), nullptr, 10);
  return errno == 0;
}

// Exactly 16 digits of four bits each fill the 64 bits, so the shifts push no digit out.
bool ParseSum(const std::string& word, uint64_t& value) {
  if (word.size() != 16) return false;
  value = 0;
  for (char c : word) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

// The result indexes arrays of kPairCount entries, so this range check is what keeps those
// accesses in bounds.
bool ParsePair(const std::string& word, int& pair) {
  if (word.size() != 1 || word[0] < '0' || word[0] >= '0' + kPairCount) return false;
  pair = word[0] - '0';
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// KindOfWord searches this list alone: a kind added to StepKind but not here could be written and
// then not read back.
const StepKind kStepKinds[] = {StepKind::kCheck, StepKind::kRename, StepKind::kReplace, StepKind::kUnlink,
                               StepKind::kSync,  StepKind::kMkdir,  StepKind::kRmdir};

bool KindOfWord(const std::string& word, StepKind& kind) {
  for (StepKind k : kStepKinds) {
    if (word == StepKindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Whether a step line has a word for `to`. FormatJournal, Step and StepsFit all go by it, which
// keeps the written and the expected word counts the same.
bool TakesTo(StepKind kind) { return EffectOf(kind).movesFrom; }

// The order of the tests counts: a report's start is of no interest, so it is not looked at, and a
// directory is written without its stamp. The sum goes last, where the reader looks for it whether
// or not the ctime words are there.
std::string NameLine(const JournalName& name) {
  std::string text = "name " + Escape(name.name);
  if (name.report) return text + " report\n";
  if (!name.start.exists) return text + " absent\n";
  if (name.start.directory) return text + " dir\n";
  const NameState& start = name.start;
  text += " file " + std::to_string(static_cast<unsigned long long>(start.device)) + " " +
          std::to_string(static_cast<unsigned long long>(start.inode)) + " " +
          std::to_string(static_cast<long long>(start.size)) + " " + std::to_string(start.mtimeSec) +
          " " + std::to_string(start.mtimeNsec);
  if (start.ctimeKnown) {
    text += " " + std::to_string(start.ctimeSec) + " " + std::to_string(start.ctimeNsec);
  }
  if (start.sum.known) {
    char sum[32];
    snprintf(sum, sizeof sum, " sum %016" PRIx64, start.sum.value);
    text += sum;
  }
  return text + "\n";
}

// One line of the body read into `journal`; false for a line this version
// of the journal does not have.
struct BodyReader {
  Journal& journal;
  int version;
  // These flags refuse a second line of the same sort, which would otherwise overwrite the first,
  // and let Whole() tell which required lines never came.
  bool purposeSeen = false;
  bool commitSeen = false;
  bool pairSeen[kPairCount] = {false, false, false};
  bool stagedSeen[kPairCount] = {false, false, false};

  bool Purpose(const std::vector<std::string>& w) {
    if (w.size() != 2 || purposeSeen || (w[1] != "commit" && w[1] != "restore")) return false;
    journal.purpose = w[1] == "commit" ? JournalPurpose::kCommit : JournalPurpose::kRestore;
    return purposeSeen = true;
  }
  bool Pair(const std::vector<std::string>& w) {
    int p = 0;
    if (w.size() != 4 || !ParsePair(w[1], p) || pairSeen[p]) return false;
    pairSeen[p] = true;
    return Unescape(w[2], journal.live[p]) && Unescape(w[3], journal.backup[p]);
  }
  bool Commit(const std::vector<std::string>& w) {
    unsigned long long at = 0;
    if (version < 2 || w.size() != 2 || commitSeen || !ParseNumber(w[1], at)) return false;
    journal.commitPoint = static_cast<size_t>(at);
    return commitSeen = true;
  }
  bool Undoing(const std::vector<std::string>& w) {
    unsigned long long from = 0;
    // journal.undoing doubles as the flag for a repeated line, which works because ParseJournal
    // starts from a fresh Journal.
    if (version < 2 || w.size() != 2 || journal.undoing || !ParseNumber(w[1], from)) return false;
    journal.undoFrom = static_cast<size_t>(from);
    return journal.undoing = true;
  }
  bool Staged(const std::vector<std::string>& w) {
    int p = 0;
    if (version < 2 || w.size() != 3 || !ParsePair(w[1], p) || stagedSeen[p]) return false;
    stagedSeen[p] = journal.staged[p] = true;
    return Unescape(w[2], journal.stagedName[p]);
  }
  bool Name(const std::vector<std::string>& w) {
    JournalName name;
    if (w.size() < 3 || !Unescape(w[1], name.name)) return false;
    bool good = true;
    // A line marked absent sets nothing, since a new NameState already holds nothing.
    if (w.size() == 3 && w[2] == "report") {
      name.report = true;
    } else if (w.size() == 3 && w[2] == "absent") {
    } else if (version >= 2 && w.size() == 3 && w[2] == "dir") {
      name.start.exists = true;
      name.start.directory = true;
    } else if (w[2] == "file") {
      const bool withSum = version >= 2 && w.size() >= 5 && w[w.size() - 2] == "sum";
      // The words that are neither the three leading ones nor the sum's two. With ctime and a sum
      // a line has 12 words, and 12 - 3 - 2 = 7 numbers; without either it has 8, and 8 - 3 = 5.
      const size_t numbers = w.size() - 3 - (withSum ? 2 : 0);
      unsigned long long n[7] = {0, 0, 0, 0, 0, 0, 0};
      good = numbers == 5 || numbers == 7;
      // `good` is false here for any count but 5 or 7, so the loop never writes past n[6]. With
      // five numbers the ctime fields stay zero and ctimeKnown is false.
      for (size_t i = 0; good && i < numbers; ++i) good = ParseNumber(w[3 + i], n[i]);
      NameState& start = name.start;
      start.exists = true;
      start.device = static_cast<DeviceId>(n[0]);
      start.inode = static_cast<InodeId>(n[1]);
      start.size = static_cast<FileOffset>(n[2]);
      start.mtimeSec = static_cast<int64_t>(n[3]);
      start.mtimeNsec = static_cast<int64_t>(n[4]);
      start.ctimeKnown = numbers == 7;
      start.ctimeSec = static_cast<int64_t>(n[5]);
      start.ctimeNsec = static_cast<int64_t>(n[6]);
      start.sum.known = withSum;
      if (withSum) good = good && ParseSum(w.back(), start.sum.value);
    } else {
      good = false;
    }
    // Added even when the line is bad; ParseJournal then returns false, and what the journal holds
    // is not to be used.
    journal.names.push_back(name);
    return good;
  }
  bool Step(const std::vector<std::string>& w) {
    JournalStep step;
    if (w.size() < 4 || !KindOfWord(w[1], step.kind)) return false;
    // "step rename 0 A B" has five words, "step sync - ." four. A missing or surplus word makes
    // the line bad.
    if (w.size() != (TakesTo(step.kind) ? 5u : 4u) || !Unescape(w[3], step.from)) return false;
    if (TakesTo(step.kind) && !Unescape(w[4], step.to)) return false;
    // A "-" leaves `pair` at its default of -1, a step of no pair.
    if (w[2] != "-" && !ParsePair(w[2], step.pair)) return false;
    journal.steps.push_back(step);
    return true;
  }
  bool Line(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    // Blank lines are refused too, as FormatJournal writes none.
    if (w.empty()) return false;
    if (w[0] == "purpose") return Purpose(w);
    if (w[0] == "pair") return Pair(w);
    if (w[0] == "commit") return Commit(w);
    if (w[0] == "staged") return Staged(w);
    if (w[0] == "undoing") return Undoing(w);
    if (w[0] == "name") return Name(w);
    if (w[0] == "step") return Step(w);
    return false;
  }
  // The staged and undoing lines are optional. A version 1 journal has no commit line, and
  // CompleteJournal supplies the commit point afterwards.
  bool Whole() const {
    return purposeSeen && pairSeen[0] && pairSeen[1] && pairSeen[2] && (version < 2 || commitSeen);
  }
};

// The text up to its end line, when the end line's checksum is right.
bool CheckedBody(const std::string& text, std::string& body, JournalFault& fault) {
  // The search runs from the end because a name may itself end in "end". In a journal cut short
  // such a name can be what is found, and the test for a newline before it tells it from a real
  // end line.
  const size_t endAt = text.rfind("end ");
  if (endAt == std::string::npos || (endAt > 0 && text[endAt - 1] != '\n')) {
    fault = {JournalDefect::kNoEnd, "", StepKind::kRename};
    return false;
  }
  body = text.substr(0, endAt);
  // Compares all that is left of the text, so bytes after the end line or a missing last newline
  // fail here as well.
  if (text.compare(endAt, std::string::npos, EndLine(body)) != 0) {
    fault = {JournalDefect::kChecksum, "", StepKind::kRename};
    return false;
  }
  return true;
}

// Whether a staged pair's step list puts its staged file under the backup
// name.
bool StagedFits(const Journal& journal, int p) {
  for (const JournalStep& step : journal.steps) {
    if (step.pair == p && step.kind == StepKind::kRename && step.from == journal.stagedName[p] &&
        step.to == journal.backup[p]) {
      return true;
    }
  }
  return false;
}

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
    // A report name counts as held whatever is there, since its earlier content is not recorded.
    present[name.name] = name.report || name.start.exists;
    isReport[name.name] = name.report;
  }
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    // Tested before syncs are passed over, so a sync belonging to a pair is held to it too. With
    // "commit 18", steps 0 to 17 may name a pair and step 18 may not.
    if (step.pair >= 0 && i >= journal.commitPoint) {
      fault = {JournalDefect::kPairAfterCommit, "", step.kind};
      return false;
    }
    // A sync names a directory such as ".", which need not be among the journal's names, and
    // changes none of them.
    if (step.kind == StepKind::kSync) continue;
    // count() must come before the lookups by [] below, which would add an unknown name to the map
    // and make it look listed.
    if (!present.count(step.from) || (TakesTo(step.kind) && !present.count(step.to))) {
      fault = {JournalDefect::kUnlistedName, "", step.kind};
      return false;
    }
    if (EffectOf(step.kind).needsFrom && !present[step.from]) {
      fault = {JournalDefect::kNothingUnder, step.from, step.kind};
      return false;
    }
    // The report test stands beside `present` because a report name is no target for a plain
    // rename, even if an earlier step has emptied it.
    if (step.kind == StepKind::kRename && (present[step.to] || isReport[step.to])) {
      fault = {JournalDefect::kRenameOver, step.to, step.kind};
      return false;
    }
    if (EffectOf(step.kind).makesFrom && present[step.from]) {
      fault = {JournalDefect::kRenameOver, step.from, step.kind};
      return false;
    }
    if (step.kind == StepKind::kReplace && !isReport[step.to]) {
      fault = {JournalDefect::kReplaceOther, step.to, step.kind};
      return false;
    }
    // Each step is checked against the names as the steps before it leave them. Renaming USERS.BAK
    // to USERS.BAK.qc-old, for one, frees USERS.BAK for the staged file's rename, which would be
    // refused against the starting names.
    ApplyStep(present, step, true);
  }
  return true;
}

}  // namespace

// These words are part of the file format: with one changed, a journal already on the disk could
// no longer be read.
const char* StepKindWord(StepKind kind) {
  switch (kind) {
    case StepKind::kCheck: return "check";
    case StepKind::kRename: return "rename";
    case StepKind::kReplace: return "replace";
    case StepKind::kUnlink: return "unlink";
    case StepKind::kSync: return "sync";
    case StepKind::kMkdir: return "mkdir";
    case StepKind::kRmdir: return "rmdir";
  }
  return "?";
}

std::string FormatJournal(const Journal& journal) {
  // Always the current version, so a journal read as version 1 and written again gets the newer
  // lines as well.
  std::string text = kHeaderWords + std::to_string(kVersion) + "\n";
  text += std::string("purpose ") +
          (journal.purpose == JournalPurpose::kCommit ? "commit" : "restore") + "\n";
  for (int p = 0; p < kPairCount; ++p) {
    text += "pair " + std::to_string(p) + " " + Escape(journal.live[p]) + " " +
            Escape(journal.backup[p]) + "\n";
  }
  text += "commit " + std::to_string(journal.commitPoint) + "\n";
  if (journal.undoing) text += "undoing " + std::to_string(journal.undoFrom) + "\n";
  for (int p = 0; p < kPairCount; ++p) {
    if (journal.staged[p]) text += "staged " + std::to_string(p) + " " + Escape(journal.stagedName[p]) + "\n";
  }
  for (const JournalName& name : journal.names) text += NameLine(name);
  for (const JournalStep& step : journal.steps) {
    text += std::string("step ") + StepKindWord(step.kind) + " " +
            (step.pair >= 0 ? std::to_string(step.pair) : "-") + " " + Escape(step.from);
    if (TakesTo(step.kind)) text += " " + Escape(step.to);
    text += "\n";
  }
  return text + EndLine(text);
}

bool ParseJournal(const std::string& text, Journal& journal, JournalFault& fault) {
  // Starts afresh because the reader appends names and steps and only ever sets flags; leftovers
  // would mix with the new journal.
  journal = Journal();
  std::string body;
  if (!CheckedBody(text, body, fault)) return false;
  std::istringstream in(body);
  std::string line;
  int version = 0;
  if (std::getline(in, line) && line.compare(0, strlen(kHeaderWords), kHeaderWords) == 0) {
    const std::string number = line.substr(strlen(kHeaderWords));
    // The whole rest of the line must be the number, so "10" or "2x" leaves the version at 0 and
    // is refused.
    if (number == "1" || number == "2") version = number[0] - '0';
  }
  if (version == 0) {
    fault = {JournalDefect::kHeader, "", StepKind::kRename};
    return false;
  }
  BodyReader reader{journal, version};
  while (std::getline(in, line)) {
    if (!reader.Line(line)) {
      fault = {JournalDefect::kBadLine, line, StepKind::kRename};
      return false;
    }
  }
  if (!reader.Whole()) {
    fault = {JournalDefect::kNoPurposeOrPair, "", StepKind::kRename};
    return false;
  }
  // Has to come before the checks below, which go by the commit point and the staged names it
  // sets.
  if (version == 1) CompleteJournal(journal);
  // A commit point equal to the number of steps is allowed: nothing follows the pairs' steps then.
  // An undo covers only steps before the commit point, so undoFrom may reach it but not pass it.
  if (journal.commitPoint > journal.steps.size() || (journal.undoing && journal.undoFrom > journal.commitPoint)) {
    fault = {JournalDefect::kPairAfterCommit, "", StepKind::kSync};
    return false;
  }
  for (int p = 0; p < kPairCount; ++p) {
    if (journal.staged[p] && !StagedFits(journal, p)) {
      fault = {JournalDefect::kUnlistedName, journal.stagedName[p], StepKind::kRename};
      return false;
    }
  }
  return StepsFit(journal, fault);
}

}  // namespace qc
