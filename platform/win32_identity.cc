// Windows has no root to give up and no owner to become: a run keeps the
// identity it was started with (the scheduled task's user), so the switch
// of a POSIX root run never applies.
#include "platform/identity.h"

namespace qc {

OwnerIdentity TakeOwnerOfDirectory(const char*, const std::string&) { return OwnerIdentity(); }
OwnerIdentity OwnerTaken() { return OwnerIdentity(); }

}  // namespace qc
