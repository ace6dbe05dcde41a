/*
 * Tests the zlib helpers end to end. Streams and buffers must round-trip, zlib itself must read
 * the output, and the output must never be larger than zlib's level 9 and must start with 78 DA.
 * Short reads, sources that end before their stated size, and a huge source in flat memory are
 * covered. Inflating must stop at the stream's end or at a size limit. TrickleStream imitates a
 * pipe's short reads, and Generated computes its bytes instead of storing them.
 */
#include "kzcommon/stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>

namespace kz {
namespace {

// Mostly decimal digits, with about one byte in sixteen random, so it packs partway like number
// lists. Each byte draws two numbers from the generator, and the seed makes every payload
// repeatable.
std::string Pseudorandom(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 16 == 0 ? rng() : '0' + rng() % 10);
  return s;
}

// Both streams must end up at their ends, because CompressStream does not rewind the destination.
std::string CompressThroughStreams(const std::string& payload) {
  MemoryStream src(payload), dst;
  EXPECT_TRUE(CompressStream(src, dst));
  EXPECT_EQ(dst.Position(), dst.Size());  // left at the end, not rewound
  EXPECT_EQ(src.Position(), src.Size());
  return dst.TakeBytes();
}

TEST(Compress, RoundTripsAroundChunkBoundaries) {
  // The sizes sit one below, at, and one above kCompressChunk, and past three chunks, plus 0 and
  // 1.
  for (size_t n : {size_t{0}, size_t{1}, size_t(kCompressChunk - 1), size_t(kCompressChunk),
                   size_t(kCompressChunk + 1), size_t(3 * kCompressChunk + 7), size_t{200000}}) {
    SCOPED_TRACE(n);
    const std::string payload = Pseudorandom(n, static_cast<unsigned>(n));
    std::string packed = CompressThroughStreams(payload);
    // The format is plain zlib: the reference inflater reads it.
    std::string check(n + 1, '\0');
    uLongf check_size = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &check_size,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(check.substr(0, check_size), payload);

    MemoryStream in(packed), out;
    ASSERT_TRUE(DecompressStream(in, out));
    // On success, DecompressStream rewinds its destination; CompressStream does not.
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(out.bytes(), payload);
    EXPECT_EQ(Compress(payload), packed);  // the buffer form writes the same bytes
  }
}

// A stream over bytes that hands out at most `max_read` bytes a call, as a
// pipe or socket does; `size` may claim more bytes than it holds.
class TrickleStream final : public Stream {
 public:
  // A negative size makes Size() report what the inner stream holds.
  TrickleStream(std::string bytes, std::int64_t max_read, std::int64_t size = -1)
      : inner_(std::move(bytes)), max_read_(max_read), size_(size) {}
  std::int64_t Size() const override { return size_ >= 0 ? size_ : inner_.Size(); }
  std::int64_t Position() const override { return inner_.Position(); }
  bool Seek(std::int64_t position) override { return inner_.Seek(position); }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // Each read returns at most max_read_ bytes, so a reader must loop until a read returns 0.
    return inner_.Read(buffer, std::min(count, max_read_));
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return inner_.Write(buffer, count); }

 private:
  MemoryStream inner_;
  std::int64_t max_read_;
  std::int64_t size_;
};

TEST(Compress, ReadsASourceThatReturnsShortReadsToItsEnd) {
  for (std::int64_t max_read : {std::int64_t{1}, std::int64_t{4096}, kCompressChunk - 1}) {
    for (size_t n : {size_t{0}, size_t{4095}, size_t(kCompressChunk + 1), size_t{200000}}) {
      SCOPED_TRACE(std::to_string(max_read) + " a read, " + std::to_string(n) + " bytes");
      if (max_read == 1 && n > 20000) continue;  // one call a byte: keep it quick
      const std::string payload = Pseudorandom(n, static_cast<unsigned>(n + 1));
      TrickleStream src(payload, max_read);
      MemoryStream packed;
      ASSERT_TRUE(CompressStream(src, packed));
      EXPECT_EQ(src.Position(), src.Size());
      // How the source trickles must not change the packed bytes.
      EXPECT_EQ(packed.bytes(), Compress(payload));
      // Back through the stream form, from a source that trickles too.
      ASSERT_TRUE(packed.Seek(0));
      TrickleStream in(packed.TakeBytes(), max_read);
      MemoryStream out;
      ASSERT_TRUE(DecompressStream(in, out));
      EXPECT_EQ(out.bytes(), payload);
    }
  }
}

