// The bench's yardstick of one thread's input and output: reads the three
// record files of a user base once and writes the volume a run writes, the
// way the run writes it, and nothing else.
//
//   copy-volume IN_DIR OUT_DIR USERS LASTREAD USERSXI [TEXT...]
//
// USERS, LASTREAD and USERSXI are the sizes in bytes of the rewritten
// USERS.BBS, LASTREAD.BBS and USERSXI.BBS: each is made of its input's
// bytes, created afresh (O_EXCL, mode 0600), its blocks reserved to the
// input's size (fallocate, FALLOC_FL_KEEP_SIZE), written in 64 KiB blocks
// with its writeback started every 4 MiB (sync_file_range), cut to what
// was written (ftruncate) and synced (fsync). Each TEXT is the size of a
// text output (the bulletins, the log): made of USERS.BBS's bytes, written
// in 64 KiB blocks and synced, nothing reserved. Then OUT_DIR is synced
// once. The inputs are read in 64 KiB blocks, side by side, and every
// output is written as far as the share of the input read so far, so that
// reading and writing interleave as in a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 1 << 16;
constexpr off_t kSyncStep = 4 << 20;
const char* const kInputs[3] = {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"};

[[noreturn]] void Fail(const std::string& what) {
  fprintf(stderr, "copy-volume: %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

struct Input {
  int fd = -1;
  off_t size = 0;
  off_t read = 0;
  std::vector<char> buffer = std::vector<char>(kBlock);
  size_t held = 0;  // bytes of the last read
};

struct Output {
  std::string name;
  int fd = -1;
  off_t size = 0;      // what it ends up holding
  off_t written = 0;   // bytes handed to write
  off_t syncFrom = 0;  // writeback started below this
  bool userBase = false;
  Input* source = nullptr;
  std::vector<char> buffer = std::vector<char>(kBlock);
  size_t used = 0;
};

void WriteAll(Output& out, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(out.fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(out.name);
    }
    bytes += n;
    count -= static_cast<size_t>(n);
    out.written += n;
  }
  if (out.userBase && out.written - out.syncFrom >= kSyncStep) {
    if (sync_file_range(out.fd, out.syncFrom, out.written - out.syncFrom, SYNC_FILE_RANGE_WRITE) != 0) {
      Fail(out.name);
    }
    out.syncFrom = out.written;
  }
}

// Fills the output's buffer up to `target` bytes in all, from its source's
// last block, writing each whole block.
void FillTo(Output& out, off_t target) {
  off_t have = out.written + static_cast<off_t>(out.used);
  const Input& in = *out.source;
  while (have < target) {
    size_t take = kBlock - out.used;
    if (static_cast<off_t>(take) > target - have) take = static_cast<size_t>(target - have);
    const size_t from = static_cast<size_t>(have) % (in.held ? in.held : 1);
    if (take > in.held - from && in.held > 0) take = in.held - from;
    if (in.held == 0) {
      memset(out.buffer.data() + out.used, 0, take);
    } else {
      memcpy(out.buffer.data() + out.used, in.buffer.data() + from, take);
    }
    out.used += take;
    have += static_cast<off_t>(take);
    if (out.used == kBlock) {
      WriteAll(out, out.buffer.data(), kBlock);
      out.used = 0;
    }
  }
}

off_t Number(const char* text) {
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0) {
    fprintf(stderr, "copy-volume: not a size: %s\n", text);
    exit(2);
  }
  return static_cast<off_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: copy-volume IN_DIR OUT_DIR USERS LASTREAD USERSXI [TEXT...]\n");
    return 2;
  }
  const std::string in = std::string(argv[1]) + "/";
  const std::string outDir = argv[2];
  Input inputs[3];
  for (int i = 0; i < 3; ++i) {
    inputs[i].fd = open((in + kInputs[i]).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (inputs[i].fd < 0 || fstat(inputs[i].fd, &st) != 0) Fail(in + kInputs[i]);
    inputs[i].size = st.st_size;
  }
  std::vector<Output> outputs(static_cast<size_t>(argc - 3));
  for (size_t j = 0; j < outputs.size(); ++j) {
    Output& out = outputs[j];
    out.userBase = j < 3;
    out.name = outDir + "/" + (out.userBase ? std::string(kInputs[j]) : "text" + std::to_string(j - 2));
    out.size = Number(argv[3 + j]);
    out.source = &inputs[out.userBase ? j : 0];
    out.fd = open(out.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) Fail(out.name);
    if (out.userBase) {
      // Only a hint, as in the run: a file system without it goes on.
      if (fallocate(out.fd, FALLOC_FL_KEEP_SIZE, 0, inputs[j].size) != 0) errno = 0;
    }
  }

  // Progress is counted in LASTREAD.BBS's blocks, the largest input; the
  // other inputs are read, and every output written, in step with it.
  const off_t lead = inputs[1].size;
  const off_t steps = lead / static_cast<off_t>(kBlock) + 1;
  for (off_t step = 1; step <= steps; ++step) {
    for (Input& input : inputs) {
      const off_t due = step == steps ? input.size : input.size * step / steps;
      while (input.read < due) {
        const ssize_t n = read(input.fd, input.buffer.data(), kBlock);
        if (n < 0) {
          if (errno == EINTR) continue;
          Fail("read");
        }
        if (n == 0) break;
        input.held = static_cast<size_t>(n);
        input.read += n;
      }
    }
    for (Output& out : outputs) FillTo(out, step == steps ? out.size : out.size * step / steps);
  }
  for (Output& out : outputs) {
    if (out.used > 0) WriteAll(out, out.buffer.data(), out.used);
    if (out.userBase && ftruncate(out.fd, out.written) != 0) Fail(out.name);
    if (fsync(out.fd) != 0 || close(out.fd) != 0) Fail(out.name);
  }
  for (Input& input : inputs) close(input.fd);
  const int dir = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) Fail(outDir);
  close(dir);
  return 0;
}
