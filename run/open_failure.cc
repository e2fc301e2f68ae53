#include "run/open_failure.h"

#include <errno.h>

#include <utility>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/identity.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "userbase/config.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// The host's message for a failed open: two blanks before the name, one
// before RATIO.LOG.
std::string OpenFailure(const RunFile& entry) {
  if (entry.role == FileRole::kLog) return kRatioLogOpenFailure;
  return std::string("\nUnable to open  ") + ShownNameOf(entry);
}

// Where a relative path lies, for messages.
std::string Where(FileSystem& fs, const std::string& path) {
  return !path.empty() && path[0] == '/' ? std::string() : " (in " + fs.CurrentDirectory() + ")";
}

// A name beside `path` that differs from its last part only in letter case.
std::string OtherCaseHint(FileSystem& fs, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string dir = DirectoryPartOf(path);
  const std::string other = fs.NameInOtherCase(dir, path.substr(dir.size()));
  return other.empty() ? std::string() : "; " + other + " is there, in another letter case";
}

// A text path that begins with a DOS drive letter names no directory here:
// the hint (one sentence) to add to the failed open of a bulletin, or an
// empty text for any other path.
std::string DrivePathHint(const std::string& textPath) {
  if (!IsDrivePath(textPath)) return std::string();
  return std::string(kConfigName) + " puts the bulletins in " + textPath +
         ", a DOS drive path: give the bulletin directory with --text-dir=DIR.";
}

// A name the swap would have to replace or rename and cannot: it, or its
// directory, is immutable or append-only.
bool CannotBeReplaced(FileSystem& fs, const std::string& path, int error) {
  return error == EPERM && fs.CanReplace(path).error == EPERM;
}

// An output that could not be opened failed at the creation of its staged
// file, but where a directory stands at its name, or where its name
// cannot be replaced.
bool CreationFailed(FileSystem& fs, const RunFile& entry, const std::string& path, int error) {
  return IsOutput(entry) && error != EISDIR && !CannotBeReplaced(fs, path, error);
}

// The line after a failed open. Text from CONFIG.RA is shown printable.
std::string OpenReason(const Run& run, const RunFile& entry, const std::string& path, int error) {
  FileSystem& fs = run.fs;
  std::string reason;
  if (CannotBeReplaced(fs, path, error)) {
    reason = path + " cannot be replaced: it or its directory is immutable or append-only" +
             Where(fs, path);
  } else if (!IsOutput(entry)) {
    const std::string kind = fs.KindOfName(path);
    if (!kind.empty()) {
      reason = path + " is " + kind + ", not a regular file" + Where(fs, path);
    } else {
      reason = path + ": " + ErrorText(error) + Where(fs, path) +
               (error == ENOENT ? OtherCaseHint(fs, path) : std::string());
    }
  } else if (!CreationFailed(fs, entry, path, error)) {
    reason = path + " is a directory and cannot be replaced" + Where(fs, path);
  } else {
    const std::string staged = StagedNameOf(path);
    reason = UnableText(FailureOf(Status{error}, Op::kCreate, staged)) + Where(fs, staged);
    if (error == ENOENT && entry.role == FileRole::kBulletin && !run.bulletinDir.empty()) {
      reason += OtherCaseHint(fs, run.bulletinDir);
    }
  }
  if (entry.role == FileRole::kBulletin && !run.dash.hasTextDir && error != EISDIR) {
    const std::string drive = DrivePathHint(run.textPath);
    reason += drive.empty() ? "; the bulletin directory is CONFIG.RA's text path, --text-dir=DIR "
                              "gives another"
                            : ". " + drive;
  }
  return "\n" + PrintableName(reason + (reason.back() == '.' ? "" : ".")) + "\n";
}

std::string OwnerText(const FileStamp& stamp) {
  return std::to_string(stamp.owner) + ":" + std::to_string(stamp.group);
}

}  // namespace

std::string OpenFailureMessage(const Run& run, const RunFile& entry, const std::string& path,
                               int error) {
  return OpenFailure(entry) + OpenReason(run, entry, path, error);
}

PhaseResult OpenFailed(const Run& run, const RunFile& entry, const std::string& path, int error,
                       std::string message) {
  if (CreationFailed(run.fs, entry, path, error)) {
    return EndWith(Ending::kCreateFailed, std::move(message), PrintableName(StagedNameOf(path)));
  }
  return EndWith(Ending::kOpenFailed, std::move(message), ShownNameOf(entry));
}

std::string OtherInputsInOtherCase(const Run& run, const RunFile& failed) {
  std::string lines;
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput || &entry == &failed || run.fs.PathExists(NameOf(entry))) {
      continue;
    }
    const std::string other = run.fs.NameInOtherCase(".", NameOf(entry));
    if (!other.empty()) lines += "\n  " + PrintableName(other) + " for " + NameOf(entry);
  }
  if (lines.empty()) return lines;
  return "The other files this run reads are also in another letter case:" + lines + "\n";
}

std::string OwnerFailure(const std::string& what, const std::string& of, const FileStamp& owner,
                         int error, const std::vector<std::string>& owners) {
  // Started as root, the run is the directory's owner: "as root" is no way on.
  const std::string advice = OwnerKeptAdvice(OwnerTaken(), owners, owner.owner, owner.group);
  return "\nUnable to give " + what + " the owner and group of " + of + " (" + OwnerText(owner) +
         "): " + ErrorText(error) + "\n" +
         (advice.empty() ? "Run quillcount as the BBS's user or as root. " : advice) +
         "Nothing was changed.\n";
}

}  // namespace qc
