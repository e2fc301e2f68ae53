// What a run that could not become the BBS directory's owner says: the same
// on every platform (only the switch itself is the system's).
#include <string>

#include "platform/identity.h"

namespace qc {

std::string IdentityStopText(const OwnerIdentity& identity, const std::string& shownDir) {
  if (identity.failure.failed() && identity.failure.op == Op::kStat) {
    return "\nStarted as root, quillcount works as the owner of the BBS directory.\n" +
           UnableText(identity.failure) + "\nNothing was opened or changed.\n";
  }
  const std::string owner = "uid " + std::to_string(identity.uid) + ", gid " +
                            std::to_string(identity.gid);
  const std::string why = identity.rootRegained
                              ? "setuid(0) succeeded after the switch: root was not given up."
                              : UnableText(identity.failure);
  return "\nStarted as root, quillcount works as the owner of the BBS directory\n" + shownDir +
         " (" + owner + ") and could not become that user:\n" + why +
         "\nNothing was opened or changed.\n";
}

std::string IdentityCause(const OwnerIdentity& identity) {
  if (identity.rootRegained) return "give up root";
  return OperationText(identity.failure);
}

}  // namespace qc
