// Every decision about one user: deletion, ratio, untouchability, the new
// level, the flag switching and the kind of bulletin row.
#ifndef QUILLCOUNT_ASSESS_ASSESS_H_
#define QUILLCOUNT_ASSESS_ASSESS_H_

#include <cstdint>

#include "assess/day_number.h"
#include "assess/settings.h"
#include "userbase/records.h"

namespace qc {

enum class RowKind { none, noMessages, bar };

struct UserVerdict {
  bool deletedForLevel = false;
  bool deletedForIdle = false;
  float ratio = 0.0f;
  bool untouchable = false;
  int16_t levelBefore = 0;
  int32_t idleDays = 0;  // days since the last call, as the idle rule counts them
  RowKind row = RowKind::none;
  // Whether the record's level and flag bytes came out other than they went
  // in (never for a deleted or untouchable user).
  bool levelChanged = false;
  bool flagsChanged = false;
};

inline bool IsDeleted(const UserVerdict& verdict) {
  return verdict.deletedForLevel || verdict.deletedForIdle;
}

// What the assessment of a run's users came to, for the --max-delete guard
// and the dry run's summary.
struct RunCounts {
  long usersRead = 0;
  long deleted = 0;
  long deletedForLevel = 0;
  long deletedForIdle = 0;
  long untouchable = 0;
  long levelChanges = 0;
  long flagChanges = 0;
  long listed = 0;  // given a row in the bulletins

  // Counts one user by its verdict.
  void Add(const UserVerdict& verdict);
};

// Assesses one user and, for a user neither deleted nor untouchable,
// changes securityLevel and flags of the record in place.
UserVerdict AssessUser(UserRecord& user, const RunSettings& settings, const Today& today);

}  // namespace qc

#endif  // QUILLCOUNT_ASSESS_ASSESS_H_
