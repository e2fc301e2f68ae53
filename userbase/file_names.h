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

// quillcount's own temporary names. None is a valid 8.3 name, so the host
// BBS never uses them. An output F is written as F + kStagedSuffix beside F
// until the run commits; a backup B is kept as B + kKeptSuffix while a
// commit puts the new generation in place.
constexpr char kStagedSuffix[] = ".qc-new";
constexpr char kKeptSuffix[] = ".qc-old";
// The swap journal, in the BBS directory; written as its staged name first.
constexpr char kJournalName[] = "quillcount.journal";

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_FILE_NAMES_H_
