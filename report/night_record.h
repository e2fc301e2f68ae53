// The record of one night, beside the live user base (QCNIGHT.TXT): when it
// ran, with which words, the user base it read, every user it deleted by
// name and why, and what it counted, as plain text a sysop reads with
// `less`. It is written as the night goes: its head once the files are
// open, a line for each user as the user is deleted (nothing is held in
// memory for them), its counts once every user is read.
#ifndef QUILLCOUNT_REPORT_NIGHT_RECORD_H_
#define QUILLCOUNT_REPORT_NIGHT_RECORD_H_

#include <string>

#include "assess/assess.h"
#include "platform/file.h"
#include "report/names.h"
#include "userbase/night_facts.h"

namespace qc {

struct NightHead {
  std::string when;  // the run's start, as the summary says it
  // The option words: each one's value as the summary says it, and the
  // words passed over and why.
  std::string settings;
  std::string passedOver;
  UserBaseRead read;  // the user base the night read
};

// The head: up to the heading of the list of deleted users. The words
// passed over are shown as names are: control bytes as '?'.
std::string NightRecordHead(const NightHead& head);

// One deleted user's line: the name as the bulletins show it, in a column
// as wide as the longest a record holds, then why ("killed at level 3",
// "idle 61 days", or both). Called where the deletion is decided, for
// deleted users alone.
void WriteDeletedUser(File& record, const ShownName& name, const UserVerdict& verdict);

// The end: "none" when the list is empty, then the counts.
std::string NightRecordTail(const RunCounts& counts);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_NIGHT_RECORD_H_
