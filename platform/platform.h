// The one place that talks to the operating system: files, rename, the clock
// and the two screen channels. Everything else calls these functions, so a
// test can make any file operation fail (or kill the process) through the
// fault plan below, without a full disk.
#ifndef QUILLCOUNT_PLATFORM_PLATFORM_H_
#define QUILLCOUNT_PLATFORM_PLATFORM_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qc {

// ---------------------------------------------------------------- files

enum class FileMode {
  kRead,         // binary read
  kWriteBinary,  // binary write: created, or emptied if present
  kWriteText,    // text write: each line feed goes out as CR LF
};

// Identity of a file as seen by stat: used to notice that another process
// replaced or rewrote a file while the run worked.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  mode_t mode = 0;
};
bool SameFile(const FileStamp& a, const FileStamp& b);

// An open file with its own buffer: a record read or written is a memcpy,
// the system is called once per buffer. Errors are sticky: once a write
// failed, every later write and the close report failure too.
struct File {
  int fd = -1;
  FileMode mode = FileMode::kRead;
  std::string path;
  std::string* memory = nullptr;  // set for a file held in memory (tests)
  bool failed = false;
  int error = 0;  // errno of the first failure
  bool syncOnClose = false;
  // A file synced on close has its writing to the disk started every few
  // megabytes while the run goes on, so that the sync at the close waits
  // only for the last of it.
  off_t written = 0;     // bytes written to the fd
  off_t writeStart = 0;  // bytes whose writing to the disk was started
  char* buffer = nullptr;
  size_t bufferUsed = 0;  // bytes waiting to be written, or bytes held for reading
  size_t bufferPos = 0;   // next byte to hand out when reading
};

// Opens `path`. For the write modes, `permissions` (when not negative) is
// set on the file with fchmod, whatever the umask or an earlier mode was.
// With `truncate` false a file opened for writing keeps its bytes until
// TruncateFile empties it.
bool OpenFile(File& file, const std::string& path, FileMode mode, int permissions = -1,
              bool truncate = true);
bool TruncateFile(File& file);  // counted as a write
// A file whose bytes go to `sink` instead of the disk (text mode translates
// as on disk). Writes to it never fail.
void OpenMemoryFile(File& file, std::string* sink, FileMode mode);
bool IsOpen(const File& file);

// Reads up to `count` bytes; gives the number read (fewer only at the end
// of the file or on an error).
size_t ReadBytes(File& file, void* data, size_t count);
// Positions a file opened for reading at byte `offset` from its start.
bool SeekTo(File& file, off_t offset);
bool StampOf(const File& file, FileStamp& stamp);

bool WriteBytes(File& file, const void* data, size_t count);
bool WriteText(File& file, const std::string& text);
bool FlushFile(File& file);
// Flushes, syncs (when asked for with syncOnClose) and closes. Gives false if
// anything written to the file since it was opened failed.
bool CloseFile(File& file);

bool StampOfPath(const std::string& path, FileStamp& stamp);
bool PathExists(const std::string& path);  // lstat: a dangling link exists too
// Renames `from` to `to` and never replaces a file already called `to`.
bool RenameNoReplace(const std::string& from, const std::string& to);
bool SyncDirectory(const std::string& dir);
int LastError();  // errno of the last failed operation of this layer
std::string ErrorText(int error);

// ---------------------------------------------------------------- clock

struct LocalDate {
  int day = 1;    // 1 to 31
  int month = 1;  // 1 to 12
  int year = 1970;  // in full
};
LocalDate CurrentLocalDate();
// The local date `days` days before `now` (a time() value), written the way
// the BBS keeps a last call: MM-DD-YY. For making user bases.
std::string LastDateDaysAgo(int64_t now, int days);

// ---------------------------------------------------------------- screen

// Standard output, text mode. Failures are ignored: the run's outcome never
// depends on whether anybody reads it.
void StdoutWrite(const std::string& text);
// Standard output as it is, line feeds left alone: for text that other
// programs read, such as the --version lines.
void StdoutWriteUntranslated(const std::string& text);
void StdoutFlush();
// Writes out whatever either channel still holds.
void FlushScreen();

// The console channel: standard error. Code page 437 text is shown as UTF-8;
// line feed and carriage return move the cursor, every other control byte is
// shown as its glyph. Clearing and colours are sent only to a terminal.
void ConsoleClear();
void ConsoleSetColour(int colour);         // PC colour 0-15, foreground only
void ConsoleSetAttribute(int attribute);  // PC text attribute, e.g. 0x1F, 0x07
void ConsoleWrite(const std::string& cp437);
void ConsoleWrite(const char* cp437, size_t size);
std::string Cp437ToUtf8(const std::string& cp437);

// Tests: capture both channels in memory instead of fds 1 and 2, and say
// whether the console counts as a terminal.
void CaptureScreen(std::string* stdoutSink, std::string* consoleSink, bool consoleIsTerminal);
void ReleaseScreen();

// ---------------------------------------------------------------- signals

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT until ReleaseSignals.
void HoldSignals();
void ReleaseSignals();
void IgnoreBrokenPipe();
// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file of the run can get one of them and receive screen text.
void EnsureStandardDescriptors();

// ---------------------------------------------------------------- fault seam

enum class OpKind { kAny, kOpen, kWrite, kSync, kClose, kRename };

// The nth operation (1-based) of `kind` whose path contains `pathPart`
// fails with `error`, or the process kills itself with SIGKILL there.
struct FaultPlan {
  OpKind kind = OpKind::kAny;
  std::string pathPart;
  long nth = 0;  // 0: nothing fails
  int error = 5;  // EIO
  bool kill = false;
  bool persist = false;  // every matching operation from the nth on fails
};
void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
// Operations counted since the last SetFaultPlan/ClearFaultPlan, all kinds.
long CountedOperations();

// Called by the run at named points ("before-swap"); tests set it to change
// files behind the run's back.
using TestHook = void (*)(const char* point);
void SetTestHook(TestHook hook);
void CallTestHook(const char* point);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_PLATFORM_H_
