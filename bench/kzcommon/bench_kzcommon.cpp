// The send packet's compression against `gzip -9` on the same bytes, both
// as whole processes that read the file and write the compressed stream:
// CompressStream must reach 1.5 times gzip's speed, and its stream must
// inflate (with zlib) to the input, be no larger than zlib's level 9 makes
// and carry level 9's header. Also the GBK conversion
// of the C interface on text that GBK mostly cannot hold (emoji, Hangul),
// which must stay linear: ten times the text within 1.5 times ten times
// the time.
//
//   bench_kzcommon [runs]   (exit status 1 when a goal is missed)
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "kzcommon/stream.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

using namespace quillon;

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

bool WriteOut(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The child's side: the file through CompressStream or DecompressStream to
// standard output, as gzip -c does.
int Child(const char* mode, const char* path) {
  kz::MemoryStream source(platform::ReadFileBytes(path).value_or("")), destination;
  const bool ok = std::strcmp(mode, "--compress") == 0 ? kz::CompressStream(source, destination)
                                                       : kz::DecompressStream(source, destination);
  return ok && WriteOut(destination.bytes()) ? 0 : 1;
}

// zlib's own level 9 size of the bytes.
size_t ZlibLevel9Size(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    std::abort();
  }
  return size;
}

bool InflatesTo(const std::string& packed, const std::string& plain) {
  std::string out(plain.size() + 1, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  return uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                    static_cast<uLong>(packed.size())) == Z_OK &&
         out.compare(0, size, plain) == 0 && size == plain.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--compress") == 0 || std::strcmp(argv[1], "--decompress") == 0)) {
    return Child(argv[1], argv[2]);
  }
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : 7;
  bench::Verdicts verdicts;

  const std::string packet = Packet(100000);
  platform::TempDir dir("bench-kzcommon");
  const std::string input = (dir / "packet.txt").string();
  const std::string packed_file = (dir / "packet.z").string();
  if (!platform::WriteFileBytes(input, packet)) return 2;
  if (!bench::RunSelf({"--compress", input}, packed_file.c_str()) ||
      !bench::RunQuiet({"gzip", "-9", "-c", input})) {
    std::fprintf(stderr, "bench_kzcommon: the compression could not be run\n");
    return 2;
  }
  const std::string packed = platform::ReadFileBytes(packed_file).value_or("");
  const size_t level9 = ZlibLevel9Size(packet);
  std::printf("packet: 100000 numbers, %zu bytes; CompressStream %zu bytes, zlib level 9 %zu bytes\n",
              packet.size(), packed.size(), level9);
  kz::MemoryStream again(packed), plain;
  verdicts.Holds("CompressStream's output inflates with zlib to the packet, and back through DecompressStream",
                 InflatesTo(packed, packet) && kz::DecompressStream(again, plain) && plain.bytes() == packet);
  verdicts.Holds("CompressStream's output no larger than zlib level 9's (" + std::to_string(packed.size()) +
                     " <= " + std::to_string(level9) + " bytes)",
                 packed.size() <= level9);
  verdicts.Holds("CompressStream's header is level 9's (78 DA)", packed.starts_with("\x78\xDA"));

  bool ok = true;
  const auto compress = bench::InterleavedMedianMs(
      runs, [] {}, [&] { ok = bench::RunSelf({"--compress", input}) && ok; },
      [&] { ok = bench::RunQuiet({"gzip", "-9", "-c", input}) && ok; });
  if (!ok) {
    std::fprintf(stderr, "bench_kzcommon: a run failed\n");
    return 2;
  }
  verdicts.SpeedRatio("CompressStream of the packet (a process)", compress.ours_ms, "gzip -9 (a process)",
                      compress.yardstick_ms, 1.5);
  // Half the characters GBK lacks, half Chinese.
  auto mixed = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i % 4 == 0 ? "😀" : i % 4 == 2 ? "한" : "中";
    return text;
  };
  const std::string small = mixed(20000), large = mixed(200000);
  size_t gbk_bytes = 0;
  const auto gbk = bench::InterleavedMedianMs(
      runs, [] {}, [&] { gbk_bytes += platform::Utf8ToGbkLossy(large).size(); },
      [&] {
        for (int i = 0; i < 10; ++i) gbk_bytes += platform::Utf8ToGbkLossy(small).size();
      });
  verdicts.TimeRatio("Utf8ToGbkLossy of 200000 characters, half not in GBK", gbk.ours_ms,
                     "ten conversions of 20000", gbk.yardstick_ms, 1.5);
  return verdicts.ExitStatus();
}
