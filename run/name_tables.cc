/*
 * Builds the tables that tell a sysop what the user base's names hold after a swap went wrong.
 * DescribeUserBaseNames works without a journal: it judges by existence, size and modification
 * time, then words the repair by hand from what it found. DescribeJournalNames has the journal, so
 * it recognises files by inode and says what each was when the swap began. Both look names up
 * through the given file system and rename nothing.
 */
#include "run/name_tables.h"

#include "platform/file.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// What each pair's records are, for people.
const char* const kPairWhat[kPairCount] = {"users", "last-read pointers", "extended user records"};

// Nanoseconds decide only when the seconds are equal. For identical stamps neither file is newer,
// and the table then claims no order.
bool Newer(const FileStamp& a, const FileStamp& b) {
  return a.mtimeSec != b.mtimeSec ? a.mtimeSec > b.mtimeSec : a.mtimeNsec > b.mtimeNsec;
}

// The pair a name of the journal belongs to, or -1.
int PairOf(const Journal& journal, const std::string& name) {
  // The staged and kept names are derived from the backup name, so those forms of a live name
  // match no pair.
  for (int p = 0; p < 3; ++p) {
    if (name == journal.live[p] || name == journal.backup[p] ||
        name == StagedNameOf(journal.backup[p]) || name == KeptNameOf(journal.backup[p])) {
      return p;
    }
  }
  return -1;
}

// What the file a journal name held when the swap began is, for people.
std::string HeldAtStart(const Journal& journal, const std::string& name) {
  // `name` is where the file stood at the start of the swap, not where it stands now. In a
  // restore, whatever was not under the live name is called the backup. In a night's swap, a
  // backup name held the older backup only if the pair's output was staged elsewhere; otherwise it
  // already held this run's output.
  const int p = PairOf(journal, name);
  if (p < 0) return "this run's report";
  const std::string what = kPairWhat[p];
  if (journal.purpose == JournalPurpose::kRestore) {
    return (name == journal.live[p] ? "the live " : "the backup ") + what;
  }
  if (name == journal.live[p]) return "the previous " + what;
  if (name == journal.backup[p] && journal.staged[p]) return "the backup of the previous " + what;
  return "this run's " + what;
}

}  // namespace

std::string NameColumn(const std::string& name) {
  // "USERS.BBS" makes 12 characters with its blanks and is padded to 18. The blank added here
  // keeps a longer name apart from what follows.
  std::string out = "  " + name + ' ';
  while (out.size() < 18) out += ' ';
  return out;
}

