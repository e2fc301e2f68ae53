// The record a kept generation's directory holds once --restore=NAME has put
// that generation live and the one that was live in its place. It is a
// night record in form, so that the generation is whole by it: the user
// base as the restore found it live, nobody deleted. Under it, line by line
// after "| ", the record the directory held before, so that a second
// --restore=NAME, going back, puts that record back byte for byte, and no
// restore loses a night's list of deleted users.
#ifndef QUILLCOUNT_REPORT_SET_ASIDE_RECORD_H_
#define QUILLCOUNT_REPORT_SET_ASIDE_RECORD_H_

#include <string>

#include "userbase/night_facts.h"

namespace qc {

// The record of the user base `read` (`users` in each file), set aside at
// `when` by --restore=`name`, quoting `before`, the directory's record.
std::string SetAsideRecord(const std::string& when, const std::string& name, const UserBaseRead& read,
                           long users, const std::string& before);

// The record a set-aside record quotes, byte for byte; false when `record`
// quotes none (a night's own record), or its quote is not whole.
bool QuotedRecord(const std::string& record, std::string& before);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_SET_ASIDE_RECORD_H_
