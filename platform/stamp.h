// The outcome of a file operation, and the identity of a file as stat sees
// it.
#ifndef QUILLCOUNT_PLATFORM_STAMP_H_
#define QUILLCOUNT_PLATFORM_STAMP_H_

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace qc {

// The outcome of an operation: success, or the errno of its failure.
struct Status {
  int error = 0;
  bool ok() const { return error == 0; }
};

// The system's text for an errno value.
std::string ErrorText(int error);

// Identity of a file as seen by stat: used to notice that another process
// replaced or rewrote a file while the run worked, and to give a new file
// the owner and mode of the one it stands for. The status-change time moves
// with every write, rename or utimensat, and no writer can set it back.
struct FileStamp {
  DeviceId device = 0;
  InodeId inode = 0;
  FileOffset size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  int64_t ctimeSec = 0;
  int64_t ctimeNsec = 0;
  ModeBits mode = 0;
  UserId owner = 0;
  GroupId group = 0;
};
#ifndef _WIN32
void FillStamp(const struct stat& st, FileStamp& stamp);  // platform/posix_stamp.cc
#endif
// The one rule of a file unchanged since it was noted: `now` is the file
// `noted` stands for (the same inode), of the same size and modification
// time and, when `withCtime`, the same status-change time, which no writer
// can set back. The device is not compared: a swap journal is read back
// after a power cut, when a disk may come back under another device number;
// a check within one run compares it beside this rule.
bool Unwritten(const FileStamp& noted, const FileStamp& now, bool withCtime);
// The run's own rename or removal of another name of a file (a hard link)
// moves that file's status-change time. When `now` is `noted` unwritten
// but for that time, `noted` takes it (and true), so that the check for
// another writer does not take the run's own step for one; otherwise
// `noted` stays as it was.
bool FollowOwnStatusChange(FileStamp& noted, const FileStamp& now);
bool IsRegular(const FileStamp& stamp);
bool IsDirectory(const FileStamp& stamp);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_STAMP_H_
