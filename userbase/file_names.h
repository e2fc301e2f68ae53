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

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_FILE_NAMES_H_
