#include "platform/win32_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include "platform/win32_stamp.h"
#include "platform/win32_text.h"

namespace qc {

// Hidden, and removed by Windows itself when its last handle closes (a run
// killed included), so that no file is left behind.
const char kWin32LockFileName[] = "quillcount.lock";

namespace {

constexpr Status kOk{};

// Every handle of the run lets others read, write, rename and remove the
// file as it stands: the BBS keeps working beside the run, and the swap can
// rename an input the run still has open. Exclusivity where it matters
// comes from CREATE_NEW and from the lock, never from a share mode.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Directories open only with backup semantics; a reparse point (symbolic
// link, junction) is opened as itself, never followed.
constexpr DWORD kAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// An empty directory name is the current directory.
std::wstring DirectoryName(const std::string& dir) { return WideName(dir.empty() ? "." : dir); }

// Closes a handle on scope exit.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Opens a name that must be a regular file, the name itself (a link is
// refused with ELOOP, a directory with EISDIR, anything else that is no
// disk file with `notRegular` or ENXIO). Never waits on a pipe or device:
// those are opened and refused.
Status OpenRegular(const std::string& path, HANDLE& handle, FileStamp& stamp, int notRegular) {
  handle = CreateFileW(WideName(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       kAsItself, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  Status status = StampOfHandle(handle, stamp);
  if (status.ok() && !IsRegular(stamp)) {
    if (notRegular != 0) {
      status = Status{notRegular};
    } else if (S_ISLNK(stamp.mode)) {
      status = Status{ELOOP};
    } else {
      status = Status{IsDirectory(stamp) ? EISDIR : ENXIO};
    }
  }
  if (!status.ok()) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  return status;
}

// A file of the run, read or written through its Win32 handle.
class Win32File final : public FileHandle {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  Status Read(void* data, size_t count, size_t& got) override {
    got = 0;
    DWORD read = 0;
    const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!ReadFile(handle_, data, asked, &read, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return kOk;
      return Status{ErrnoOf(error)};
    }
    got = read;
    return kOk;
  }
  Status Write(const void* data, size_t count) override {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
      const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
      DWORD written = 0;
      if (!WriteFile(handle_, bytes, asked, &written, nullptr)) return LastFailure();
      if (written == 0) return Status{EIO};
      bytes += written;
      count -= written;
    }
    return kOk;
  }
  Status Seek(FileOffset offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) ? kOk : LastFailure();
  }
  // FlushFileBuffers: the data and the file's size on the disk.
  Status Sync() override { return FlushFileBuffers(handle_) ? kOk : LastFailure(); }
  Status Truncate(FileOffset size) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) ? kOk
                                                                                    : LastFailure();
  }
  Status Close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) ? kOk : LastFailure();
  }
  Status Stat(FileStamp& stamp) override { return StampOfHandle(handle_, stamp); }
  // Windows files have no owner, group or permission bits of this kind: a
  // file the run creates gets the access rules of its directory, as every
  // file made there does. Nothing to set, nothing that can fail.
  Status SetOwnerAndMode(UserId, GroupId, ModeBits) override { return kOk; }
  // No reservation: the file grows as it is written. A failure that is no
  // lack of room is no answer (the dry run asks RoomIn instead).
  Status Reserve(FileOffset) override { return Status{ENOSYS}; }
  // Windows writes behind on its own; FlushFileBuffers at the close is what
  // is checked.
  void StartWriteback(FileOffset, FileOffset) override {}

 private:
  HANDLE handle_;
};

// The name `path` itself (not what a link points to): its stamp, or
// ENOENT when there is none.
Status StampOfName(const std::string& path, FileStamp& stamp, DWORD flags) {
  const HANDLE handle = CreateFileW(WideName(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  const HandleCloser closer{handle};
  return StampOfHandle(handle, stamp);
}

// `name` in `dir`: "txt/" and "LOCK" give "txt/LOCK", "." gives "./LOCK".
std::string InDirectory(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

}  // namespace

Status Win32FileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                  FileStamp& stamp) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const Status opened = OpenRegular(path, handle, stamp, 0);
  if (!opened.ok()) return opened;
  file.reset(new Win32File(handle));
  return kOk;
}

