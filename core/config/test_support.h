// Scratch folders and file helpers for this folder's tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "platform/temp_dir.h"

namespace quillon::testing {

// A fresh folder removed with everything in it at the end of the test.
class ScratchDir : public platform::TempDir {
 public:
  ScratchDir() : platform::TempDir("quillon-config") {}
  // The folder, ending in "/".
  std::string str() const { return path().string() + "/"; }
  std::string operator/(const std::string& name) const { return str() + name; }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quillon::testing
