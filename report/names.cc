#include "report/names.h"

namespace qc {

std::string PrintableName(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace qc