// A source that ends short of its own size lost bytes on the way, whether
// it is deflated whole or, above 4 MiB, as it comes; one that holds all it
// says is taken.
TEST(Compress, RefusesASourceThatEndsBeforeItsSize) {
  // holds is what the source really gives; says is what its Size() claims.
  struct Case {
    const char* name;
    std::size_t holds;
    std::int64_t says;
    bool taken;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // 50000 bytes is under the 4 MiB kWholeLimit, so it is deflated whole. 5 MiB is above it and
  // goes through the piecewise path, which compares the total only after the last read.
  const Case cases[] = {
      {"deflated whole, 10000 bytes short", 50000, 60000, false},
      {"deflated whole, whole", 50000, 50000, true},
      {"deflated as it comes, one byte short", 5 * kMiB, 5 * kMiB + 1, false},
      {"deflated as it comes, 1 MiB short", 5 * kMiB, 6 * kMiB, false},
      {"deflated as it comes, whole", 5 * kMiB, 5 * kMiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads come 4096 bytes at a time, so the 5 MiB sources take many reads before the shortfall
    // shows.
    TrickleStream src(std::string(c.holds, 'x'), 4096, c.says);
    MemoryStream packed;
    EXPECT_EQ(CompressStream(src, packed), c.taken);
  }
}

// This is the size from zlib's own level 9, the bound that every packed case is held to.
size_t ZlibLevel9Size(const std::string& payload) {
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                      static_cast<uLong>(payload.size()), 9),
            Z_OK);
  return size;
}

// Each entry is "13" plus a number from 100000000 to 999999999, making eleven digits, followed by
// CRLF unless line_ends is false. Seed 11 makes lists of equal count identical.
std::string Numbers(size_t count, bool line_ends = true) {
  std::mt19937 rng(11);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += "13" + std::to_string(100000000 + rng() % 900000000);
    if (line_ends) out += "\r\n";
  }
  return out;
}

// The provider takes level 9's size as the most a packet costs, and a
// strict peer reads level 9's header: whatever the faster deflate does, the
// stream is never larger than zlib's level 9 makes, and says level 9. The
// table holds what this system packs (number lists of every size, texts,
// programs) and what the faster deflate packs worse (tiny sources, long
// runs, few distinct bytes, a program's head, sparse data); the last row
// is larger than what is deflated whole, and is zlib's level 9 itself.
TEST(Compress, NeverLargerThanZlibLevel9AndSaysLevel9) {
  std::mt19937 rng(5);
  const auto bytes = [&rng](size_t n, const std::function<char()>& next) {
    std::string s(n, '\0');
    for (char& c : s) c = next();
    return s;
  };
  std::string prose;
  for (int i = 0; i < 3000; ++i) {
    prose += "尊敬的客户第" + std::to_string(i) + "位：本店周末全场八折，凭短信到店另有好礼相送。Welcome, item " +
             std::to_string(rng() % 1000) + ".\n";
  }
  // Reads up to 1000000 bytes of the file at KZ_COMMON_LIBRARY as program data. The assert makes
  // sure enough was read for this case to mean something.
  std::ifstream in(KZ_COMMON_LIBRARY, std::ios::binary);
  std::string program(1000000, '\0');
  in.read(program.data(), static_cast<std::streamsize>(program.size()));
  program.resize(static_cast<size_t>(in.gcount()));
  ASSERT_GT(program.size(), 100000u);
  // beyond grows by 100 number lines and 30000 zeros at a time until it passes 4300000 bytes. That
  // is above the 4194304-byte limit for deflating whole.
  std::string runs, sparse, beyond;
  while (runs.size() < 100000) runs += std::string(10, static_cast<char>(rng() % 4)) + static_cast<char>(rng());
  // Twenty blocks, each 100000 zeros followed by 200 random bytes, for 2004000 bytes in all.
  for (int i = 0; i < 20; ++i) sparse += std::string(100000, '\0') + bytes(200, [&] { return char(rng()); });
  while (beyond.size() < 4300000) beyond += Numbers(100) + std::string(30000, '\0');
  // Seven random bytes, repeated below until the string reaches 1000000 bytes.
  const std::string seven = bytes(7, [&] { return char(rng()); });
  std::string repeated;
  while (repeated.size() < 1000000) repeated += seven;

  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"empty", ""},
      {"one number", Numbers(1, false)},
      {"one number line", Numbers(1)},
      {"2 numbers", Numbers(2)},
      {"10 numbers", Numbers(10)},
      {"50 numbers", Numbers(50)},
      {"100 numbers", Numbers(100)},
      {"1000 numbers", Numbers(1000)},
      {"a packet of 100000 numbers", Numbers(100000)},
      {"1 MiB of zeros", std::string(1 << 20, '\0')},
      {"two letters", bytes(300000, [&] { return char('a' + rng() % 2); })},
      {"numbers, then two letters", Numbers(5000) + bytes(300000, [&] { return char('a' + rng() % 2); })},
      {"runs of ten", runs},
      {"seven bytes repeated", repeated},
      {"sparse", sparse},
      {"prose", prose},
      {"a program", program},
      {"a program's head", program.substr(0, 500)},
      {"noise", bytes(1 << 20, [&] { return char(rng()); })},
      {"beyond the whole-source limit", beyond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t level9 = ZlibLevel9Size(c.payload);
    const std::string packed = CompressThroughStreams(c.payload);
    EXPECT_LE(packed.size(), level9);
    ASSERT_GE(packed.size(), 2u);
    // The header must say level 9 even when libdeflate's stream was the smaller one and was
    // written.
    EXPECT_EQ(packed.substr(0, 2), "\x78\xDA");
    std::string back;
    ASSERT_TRUE(Decompress(packed, back));
    // EXPECT_TRUE on == avoids printing megabyte payloads when it fails.
    EXPECT_TRUE(back == c.payload);
  }
}

