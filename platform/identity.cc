#include "platform/identity.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qc {
namespace {

OwnerIdentity taken;  // the switch this process made

Failure CallFailed(const std::string& call, int error) {
  Failure failure;
  failure.op = Op::kCall;
  failure.name = call;
  failure.error = error;
  return failure;
}

// The owner's passwd name, or empty when it has none.
std::string PasswdName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::string();
  }
  return found->pw_name;
}

// The supplementary groups: the owner's, or `gid` alone.
Failure SetGroups(uid_t uid, gid_t gid) {
  const std::string name = PasswdName(uid);
  if (!name.empty()) {
    if (initgroups(name.c_str(), gid) != 0) {
      return CallFailed("initgroups(" + name + ", " + std::to_string(gid) + ")", errno);
    }
    return Failure();
  }
  if (setgroups(1, &gid) != 0) {
    return CallFailed("setgroups(1, [" + std::to_string(gid) + "])", errno);
  }
  return Failure();
}

}  // namespace

OwnerIdentity TakeOwnerOfDirectory(const char* dir, const std::string& shownDir) {
  OwnerIdentity identity;
  if (geteuid() != 0) return identity;
  struct stat st;
  if (stat(dir, &st) != 0) {
    identity.failure = FailureOf(Status{errno}, Op::kStat, shownDir);
    return identity;
  }
  if (st.st_uid == 0) return identity;  // nothing to switch to
  identity.uid = st.st_uid;
  identity.gid = st.st_gid;
  identity.failure = SetGroups(identity.uid, identity.gid);
  if (identity.failure.failed()) return identity;
  if (setgid(identity.gid) != 0) {
    identity.failure = CallFailed("setgid(" + std::to_string(identity.gid) + ")", errno);
    return identity;
  }
  if (setuid(identity.uid) != 0) {
    identity.failure = CallFailed("setuid(" + std::to_string(identity.uid) + ")", errno);
    return identity;
  }
  // As root, setuid sets the real, effective and saved user alike: root
  // must now be out of reach.
  identity.rootRegained = setuid(0) == 0;
  if (!identity.failed()) taken = identity;
  return identity;
}

OwnerIdentity OwnerTaken() { return taken; }

}  // namespace qc
