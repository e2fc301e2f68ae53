// The Windows console program: the command line in UTF-16, as Windows gives
// it, made the UTF-8 words the run reads; the Win32 file system.
#include <string>
#include <vector>

#include "platform/win32_file_system.h"
#include "platform/win32_text.h"
#include "run/run.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(qc::NarrowName(argv[i]));
  qc::Win32FileSystem fs;
  return qc::RunQuillcount(words, fs);
}
