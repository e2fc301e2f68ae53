/*
 * Supplies the names and rename order for swapping the three file pairs, and the text that tells
 * an operator where each generation lies. The two functions that take a file system only look at
 * names and build messages; they rename nothing. An empty string from CutShortSwapRefusal means it
 * found no reason to refuse.
 */
#include "userbase/swap.h"

#include "platform/file.h"
#include "userbase/records.h"

namespace qc {

std::string StagedNameOf(const std::string& name) { return name + kStagedSuffix; }
std::string KeptNameOf(const std::string& name) { return name + kKeptSuffix; }

const SwapPair kSwapPairs[3] = {
    {kUsersName, kUsersBackupName, "users", kUserRecordSize},
    {kLastReadName, kLastReadBackupName, "last-read pointers", kLastReadRecordSize},
    {kUsersExtName, kUsersExtBackupName, "extended user records", kUserExtRecordSize},
};

std::string NameColumn(const std::string& name) {
  std::string out = "  " + name;
  while (out.size() < 18) out += ' ';
  return out;
}

namespace {

bool Newer(const FileStamp& a, const FileStamp& b) {
  // Nanoseconds count only when the seconds are equal; two equal times are newer in neither
  // direction.
  return a.mtimeSec != b.mtimeSec ? a.mtimeSec > b.mtimeSec : a.mtimeNsec > b.mtimeNsec;
}

}  // namespace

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
    names[p][0].name = kSwapPairs[p].live;
    names[p][1].name = kSwapPairs[p].rewritten;
    for (Name& n : names[p]) n.exists = fs.StampOfPath(n.name, n.stamp).ok();
    // The first pair with exactly one of its names present gets the temporary file; a pair with
    // both or neither does not.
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
      // The division drops a cut record at the end: 1590 bytes of 158-byte records show as 10.
      text += std::to_string(n->stamp.size / static_cast<off_t>(kSwapPairs[p].recordSize)) + " records";
      // The other file of the pair that exists.
      for (const Name* other : pair) {
        // The temporary file joins a pair only where one name is missing, so a file has at most
        // one other to be compared with.
        if (other && other != n && other->exists) {
          if (Newer(n->stamp, other->stamp)) text += ", newer than " + other->name;
          else if (Newer(other->stamp, n->stamp)) text += ", older than " + other->name;
        }
      }
    }
  }
  if (temp.exists && tempPair < 0) text += "\n" + NameColumn(kTempName) + "present, of no pair";
  text +=
      "\nThe older file of each pair is the user base before the last run, the newer one that"
      "\nrun's output. To put the user base back by hand: rename MAINT.TMP to the missing"
      "\nname of its pair; then make USERS.BBS, LASTREAD.BBS and USERSXI.BBS all hold the"
      "\nsame generation (same record counts), swapping a pair's .BBS and .BAK names where"
      "\nneeded. Then run again.\n";
  return text;
}

std::string CutShortSwapRefusal(FileSystem& fs) {
  if (!fs.PathExists(kTempName)) return std::string();
  int missing = 0;
  const char* missingBackup = nullptr;
  for (const SwapPair& pair : kSwapPairs) {
    missing += fs.PathExists(pair.live) ? 0 : 1;
    if (!fs.PathExists(pair.rewritten)) {
      ++missing;
      missingBackup = pair.rewritten;
    }
  }
  // This is the state between the second and third rename of SwapRenames, when only the backup
  // name is vacant. After the first rename the live name is the missing one, and the result is
  // empty.
  if (missing != 1 || !missingBackup) return std::string();
  return std::string("\nMAINT.TMP is present and ") + missingBackup +
         " is missing: an earlier swap of the user base was cut short."
         "\nNothing was opened or changed." +
         DescribeUserBaseNames(fs);
}

// The order keeps both contents: with X under a and Y under b, X goes to the temporary name, Y to
// a, then X to b. Each rename moves onto a name just vacated, so the temporary name must be free
// at the start.
void SwapRenames(const std::string& a, const std::string& b, Rename (&renames)[3]) {
  renames[0] = {a, kTempName};
  renames[1] = {b, a};
  renames[2] = {kTempName, b};
}

}  // namespace qc
