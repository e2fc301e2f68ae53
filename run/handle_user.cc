#include "run/handle_user.h"

#include "report/bar.h"
#include "report/console_line.h"
#include "report/names.h"
#include "report/ratio_log.h"

namespace qc {

UserVerdict HandleUser(UserRecord& user, const LastReadRecord& lastRead,
                       const UserExtRecord& usersExt, const RunSettings& settings,
                       const Today& today, UserOutputs& outputs, std::string& name) {
  name = PrintableName(NameText(user));
  const UserVerdict verdict = AssessUser(user, settings, today);
  if (outputs.log) LogDeletions(*outputs.log, name, verdict);
  // A deleted user's records are not written: that is the deletion.
  if (IsDeleted(verdict)) return verdict;
  if (!verdict.untouchable) {
    ShowUserLine(outputs.userLineColour, name, verdict.levelBefore, verdict.ratio);
    if (outputs.bulletins) {
      if (verdict.row == RowKind::noMessages) {
        WriteNoMessageRow(*outputs.bulletins, name);
      } else if (verdict.row == RowKind::bar) {
        DrawRatioBar(*outputs.bulletins, name, BarValue(verdict.ratio), BarLimit(settings.ratioLimit));
      }
    }
  }
  if (outputs.records) WriteUser(*outputs.records, user, lastRead, usersExt);
  if (outputs.log) LogUserResult(*outputs.log, name, SecurityLevel(user), verdict.ratio);
  return verdict;
}

}  // namespace qc