// A source larger than what is deflated whole, made as it is read: memory
// stays flat however large it is.
TEST(Compress, ReadsALargeSourceInPieces) {
  // Each byte is computed from its position, so a 96 MiB source needs no buffer.
  class Generated final : public Stream {
   public:
    explicit Generated(std::int64_t size) : size_(size) {}
    std::int64_t Size() const override { return size_; }
    std::int64_t Position() const override { return at_; }
    bool Seek(std::int64_t position) override {
      at_ = position;
      return position >= 0 && position <= size_;
    }
    std::int64_t Read(void* buffer, std::int64_t count) override {
      const std::int64_t n = std::min(count, size_ - at_);
      auto* out = static_cast<unsigned char*>(buffer);
      for (std::int64_t i = 0; i < n; ++i) out[i] = Byte(at_ + i);
      at_ += n;
      return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return -1; }
    // Blocks of 1 KiB, each with its own number.
    static unsigned char Byte(std::int64_t at) {
      // The first four bytes of each block hold the block number, low byte first. The rest is the
      // position mod 251. For example, the byte at 1024 is 1, and the byte at 1030 is 1030 % 251 =
      // 26.
      return static_cast<unsigned char>(at % 1024 < 4 ? (at / 1024) >> (8 * (at % 4)) : at % 251);
    }

   private:
    std::int64_t size_;
    std::int64_t at_ = 0;
  };
  // 96 MiB is far above the whole-source limit, so CompressStream takes the piecewise path.
  constexpr std::int64_t kSize = std::int64_t{96} << 20;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  Generated source(kSize);
  MemoryStream packed;
  ASSERT_TRUE(CompressStream(source, packed));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss counts kilobytes here, so the peak may grow by less than 32 MiB, a third of the
  // source.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes more at the peak";
  // The repeating block pattern must pack below one percent of the source.
  EXPECT_LT(packed.Size(), kSize / 100);
  // It inflates to the source, checked piece by piece.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.bytes().data()));
  z.avail_in = static_cast<uInt>(packed.bytes().size());
  std::string piece(1 << 16, '\0');
  std::int64_t at = 0, wrong = 0;
  int rc = Z_OK;
  // Inflates in 64 KiB pieces and counts mismatches against Byte() instead of keeping the output,
  // so the check also stays in flat memory.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::int64_t n = static_cast<std::int64_t>(piece.size() - z.avail_out);
    for (std::int64_t i = 0; i < n; ++i) wrong += static_cast<unsigned char>(piece[i]) != Generated::Byte(at + i);
    at += n;
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(at, kSize);
  EXPECT_EQ(wrong, 0);
}

TEST(Compress, EmptyPayloadIsACompleteStream) {
  std::string packed = CompressThroughStreams("");
  ASSERT_GE(packed.size(), 8u);
  // 0x78 is zlib's first header byte for deflate with a 32 KiB window.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
  // Adler-32 of nothing is 1.
  EXPECT_EQ(packed.substr(packed.size() - 4), std::string("\0\0\0\1", 4));
  // out is pre-filled so the test shows that Decompress replaces it with the empty result.
  std::string out = "stale";
  EXPECT_TRUE(Decompress(packed, out));
  EXPECT_EQ(out, "");
}

