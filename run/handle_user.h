// Everything the run does with one user, in its fixed order: assessment,
// deletion lines, console line, bulletin row, records, result line.
#ifndef QUILLCOUNT_RUN_HANDLE_USER_H_
#define QUILLCOUNT_RUN_HANDLE_USER_H_

#include <cstdint>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "report/bulletin.h"
#include "report/names.h"
#include "assess/settings.h"
#include "userbase/records.h"

namespace qc {

// Where one user's output goes. A null pointer leaves that output out: a dry
// run writes no row and no record, a run without Log no log line.
struct UserOutputs {
  BulletinPair* bulletins = nullptr;
  File* log = nullptr;
  UserBaseOut* records = nullptr;
  File* record = nullptr;  // the night's record: a line for each user deleted
  int16_t userLineColour = 0;  // the colour of the last console line
  bool quiet = false;          // --quiet: no console line
};

// Assesses the user (changing its record in place where the verdict says
// so) and writes what the verdict asks for. `shown` gets the printable name
// (ShownText makes a text of it for whoever wants one).
UserVerdict HandleUser(UserRecord& user, const LastReadRecord& lastRead,
                       const UserExtRecord& usersExt, const RunSettings& settings,
                       const Today& today, UserOutputs& outputs, ShownName& shown);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_HANDLE_USER_H_
