/*
 * Gives the command-line tools a gate on their arguments and a way to make a directory path, one
 * mkdir per component from the left.
 */
#include "tools/tool_args.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace qc {
namespace tools {

int CheckToolArgs(int argc, char** argv, int words, const char* usage) {
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("%s\n", usage);
    return 0;
  }
  if (argc != words + 1 || argv[1][0] == '\0' || argv[1][0] == '-') {
    fprintf(stderr, "%s\n", usage);
    return 2;
  }
  return -1;
}

bool MakeDirectories(const char* tool, const std::string& dir) {
  // Starts past leading slashes, so that no prefix is empty: "/a//b/" gives "/a", then "/a//b",
  // then ends.
  for (size_t end = dir.find_first_not_of('/'); end != std::string::npos;) {
    end = dir.find('/', end);
    const std::string prefix = dir.substr(0, end);
    if (mkdir(prefix.c_str(), 0777) != 0) {
      // Saved before stat can overwrite it; EEXIST passes when stat finds a directory there.
      const int error = errno;
      struct stat status;
      if (error != EEXIST || stat(prefix.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        fprintf(stderr, "%s: cannot create directory %s: %s\n", tool, prefix.c_str(),
                strerror(error == EEXIST ? ENOTDIR : error));
        return false;
      }
    }
    if (end != std::string::npos) end = dir.find_first_not_of('/', end);
  }
  return true;
}

}  // namespace tools
}  // namespace qc
