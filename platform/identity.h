// Started as root, a run does its work as the owner of the BBS directory, as
// logrotate's `su` does: every file it creates is then that user's, and a
// path from CONFIG.RA (which that user can write) cannot make it write
// where that user cannot. The switch is made before anything is opened for
// writing, and it is for good.
#ifndef QUILLCOUNT_PLATFORM_IDENTITY_H_
#define QUILLCOUNT_PLATFORM_IDENTITY_H_

#include "platform/types.h"

#include <string>
#include <vector>

#include "platform/failure.h"

namespace qc {

struct OwnerIdentity {
  UserId uid = 0;  // the owner switched to (0: no switch was tried)
  GroupId gid = 0;
  Failure failure;            // the call that failed, if one did
  bool rootRegained = false;  // setuid(0) succeeded after the switch
  bool failed() const { return failure.failed() || rootRegained; }
};

// Not root (euid 0), or a directory that root owns: nothing changes.
// Otherwise the supplementary groups become the owner's (its passwd
// entry's, with the directory's group; the directory's group alone when the
// owner has no entry), then the group and the user the directory's, each
// call checked, and root must be out of reach afterwards. A failed stat of
// `dir` is said with the name `shownDir`.
OwnerIdentity TakeOwnerOfDirectory(const char* dir, const std::string& shownDir);
// The switch this process made (TakeOwnerOfDirectory, once it succeeded): a
// uid of 0 when it made none.
OwnerIdentity OwnerTaken();

// The message of a run that could not switch, for standard output.
std::string IdentityStopText(const OwnerIdentity& identity, const std::string& shownDir);
// What failed, in a few words: "setuid(1000)", "stat /srv/bbs".
std::string IdentityCause(const OwnerIdentity& identity);
// A run that became the directory's owner (`became`) cannot give a new file
// the owner and group `owner`:`group` of files[0]: whose that file is, that
// the run became the directory's owner, and the two ways on (chown `files`
// to that owner, or a run as the file's user). Empty, with no word of root,
// when the process made no switch.
std::string OwnerKeptAdvice(const OwnerIdentity& became, const std::vector<std::string>& files,
                            UserId owner, GroupId group);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_IDENTITY_H_