// CREATE_NEW: fails with EEXIST when anything is called so, a link
// included; nothing is opened through an existing name.
Status Win32FileSystem::CreateExclusive(const std::string& path,
                                        std::unique_ptr<FileHandle>& file) {
  const HANDLE handle =
      CreateFileW(WideName(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  file.reset(new Win32File(handle));
  return kOk;
}

Status Win32FileSystem::ReadSmallFile(const std::string& path, size_t maxBytes,
                                      std::string& bytes) {
  bytes.clear();
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileStamp stamp;
  const Status opened = OpenRegular(path, handle, stamp, EINVAL);
  if (!opened.ok()) return opened;
  Win32File file(handle);
  if (static_cast<uint64_t>(stamp.size) > maxBytes) return Status{EFBIG};
  char chunk[4096];
  for (;;) {
    size_t got = 0;
    const Status read = file.Read(chunk, sizeof chunk, got);
    if (!read.ok()) return read;
    if (got == 0) return kOk;
    bytes.append(chunk, got);
    if (bytes.size() > maxBytes) return Status{EFBIG};
  }
}

Status Win32FileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  exists = false;
  stamp = FileStamp();
  const Status looked = StampOfName(path, stamp, kAsItself);
  if (looked.error == ENOENT) return kOk;
  exists = looked.ok();
  return looked;
}

Status Win32FileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  return StampOfName(path, stamp, kAsItself);
}

Status Win32FileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  return StampOfName(path, stamp, FILE_FLAG_BACKUP_SEMANTICS);
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces a name
// (EEXIST), so Windows has the flag always: `refused` stays false.
// MOVEFILE_WRITE_THROUGH: the call returns when the move is on the disk.
Status Win32FileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                bool& refused) {
  refused = false;
  return MoveFileExW(WideName(from).c_str(), WideName(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? kOk
             : LastFailure();
}

Status Win32FileSystem::Link(const std::string& from, const std::string& to) {
  return CreateHardLinkW(WideName(to).c_str(), WideName(from).c_str(), nullptr) ? kOk
                                                                              : LastFailure();
}

// Replaces whatever file is called `to` as a name (MOVEFILE_REPLACE_EXISTING,
// where the POSIX build calls rename(2)); a directory there is not replaced.
Status Win32FileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(WideName(from).c_str(), WideName(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? kOk
             : LastFailure();
}

Status Win32FileSystem::RemoveName(const std::string& path) {
  return DeleteFileW(WideName(path).c_str()) ? kOk : LastFailure();
}

// FlushFileBuffers on a handle of the directory. NTFS writes a rename to
// its log before MoveFileExW with MOVEFILE_WRITE_THROUGH returns, and some
// file systems refuse to flush a directory (ERROR_INVALID_FUNCTION, or a
// handle that may not write): the directory is then as synced as Windows
// can make it. A directory that cannot be opened is a failure.
Status Win32FileSystem::SyncDirectory(const std::string& dir) {
  const std::wstring name = DirectoryName(dir);
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  const HandleCloser closer{handle};
  if (FlushFileBuffers(handle)) return kOk;
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
      error == ERROR_INVALID_HANDLE || error == ERROR_NOT_SUPPORTED) {
    return kOk;
  }
  return Status{ErrnoOf(error)};
}

// A held lock: the C library descriptor that owns the lock file's handle,
// whose close closes the handle and so lets the lock go.
class Win32Lock : public LockHandle {
 public:
  explicit Win32Lock(int fd) : fd_(fd) {}
  ~Win32Lock() override { _close(fd_); }
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;

 private:
  int fd_;
};

// Windows cannot lock a directory as flock(2) does, and a handle of the
// directory that others may not share would also keep the BBS (and Explorer)
// from listing it. So the lock is LockFileEx on the first byte of a lock file
// in the directory, exclusive or shared as asked, taken without waiting
// (EWOULDBLOCK when another process holds it in a way that excludes this
// one). The file is created hidden with FILE_FLAG_DELETE_ON_CLOSE: Windows
// removes it when the last run holding it ends, however it ends, and the
// directory holds no file of the run afterwards. While its last holder is
// ending, the file cannot be opened (delete pending): that is a lock held
// too. In a directory where the lock file can be neither created nor found,
// no run can hold one: the run goes on unlocked and meets the directory's
// rights at its first create, as on Linux. There is no flock(1) here, so no
// lock is inherited from a parent.
Status Win32FileSystem::LockDirectory(DirectoryLock& lock, const std::string& dir,
                                      bool exclusive) {
  lock.Release();
  const std::wstring name = WideName(InDirectory(dir, kWin32LockFileName));
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT) return Status{ErrnoOf(error)};
    // Refused: either no file may be made here and none is there (no run
    // can hold the lock), or the file is there and being removed by its
    // last holder (held).
    const bool none = GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
                      GetLastError() == ERROR_FILE_NOT_FOUND;
    return none ? kOk : Status{EWOULDBLOCK};
  }
  OVERLAPPED at = {};
  const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(handle, how, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return Status{error == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : ErrnoOf(error)};
  }
  // The lock closes its descriptor when released: a C library descriptor
  // that owns the handle, whose close closes the handle (and so the lock).
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(handle);
    return Status{EMFILE};
  }
  lock = DirectoryLock(std::unique_ptr<LockHandle>(new Win32Lock(fd)));
  return kOk;
}

