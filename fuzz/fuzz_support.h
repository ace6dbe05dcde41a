// What the fuzz targets share. Each fuzz_<name>.cpp defines
// LLVMFuzzerTestOneInput (and, when it needs set-up, LLVMFuzzerInitialize);
// built with -DQUILLON_FUZZ=ON it is a libFuzzer program, otherwise
// replay_main.cpp runs every file of its corpus through it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A property the reader promises (a round trip, a bound). A broken one
// aborts, which both libFuzzer and the replay test report with the input.
#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) ::quillon::fuzz::CheckFailed(#cond, __FILE__, __LINE__); \
  } while (0)

namespace quillon::fuzz {

[[noreturn]] void CheckFailed(const char* what, const char* file, int line);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte into at most `max_parts` parts (the last
// one keeps the rest); lets one input carry several texts.
std::vector<std::string_view> SplitInput(std::string_view input, std::size_t max_parts);

// A private scratch folder for this process, removed at exit. The first call
// also points QUILLON_HOME (where Error.Log goes) and XDG_RUNTIME_DIR into
// it, so a target never touches the user's own files.
const std::string& ScratchDir();

// Removes the scratch program folder's Error.Log, which a reader that logs
// every refusal would otherwise grow for as long as the fuzzer runs.
void DropErrorLog();

// For targets whose reader runs in the reader program: that program, built
// with the same sanitizers, skips the leak check at its exit (its process
// ends with each request; the check would take half its time). Call from
// LLVMFuzzerInitialize; an ASAN_OPTIONS given by the caller is kept.
void LightReaderChildren();

// Writes the bytes to <scratch>/<name> (replacing it) and returns the path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

}  // namespace quillon::fuzz
