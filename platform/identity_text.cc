// What a run that could not become the BBS directory's owner says: the same
// on every platform (only the switch itself is the system's).
#include <string>
#include <vector>

#include "platform/identity.h"

namespace qc {

// Turns the result of TakeOwnerOfDirectory into text: a full stop message, a short cause, and
// advice for a file whose owner cannot be kept. The functions only build strings from their
// arguments; printing is left to the caller. The first two expect an identity whose failed() is
// true, the third one whose switch succeeded.
std::string IdentityStopText(const OwnerIdentity& identity, const std::string& shownDir) {
  // When the stat fails, uid and gid have not been filled in yet, so this message leaves them out.
  if (identity.failure.failed() && identity.failure.op == Op::kStat) {
    return "\nStarted as root, quillcount works as the owner of the BBS directory.\n" +
           UnableText(identity.failure) + "\nNothing was opened or changed.\n";
  }
  const std::string owner = "uid " + std::to_string(identity.uid) + ", gid " +
                            std::to_string(identity.gid);
  // With rootRegained set, every call before it succeeded and `failure` is empty, so the reason
  // has to be spelled out here.
  const std::string why = identity.rootRegained
                              ? "setuid(0) succeeded after the switch: root was not given up."
                              : UnableText(identity.failure);
  return "\nStarted as root, quillcount works as the owner of the BBS directory\n" + shownDir +
         " (" + owner + ") and could not become that user:\n" + why +
         "\nNothing was opened or changed.\n";
}

std::string IdentityCause(const OwnerIdentity& identity) {
  // Tested first for the same reason: `failure` names no operation in this case.
  if (identity.rootRegained) return "give up root";
  return OperationText(identity.failure);
}

std::string OwnerKeptAdvice(const OwnerIdentity& became, const std::vector<std::string>& files,
                            UserId owner, GroupId group) {
  // The empty check also guards files[0] below.
  if (became.uid == 0 || files.empty()) return std::string();
  const std::string ours = std::to_string(became.uid) + ":" + std::to_string(became.gid);
  // For 1000:100 and files a and b this becomes "  chown 1000:100 a b".
  std::string chown = "  chown " + ours;
  for (const std::string& file : files) chown += " " + file;
  // A file of the directory's owner in another group: running as that
  // user instead of root changes nothing.
  const std::string asOwner = owner == became.uid
                                  ? std::string()
                                  : "or run quillcount as uid " + std::to_string(owner) +
                                        " instead of root, if that user may write the directory.\n";
  return files[0] + " belongs to " + std::to_string(owner) + ":" + std::to_string(group) +
         ", but the BBS directory to " + ours +
         ". Started as root,\nquillcount became the directory's owner, who cannot give a file to "
         "another user\nor to a group not its own. Give " + (files.size() == 1 ? "the file" : "the files") +
         " to the directory's owner and run again:\n" + chown + "\n" + asOwner;
}

}  // namespace qc