// Whether `dir` is a directory the run may create in. Windows decides
// that by the directory's access rules, which only an attempt tells for
// sure: a directory that is there passes (a dry run then says no more
// than that the directory is there).
Status Win32FileSystem::CanCreateIn(const std::string& dir) {
  const DWORD attributes = GetFileAttributesW(DirectoryName(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kOk : Status{ENOTDIR};
}

// A name Windows would refuse to replace: a read-only file (the nearest
// Windows has to an immutable one). A name that is not there can be made.
Status Win32FileSystem::CanReplace(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideName(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kOk
                                                                          : Status{ErrnoOf(error)};
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return readOnly ? Status{EPERM} : kOk;
}

// The bytes free to this user on the volume of `dir`, in its clusters.
Status Win32FileSystem::RoomIn(const std::string& dir, FreeRoom& room) {
  const std::wstring name = DirectoryName(dir);
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return LastFailure();
  room.bytes = static_cast<FileOffset>(available.QuadPart);
  room.block = 4096;
  wchar_t volume[MAX_PATH];
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (GetVolumePathNameW(name.c_str(), volume, MAX_PATH) &&
      GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
      sectorsPerCluster * bytesPerSector > 0) {
    room.block = static_cast<FileOffset>(sectorsPerCluster) * bytesPerSector;
  }
  return kOk;
}

// Who holds the lock file cannot be asked on Windows: a shared holder is
// taken for another dry run, which keeps no real run out.
Status Win32FileSystem::HeldByAnotherProgram(const std::string&, bool& held) {
  held = false;
  return kOk;
}

// The names in `dir` but "." and "..", never through a link or junction
// at `dir` itself (ENOTDIR, as for any other name that is no directory).
Status Win32FileSystem::ListNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  const DWORD attributes = GetFileAttributesW(DirectoryName(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Status{ENOTDIR};
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status{ENOTDIR};
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(WideName(InDirectory(dir, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? kOk : LastFailure();
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(NarrowName(entry.cFileName));
  } while (FindNextFileW(find, &entry));
  const DWORD error = GetLastError();
  FindClose(find);
  return error == ERROR_NO_MORE_FILES ? kOk : Status{ErrnoOf(error)};
}

// The owner rule does not apply on Windows: there is nothing to give.
Status Win32FileSystem::CanGiveOwner(const std::string&, UserId, GroupId) { return kOk; }

std::string Win32FileSystem::NameInOtherCase(const std::string& dir, const std::string& name) {
  const std::wstring wanted = WideName(name);
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(WideName(InDirectory(dir, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return std::string();
  std::string found;
  do {
    if (wanted != entry.cFileName &&
        CompareStringOrdinal(wanted.c_str(), -1, entry.cFileName, -1, TRUE) == CSTR_EQUAL) {
      found = NarrowName(entry.cFileName);
      break;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

std::string Win32FileSystem::CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return ".";
  std::wstring path(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, &path[0]);
  if (length == 0 || length >= size) return ".";
  return NarrowName(path.c_str(), static_cast<int>(length));
}

// What a file created with no rules of its own is given on Linux under the
// usual umask; here only the answer to the question (no bits are set).
ModeBits Win32FileSystem::DefaultFileMode() { return 0644; }

}  // namespace qc
