// The record of one night, beside the live user base (QCNIGHT.TXT): when it
// ran, with which words, what it counted, and every user it deleted by name
// and why, as plain text a sysop reads with `less`.
#ifndef QUILLCOUNT_REPORT_NIGHT_RECORD_H_
#define QUILLCOUNT_REPORT_NIGHT_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "report/names.h"
#include "userbase/night_facts.h"
#include "userbase/records.h"

namespace qc {

// One deleted user: its name as the bulletins show it, and why.
struct DeletedUser {
  ShownName name;
  int16_t level = 0;       // the level it was killed at
  int32_t idleDays = 0;    // the days since its last call
  bool forLevel = false;
  bool forIdle = false;
};

// Notes a user the run deletes: called where the deletion is decided, for
// deleted users alone.
void NoteDeleted(std::vector<DeletedUser>& deleted, const ShownName& name,
                 const UserVerdict& verdict, const UserRecord& user, const Today& today);

struct NightRecord {
  std::string when;                // the run's start, as the summary says it
  // The option words: each one's value as the summary says it, and the
  // words passed over and why.
  std::string settings;
  std::string passedOver;
  RunCounts counts;
  UserBaseRead read;               // the user base the night read
  std::vector<DeletedUser> deleted;  // in the order read
};

// The record's text, LF line ends. The words passed over are shown as names
// are: control bytes as '?'.
std::string NightRecordText(const NightRecord& night);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_NIGHT_RECORD_H_