std::string DescribeUserBaseNames(FileSystem& fs) {
  struct Name {
    std::string name;
    bool exists = false;
    FileStamp stamp;
  };
  Name temp;
  temp.name = kTempName;
  temp.exists = fs.StampOfPath(kTempName, temp.stamp).ok();
  // MAINT.TMP stands for the one name missing from its pair.
  int tempPair = -1;
  Name names[3][2];
  for (int p = 0; p < 3; ++p) {
    names[p][0].name = kUserBasePairs[p].live;
    names[p][1].name = kUserBasePairs[p].backup;
    // A failed look counts as a missing name, whatever the error was.
    for (Name& n : names[p]) n.exists = fs.StampOfPath(n.name, n.stamp).ok();
    // MAINT.TMP goes to the first pair with exactly one name missing. A pair with both names or
    // neither cannot claim it, and a later pair gets nothing once it is taken.
    if (temp.exists && tempPair < 0 && names[p][0].exists != names[p][1].exists) tempPair = p;
  }
  std::string text = "\nThe user base is under these names now:";
  for (int p = 0; p < 3; ++p) {
    const Name* pair[3] = {&names[p][0], &names[p][1], p == tempPair ? &temp : nullptr};
    for (const Name* n : pair) {
      if (!n) continue;
      text += "\n" + NameColumn(n->name);
      if (!n->exists) {
        text += "missing";
        continue;
      }
      text += std::to_string(WholeRecords(kUserBasePairs[p], n->stamp.size)) + " records";
      // The other file of the pair that exists.
      for (const Name* other : pair) {
        // At most one comparison is printed per name: MAINT.TMP joins a pair only where one of the
        // two names is missing, so no more than two of the three files exist.
        if (other && other != n && other->exists) {
          if (Newer(n->stamp, other->stamp)) text += ", newer than " + other->name;
          else if (Newer(other->stamp, n->stamp)) text += ", older than " + other->name;
        }
      }
    }
  }
  if (temp.exists && tempPair < 0) text += "\n" + NameColumn(kTempName) + "present, of no pair";
  // A run cut short may have left each pair's previous backup under its
  // kept name and its own output staged: they are part of what the sysop
  // sorts out.
  bool setAside = false;
  for (int p = 0; p < 3; ++p) {
    const UserBasePair& pair = kUserBasePairs[p];
    const std::string left[2] = {KeptNameOf(pair.backup), StagedNameOf(pair.backup)};
    for (const std::string& name : left) {
      FileStamp stamp;
      if (!fs.StampOfPath(name, stamp).ok()) continue;
      setAside = true;
      text += "\n" + NameColumn(name) + std::to_string(WholeRecords(pair, stamp.size)) +
              " records, " +
              (name == left[0] ? "the .BAK file the last run set aside" : "the last run's output");
    }
  }
  // MAINT.TMP is to be renamed back only when it holds records of the pair
  // whose name is missing: an empty one, or one of no pair, is no part of
  // the user base.
  const bool tempHoldsRecords =
      tempPair >= 0 && temp.stamp.size > 0 &&
      temp.stamp.size % static_cast<FileOffset>(kUserBasePairs[tempPair].recordSize) == 0;
  text += "\nThe older file of each pair is the user base before the last run, the newer"
          "\none that run's output. To put the user base back by hand: ";
  // The advice to rename MAINT.TMP needs a pair lacking one name and a size that is a nonzero
  // multiple of that pair's record size; one byte over a whole record is enough to withhold it.
  text += tempHoldsRecords
              ? "rename MAINT.TMP to\nthe missing name of its pair; then make USERS.BBS, "
                "LASTREAD.BBS and USERSXI.BBS\nall hold the same generation (same record "
                "counts), swapping a pair's .BBS and\n.BAK names where needed."
              : "make USERS.BBS,\nLASTREAD.BBS and USERSXI.BBS all hold the same generation "
                "(same record counts),\nswapping a pair's .BBS and .BAK names where needed.";
  if (temp.exists && !tempHoldsRecords) {
    text += " MAINT.TMP is no part of the\nuser base: see what it holds and move it away.";
  }
  if (setAside) {
    text += "\nThe .qc-old names hold the .BAK files the last run set aside, the .qc-new names"
            "\nthat run's output: where a .BAK name is missing, rename its .qc-old file back to"
            "\nit. Once the .BBS and the .BAK names each hold a whole generation, a run removes"
            "\nthe .qc-old and .qc-new names itself.";
  }
  text += " Then run again.\n";
  return text;
}

std::string DescribeJournalNames(FileSystem& fs, const Journal& journal, const std::string& written) {
  std::string text;
  for (const JournalName& entry : journal.names) {
    if (entry.report) continue;
    FileStamp stamp;
    bool exists = false;
    // A name that cannot be looked at gets its own line, so that it is not mistaken for a missing
    // one.
    if (!fs.LookAtName(entry.name, stamp, exists).ok()) {
      text += "\n" + NameColumn(entry.name) + "cannot be looked at";
      continue;
    }
    const int p = PairOf(journal, entry.name);
    const bool pairName = p >= 0 && (entry.name == journal.live[p] || entry.name == journal.backup[p]);
    if (!exists) {
      // A missing live or backup name is worth a line; an absent staged or kept name is passed
      // over silently.
      if (pairName) text += "\n" + NameColumn(entry.name) + "missing";
      continue;
    }
    const NameState now = StateOf(stamp, true);
    std::string holds = "a file of no generation";
    for (const JournalName& other : journal.names) {
      // A rename keeps the inode, so a file is recognised under whatever name the swap had moved
      // it to. If the live name now has the inode a staged name started with, the line says it
      // holds this run's output.
      if (!other.report && other.start.exists && other.start.inode == now.inode) {
        holds = HeldAtStart(journal, other.name);
        if (!Unwritten(other.start, now, false)) holds += ", changed since";
      }
    }
    if (entry.name == written) holds += ": another program wrote to it";
    text += "\n" + NameColumn(entry.name) + holds;
  }
  return text;
}

}  // namespace qc
