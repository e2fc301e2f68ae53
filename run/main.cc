/*
 * Passes the words after the program name to the run and returns its status.
 */
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "run/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  qc::PosixFileSystem fs;
  return qc::RunQuillcount(words, fs);
}
