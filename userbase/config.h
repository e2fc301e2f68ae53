// The one field of CONFIG.RA that is read: the bulletin directory.
#ifndef QUILLCOUNT_USERBASE_CONFIG_H_
#define QUILLCOUNT_USERBASE_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace qc {

constexpr long kTextPathOffset = 812;
constexpr size_t kTextPathFieldSize = 58;
constexpr size_t kTextPathCapacity = 57;

// Reads the ShortString at offset 812 of the open CONFIG.RA, up to its
// first zero byte. Bytes missing at the end of a short file count as zero
// bytes. A failed seek or read is kept by `config` (File::failed) for the
// caller to stop on.
std::string ReadTextPath(File& config);
// Whether a text path holds a byte no DOS path holds: one below 0x20, or
// 0x7F.
bool HoldsControlByte(const std::string& textPath);
// The text path with each such byte shown as \xNN (and a backslash as it
// is), for a message.
std::string EscapedTextPath(const std::string& textPath);
// Writes `textPath` (cut to its capacity) as the text path of the `size`
// bytes of a CONFIG.RA, as far as they reach. For making sample BBSs.
void SetTextPath(uint8_t* config, size_t size, const std::string& textPath);

// What each bulletin's name is appended to: `textDir` (the --text-dir
// option) ending in '/' when given, otherwise the text path, whose
// backslashes are the host BBS's directory separator. The text path is a
// prefix, not always a directory: "TXT\PRE" gives TXT/PREquills.asc.
std::string BulletinPrefix(const std::string& textPath, const std::string& textDir);
// Whether a text path begins with a DOS drive letter ("C:\RA\TXT\"): it
// names no directory here.
bool IsDrivePath(const std::string& textPath);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_CONFIG_H_
