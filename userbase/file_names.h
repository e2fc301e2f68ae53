// The names of the host BBS's files in its home directory.
#ifndef QUILLCOUNT_USERBASE_FILE_NAMES_H_
#define QUILLCOUNT_USERBASE_FILE_NAMES_H_

namespace qc {

// The live user base and the rewritten one that becomes its backup.
constexpr char kUsersName[] = "USERS.BBS";
constexpr char kUsersBackupName[] = "USERS.BAK";
constexpr char kLastReadName[] = "LASTREAD.BBS";
constexpr char kLastReadBackupName[] = "LASTREAD.BAK";
constexpr char kUsersExtName[] = "USERSXI.BBS";
constexpr char kUsersExtBackupName[] = "USERSXI.BAK";
constexpr char kConfigName[] = "CONFIG.RA";
// The name each pair's live file takes while the pair is swapped.
constexpr char kTempName[] = "MAINT.TMP";

// The names of a commit, none of them a valid 8.3 name, so that the host BBS
// never uses them. Each lies beside the name it is made from.
constexpr char kStagedSuffix[] = ".qc-new";  // a new file before it is put in place
constexpr char kKeptSuffix[] = ".qc-old";    // the previous backup while a commit runs
constexpr char kJournalName[] = "quillcount.journal";  // the swap journal
constexpr char kJournalStagingName[] = "quillcount.journal.qc-new";

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_FILE_NAMES_H_
