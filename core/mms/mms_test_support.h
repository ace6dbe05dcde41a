// Shared by the MMS tests: the committed pictures and ring tone, scratch
// folders, and ImageMagick's `identify` as an outside judge of what we write.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillon::mms_testing {

inline std::string TestData(const std::string& name) {
  const char* root = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(root ? root : ".") + "/core/mms/testdata/" + name;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-mms-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern + "/";
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteBytes(dir_ + name, bytes);
    return dir_ + name;
  }

 private:
  std::string dir_;
};

// "<format> <width> <height>" of the first image of a file, as ImageMagick
// reads it; nothing when ImageMagick is not installed.
inline std::optional<std::string> Identify(const std::string& path) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "identify -format '%m %w %h' '" + path + "[0]' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Checks with `identify` when it is there; the tests check the bytes
// themselves either way.
inline void ExpectIdentified(const std::string& path, const std::string& expected) {
  const auto got = Identify(path);
  if (!got) {
    std::fprintf(stderr, "identify is not installed: %s not checked by ImageMagick\n", path.c_str());
    return;
  }
  EXPECT_EQ(*got, expected) << path;
}

}  // namespace quillon::mms_testing
