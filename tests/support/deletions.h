// The users a night deleted, as RATIO.LOG and the night's record each say
// them, and the fields of a record: what the tests of the record compare.
#ifndef QUILLCOUNT_TESTS_SUPPORT_DELETIONS_H_
#define QUILLCOUNT_TESTS_SUPPORT_DELETIONS_H_

#include <string>
#include <utility>
#include <vector>

namespace qc {
namespace test {

// (name, "level" or "idle"), sorted.
using Deletions = std::vector<std::pair<std::string, std::string>>;
// One for each deletion line of RATIO.LOG.
Deletions DeletionsInTheLog(const std::string& log);
// One for each line under "Deleted users:" of a night's record.
Deletions DeletionsInTheRecord(const std::string& record);
// The value of "label:" in the record.
std::string Field(const std::string& record, const std::string& label);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_DELETIONS_H_
