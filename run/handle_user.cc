/*
 * Takes one user from assessment to output. The assessment must come first, since it may change
 * the record that is then written and logged. A deleted user leaves early, with no row, record or
 * result line; the others go on through console, bulletins, records and log.
 */
#include "run/handle_user.h"

#include "report/bar.h"
#include "report/console_line.h"
#include "report/format.h"
#include "report/names.h"
#include "report/night_record.h"
#include "report/ratio_log.h"

namespace qc {

UserVerdict HandleUser(UserRecord& user, const LastReadRecord& lastRead,
                       const UserExtRecord& usersExt, const RunSettings& settings,
                       const Today& today, UserOutputs& outputs, ShownName& shown) {
  // The name and the ratio are made once and copied into every line.
  ShowName(shown, user);
  const UserVerdict verdict = AssessUser(user, settings, today);
  if (outputs.log) LogDeletions(*outputs.log, shown, verdict);
  // A deleted user's records are not written: that is the deletion.
  if (IsDeleted(verdict)) {
    if (outputs.record) WriteDeletedUser(*outputs.record, shown, verdict);
    return verdict;
  }
  const FieldText ratio = RatioText(verdict.ratio);
  // An untouchable user gets no console line and no bulletin row, but its records and result line
  // are still written below.
  if (!verdict.untouchable) {
    if (!outputs.quiet) ShowUserLine(outputs.userLineColour, shown, verdict.levelBefore, ratio);
    if (outputs.bulletins) {
      if (verdict.row == RowKind::noMessages) {
        WriteNoMessageRow(*outputs.bulletins, shown);
      } else if (verdict.row == RowKind::bar) {
        DrawRatioBar(*outputs.bulletins, shown, BarValue(verdict.ratio), BarLimit(settings.ratioLimit));
      }
    }
  }
  if (outputs.records) WriteUser(*outputs.records, user, lastRead, usersExt);
  // The level is read from the record after assessment, while the console line shows levelBefore,
  // so the two can differ.
  if (outputs.log) LogUserResult(*outputs.log, shown, SecurityLevel(user), ratio);
  return verdict;
}

}  // namespace qc
