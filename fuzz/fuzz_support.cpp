#include "fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Read by AddressSanitizer at start. Its defaults cost most of the time of
// targets whose readers allocate a lot (SQLite, workbooks): every block
// records a deep allocation stack and is filled, and 256 MB of freed blocks
// wait in quarantine. A shorter stack, no fill and a smaller quarantine
// keep every check, with a shorter window for a use after free.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=8:max_malloc_fill_size=0:quarantine_size_mb=32";
}

namespace quillon::fuzz {

void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}

std::vector<std::string_view> SplitInput(std::string_view input, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  return parts;
}

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    // Files written for every input belong in memory where there is some.
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
      base = tmp;
    } else if (std::filesystem::is_directory("/dev/shm")) {
      base = "/dev/shm";
    }
    std::string pattern = base + "/quillon-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    path = pattern;
    std::filesystem::create_directory(path + "/home");
    std::filesystem::create_directory(path + "/run");
    ::chmod((path + "/run").c_str(), 0700);
    ::setenv("QUILLON_HOME", (path + "/home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.path;
}

void DropErrorLog() {
  std::error_code ignored;
  std::filesystem::remove(ScratchDir() + "/home/Error.Log", ignored);
}

void LightReaderChildren() { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 0); }

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace quillon::fuzz
