// Where the skin tests find the files of testdata/ (made by
// testdata/make_testdata.sh).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quillon::skin::testing {

inline std::filesystem::path TestData(const char* name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "skin" / "testdata" / name;
}

}  // namespace quillon::skin::testing
