#include "report/names.h"

#include <utility>

namespace qc {

std::string PrintableName(const std::string& name) { return PrintableName(std::string(name)); }

namespace {

// Each byte as it is shown: 0x01-0x1F and 0x7F as '?', every other as itself.
struct ShownBytes {
  char shown[256];
  ShownBytes() {
    for (int byte = 0; byte < 256; ++byte) {
      const bool control = (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
      shown[byte] = control ? '?' : static_cast<char>(byte);
    }
  }
};
const ShownBytes kShown;

}  // namespace

std::string PrintableName(std::string&& name) {
  for (char& c : name) c = kShown.shown[static_cast<unsigned char>(c)];
  return std::move(name);
}

}  // namespace qc
