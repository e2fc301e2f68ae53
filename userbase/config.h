// The one field of CONFIG.RA that is read: the bulletin directory.
#ifndef QUILLCOUNT_USERBASE_CONFIG_H_
#define QUILLCOUNT_USERBASE_CONFIG_H_

#include <string>

#include "platform/file.h"

namespace qc {

constexpr long kTextPathOffset = 812;
constexpr size_t kTextPathFieldSize = 58;
constexpr size_t kTextPathCapacity = 57;

// Reads the ShortString at offset 812 of the open CONFIG.RA. Bytes missing
// at the end of a short file count as zero bytes.
std::string ReadTextPath(File& config);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_CONFIG_H_