TEST(Compress, WritesAtTheDestinationPosition) {
  MemoryStream src("payload"), dst("HEAD");
  // The packed bytes land after HEAD, at the destination's position, and HEAD stays intact.
  ASSERT_TRUE(dst.Seek(4));
  ASSERT_TRUE(CompressStream(src, dst));
  EXPECT_EQ(dst.bytes().substr(0, 4), "HEAD");
  std::string out;
  ASSERT_TRUE(Decompress(dst.bytes().substr(4), out));
  EXPECT_EQ(out, "payload");
}

TEST(Decompress, RefusesForeignAndTruncatedData) {
  const std::string packed = Compress(Pseudorandom(50000, 7));
  // The cut cases end inside the stream, and the bad checksum case flips one bit of the trailer's
  // last byte. Both the stream form and the buffer form must refuse each case.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not zlib", "this is plain text, not a zlib stream"},
      {"cut in the middle", packed.substr(0, packed.size() / 2)},
      {"cut before the trailer", packed.substr(0, packed.size() - 2)},
      {"bad checksum", packed.substr(0, packed.size() - 1) + char(packed.back() ^ 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream in(c.bytes), out;
    EXPECT_FALSE(DecompressStream(in, out));
    std::string buf;
    EXPECT_FALSE(Decompress(c.bytes, buf));
  }
}

TEST(Decompress, StopsAtTheEndOfTheStreamAndLeavesTrailingBytes) {
  const std::string payload = Pseudorandom(100000, 3);
  const std::string packed = Compress(payload);
  MemoryStream in(packed + "TRAILER"), out;
  ASSERT_TRUE(DecompressStream(in, out));
  EXPECT_EQ(out.bytes(), payload);
  // The source is left just past the zlib stream, so TRAILER is still there to read.
  EXPECT_EQ(in.Position(), static_cast<std::int64_t>(packed.size()));
}

TEST(Decompress, AtMostRefusesOutputAboveTheLimit) {
  // Output far larger than its stream, and output as large as its stream.
  for (const std::string& payload : {std::string(100000, 'x'), Pseudorandom(300000, 5)}) {
    const std::string packed = Compress(payload);
    std::string out = "untouched";
    // A limit one byte below the payload's size is too small, and out keeps its old content.
    EXPECT_EQ(DecompressAtMost(packed, payload.size() - 1, out), InflateResult::kTooLarge);
    EXPECT_EQ(out, "untouched");
    // Without its last byte the stream never ends, which counts as corrupt.
    EXPECT_EQ(DecompressAtMost(packed.substr(0, packed.size() - 1), payload.size(), out), InflateResult::kCorrupt);
    // Bytes after the stream's end are ignored, because inflation stops at that end.
    EXPECT_EQ(DecompressAtMost(packed + "tail", payload.size(), out), InflateResult::kOk);
    EXPECT_EQ(out, payload);
    // A limit of 0 refuses any non-empty output.
    EXPECT_EQ(DecompressAtMost(packed, 0, out), InflateResult::kTooLarge);
    ASSERT_TRUE(Decompress(packed, out));
    EXPECT_EQ(out, payload);
  }
}

TEST(Decompress, ReadsFromTheSourcePosition) {
  const std::string packed = Compress("abc");
  MemoryStream in("xx" + packed), out;
  // DecompressStream starts at the source's current position, after the two junk bytes.
  ASSERT_TRUE(in.Seek(2));
  ASSERT_TRUE(DecompressStream(in, out));
  EXPECT_EQ(out.bytes(), "abc");
}

TEST(ByteArrays, WriteAtTheStartWithoutShorteningAndReadTheWhole) {
  MemoryStream s("0123456789");
  ASSERT_TRUE(s.Seek(7));
  // Writes from the start whatever the position, overwriting without truncating. The position ends
  // just after the written bytes.
  ASSERT_TRUE(StreamFromByteArray("abcd", s));
  EXPECT_EQ(s.bytes(), "abcd456789");
  EXPECT_EQ(s.Position(), 4);
  // An empty write still rewinds to 0 and changes nothing.
  ASSERT_TRUE(StreamFromByteArray("", s));
  EXPECT_EQ(s.bytes(), "abcd456789");
  EXPECT_EQ(s.Position(), 0);

  // Reads the whole stream from the start and leaves the position at its end.
  EXPECT_EQ(ByteArrayFromStream(s), "abcd456789");
  EXPECT_EQ(s.Position(), 10);
  MemoryStream empty;
  EXPECT_EQ(ByteArrayFromStream(empty), "");
}

}  // namespace
}  // namespace kz
