// Throughput of the send packet's compression and of the mobile-number
// check, with `gzip -9` on the same bytes as the yardstick for compression:
// ours must reach at least half of its speed. Also the GBK conversion of the
// C interface on text that GBK mostly cannot hold (emoji, Hangul), which
// must stay linear: ten times the text, about ten times the time.
//
//   bench_kzcommon [repetitions]
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kzcommon/stream.h"
#include "kzcommon/text.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The best of `runs` timings of `body`, in seconds.
double Best(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string MobileNumber(std::mt19937& rng) {
  static const char* kPrefixes[] = {"130", "135", "138", "139", "150", "158", "186", "189"};
  std::string n = kPrefixes[rng() % 8];
  while (n.size() < 11) n.push_back(static_cast<char>('0' + rng() % 10));
  return n;
}

// The number list of one packet: 11 digits and CR LF per number.
std::string Packet(size_t count) {
  std::mt19937 rng(20240101);
  std::string out;
  out.reserve(count * 13);
  for (size_t i = 0; i < count; ++i) out += MobileNumber(rng) + "\r\n";
  return out;
}

// Runs `gzip -9 -c` with the file as input and its output thrown away.
bool RunGzip(const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("gzip"), const_cast<char*>("-9"), const_cast<char*>("-c"), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string packet = Packet(100000);
  const double mb = static_cast<double>(packet.size()) / 1e6;

  std::string packed;
  const double compress_s = Best(runs, [&] {
    kz::MemoryStream source(packet), destination;
    if (!kz::CompressStream(source, destination)) std::abort();
    packed = destination.TakeBytes();
  });
  const double decompress_s = Best(runs, [&] {
    kz::MemoryStream source(packed), destination;
    if (!kz::DecompressStream(source, destination) || destination.bytes() != packet) std::abort();
  });

  quillon::platform::TempDir dir("bench-kzcommon");
  const std::string input = (dir / "packet.txt").string();
  if (!quillon::platform::WriteFileBytes(input, packet)) return 2;
  bool gzip_ok = true;
  const double gzip_s = Best(runs, [&] { gzip_ok = gzip_ok && RunGzip(input); });

  std::mt19937 rng(7);
  std::vector<std::string> numbers;
  numbers.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    std::string n = MobileNumber(rng);
    switch (i % 8) {  // three in eight are refused, for various reasons
      case 1: n[0] = '1', n[1] = '7'; break;
      case 3: n.pop_back(); break;
      case 5: n = " " + n + "\t"; break;
      case 7: n[5] = 'x'; break;
    }
    numbers.push_back(std::move(n));
  }
  size_t valid = 0;
  const double check_s = Best(runs, [&] {
    valid = 0;
    for (const auto& n : numbers) valid += kz::CheckMobileNumber(n);
  });

  // Half the characters GBK lacks, half Chinese.
  auto mixed = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i % 4 == 0 ? "😀" : i % 4 == 2 ? "한" : "中";
    return text;
  };
  const std::string small = mixed(20000), large = mixed(200000);
  size_t gbk_bytes = 0;
  const double gbk_small_s = Best(runs, [&] { gbk_bytes = quillon::platform::Utf8ToGbkLossy(small).size(); });
  const double gbk_large_s = Best(runs, [&] { gbk_bytes = quillon::platform::Utf8ToGbkLossy(large).size(); });

  std::printf("packet: 100000 numbers, %.2f MB, compressed to %zu bytes (%.1f%%)\n", mb, packed.size(),
              100.0 * static_cast<double>(packed.size()) / static_cast<double>(packet.size()));
  std::printf("CompressStream:    %8.1f MB/s (%.1f ms)\n", mb / compress_s, compress_s * 1e3);
  std::printf("DecompressStream:  %8.1f MB/s (%.1f ms)\n", mb / decompress_s, decompress_s * 1e3);
  if (!gzip_ok) {
    std::printf("gzip -9: could not be run\n");
    return 2;
  }
  const double ratio = gzip_s / compress_s;
  std::printf("gzip -9 command:   %8.1f MB/s (%.1f ms, process start included)\n", mb / gzip_s, gzip_s * 1e3);
  std::printf("CompressStream / gzip -9 speed: %.0f%% (goal: at least 50%%) %s\n", ratio * 100,
              ratio >= 0.5 ? "met" : "NOT MET");
  std::printf("CheckMobileNumber: %8.1f million numbers/s (%zu of 1000000 valid, %.1f ms)\n",
              1e6 / check_s / 1e6, valid, check_s * 1e3);
  std::printf("Utf8ToGbkLossy:    %.2f ms for 20000 characters, %.2f ms for 200000 (half of them not in GBK; "
              "%zu bytes out)\n",
              gbk_small_s * 1e3, gbk_large_s * 1e3, gbk_bytes);
  return ratio >= 0.5 ? 0 : 1;
}
