// What the generators of user bases (make-sample-bbs, make-bench-bbs) share:
// reading their command line and making the directory they write into.
#ifndef QUILLCOUNT_TOOLS_TOOL_ARGS_H_
#define QUILLCOUNT_TOOLS_TOOL_ARGS_H_

#include <string>

namespace qc {
namespace tools {

// How a tool's command line is taken, its directory first: -1 to go on;
// otherwise the status to end with, the usage line written (`usage`, as
// "usage: make-sample-bbs DIR"): 0 for --help or -h (on standard output),
// 2 for a wrong number of words, an empty directory or a directory word
// that begins with '-' (on standard error), so that a mistyped option
// never becomes a directory.
int CheckToolArgs(int argc, char** argv, int words, const char* usage);

// Makes DIR and each missing parent (mode 0777 less the umask), as mkdir -p
// does; an existing directory is fine. On failure, says on standard error
// which name could not be made and why, after `tool` and a colon.
bool MakeDirectories(const char* tool, const std::string& dir);

}  // namespace tools
}  // namespace qc

#endif  // QUILLCOUNT_TOOLS_TOOL_ARGS_H_
