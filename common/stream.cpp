#include "kzcommon/stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "platform/memory.h"

namespace kz {

bool MemoryStream::Seek(std::int64_t position) {
  if (position < 0 || position > Size()) return false;
  position_ = position;
  return true;
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) {
  if (count < 0) return -1;
  std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count < 0) return -1;
  auto end = static_cast<size_t>(position_ + count);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

std::string MemoryStream::TakeBytes() {
  position_ = 0;
  return std::move(bytes_);
}

namespace {

constexpr size_t kZlibBuffer = 65536;

bool WriteAll(Stream& s, const unsigned char* data, size_t n) {
  return n == 0 || s.Write(data, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n);
}

bool WriteAll(Stream& s, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t done = 0; done < bytes.size(); done += kZlibBuffer) {
    if (!WriteAll(s, data + done, std::min(kZlibBuffer, bytes.size() - done))) return false;
  }
  return true;
}

// The stream is zlib's level 9 (RFC 1950), as a strict peer expects it,
// header "78 DA" included, and never larger than zlib's level 9 makes it.
// libdeflate's level 7 deflates several times faster and, on the number
// lists and texts this system sends, tighter; but on some data (small
// inputs, long runs, some program and database files) zlib's level 9 is
// tighter. So a source is deflated whole by libdeflate, and zlib's level 9
// is tried beside it wherever it may win: on sources up to kAlwaysCompare
// bytes, on sources that pack to a small part of themselves (zlib's level
// 9 finds their long matches at once), and on sources of which libdeflate
// does not pack every one of kWindows samples clearly tighter; the smaller
// stream is written. A source
// above kWholeLimit goes through zlib's level 9 alone, piece by piece, so
// that memory stays flat whatever the source's size.
constexpr size_t kAlwaysCompare = 64 * 1024;
constexpr size_t kWindow = 64 * 1024;
constexpr size_t kWindows = 3;
constexpr size_t kWholeLimit = 4 * 1024 * 1024;

// libdeflate's state is a few megabytes and costly to set up, so each
// thread keeps one.
constexpr int kFastLevel = 7;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor& ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kFastLevel));
  if (!compressor) throw std::bad_alloc();
  return *compressor;
}

// The zlib stream of the bytes by libdeflate, with level 9's header.
std::string FastDeflate(std::string_view bytes) {
  libdeflate_compressor& compressor = ThreadCompressor();
  std::string out;
  out.reserve(libdeflate_zlib_compress_bound(&compressor, bytes.size()));
  quillon::platform::PrefaultForWriting(out.data(), out.capacity());
  out.resize(out.capacity());
  const size_t size = libdeflate_zlib_compress(&compressor, bytes.data(), bytes.size(), out.data(), out.size());
  // The bound always leaves room; nothing else makes it fail.
  if (size < 2) throw std::bad_alloc();
  out.resize(size);
  // The level is a hint in the header, outside the checksum: 0x78DA is a
  // multiple of 31, as the header's check asks.
  out[1] = static_cast<char>(0xDA);
  return out;
}

// zlib's level 9, fed piece by piece; what it writes goes to `sink`.
class Level9Deflater {
 public:
  explicit Level9Deflater(std::function<bool(std::string_view)> sink)
      : sink_(std::move(sink)), buffer_(std::make_unique<unsigned char[]>(kZlibBuffer)) {
    if (deflateInit(&z_, 9) != Z_OK) throw std::bad_alloc();
  }
  ~Level9Deflater() { deflateEnd(&z_); }
  Level9Deflater(const Level9Deflater&) = delete;
  Level9Deflater& operator=(const Level9Deflater&) = delete;

  bool Feed(std::string_view bytes) { return Run(bytes, Z_NO_FLUSH); }
  bool Finish() { return Run({}, Z_FINISH); }

 private:
  bool Run(std::string_view bytes, int flush) {
    while (true) {
      // zlib counts in 32 bits: larger inputs go in slices.
      const size_t slice = std::min<size_t>(bytes.size(), UINT32_MAX);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z_.avail_in = static_cast<uInt>(slice);
      const bool last = slice == bytes.size();
      int rc = Z_OK;
      do {
        z_.next_out = buffer_.get();
        z_.avail_out = kZlibBuffer;
        rc = deflate(&z_, last ? flush : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) return false;
        const size_t n = kZlibBuffer - z_.avail_out;
        if (n > 0 && !sink_({reinterpret_cast<const char*>(buffer_.get()), n})) return false;
      } while (z_.avail_out == 0);
      bytes.remove_prefix(slice);
      if (last) return flush != Z_FINISH || rc == Z_STREAM_END;
    }
  }

  z_stream z_{};
  std::function<bool(std::string_view)> sink_;
  std::unique_ptr<unsigned char[]> buffer_;
};

std::string Level9(std::string_view bytes) {
  std::string out;
  out.reserve(compressBound(static_cast<uLong>(std::min<size_t>(bytes.size(), kWholeLimit))));
  Level9Deflater deflater([&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  if (!deflater.Feed(bytes) || !deflater.Finish()) throw std::bad_alloc();
  return out;
}

// Whether zlib's level 9 may write less than libdeflate's `fast` stream.
bool Level9MayBeSmaller(std::string_view bytes, const std::string& fast) {
  if (bytes.size() <= kAlwaysCompare) return true;
  if (fast.size() * 32 <= bytes.size()) return true;
  // Windows spread over the source show how the two fare on each kind of
  // data it holds: libdeflate must be clearly ahead on every one.
  for (size_t i = 0; i < kWindows; ++i) {
    const std::string_view window = bytes.substr((bytes.size() - kWindow) * i / (kWindows - 1), kWindow);
    if (FastDeflate(window).size() * 100 > Level9(window).size() * 98) return true;
  }
  return false;
}

// A source held whole: the smaller of the two streams, zlib's own on a tie.
std::string DeflateWhole(std::string_view bytes) {
  std::string fast = FastDeflate(bytes);
  if (!Level9MayBeSmaller(bytes, fast)) return fast;
  std::string level9 = Level9(bytes);
  return level9.size() <= fast.size() ? level9 : fast;
}

struct Inflater {
  z_stream z{};
  bool open = false;
  Inflater() { open = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

bool CompressStream(Stream& source, Stream& destination) {
  if (!source.Seek(0)) return false;
  // A stream may hand out fewer bytes than asked for (a pipe, a socket, a
  // file being written): only a read of 0 ends the source. Up to
  // kWholeLimit bytes are gathered to be deflated whole.
  std::string plain;
  plain.reserve(static_cast<size_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(source.Size(), 0), kWholeLimit) + kCompressChunk));
  std::int64_t total = 0;
  const auto read = [&](std::string& into) -> std::int64_t {
    const size_t at = into.size();
    into.resize(at + kCompressChunk);
    const std::int64_t got = source.Read(into.data() + at, kCompressChunk);
    into.resize(at + static_cast<size_t>(std::clamp<std::int64_t>(got, 0, kCompressChunk)));
    if (got > kCompressChunk) return -1;
    if (got > 0) total += got;
    return got;
  };
  std::int64_t got = 0;
  while (plain.size() <= kWholeLimit && (got = read(plain)) > 0) {
  }
  if (got < 0) return false;
  try {
    if (got == 0) {
      // A source that ends short of its own size lost bytes on the way: the
      // packet would be cut without anyone noticing.
      if (total < source.Size()) return false;
      return WriteAll(destination, DeflateWhole(plain));
    }
    // Larger than what is deflated whole: through zlib's level 9 as it
    // comes, one chunk at a time.
    Level9Deflater deflater([&destination](std::string_view piece) { return WriteAll(destination, piece); });
    if (!deflater.Feed(plain)) return false;
    std::string().swap(plain);
    std::string chunk;
    chunk.reserve(kCompressChunk);
    while ((got = read(chunk)) > 0) {
      if (!deflater.Feed(chunk)) return false;
      chunk.clear();
    }
    if (got < 0 || total < source.Size()) return false;
    return deflater.Finish();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DecompressStream(Stream& source, Stream& destination) {
  Inflater f;
  if (!f.open) return false;
  auto in = std::make_unique<unsigned char[]>(kZlibBuffer);
  auto out = std::make_unique<unsigned char[]>(kCompressChunk);
  const std::int64_t start = source.Position();
  std::int64_t consumed = 0;
  bool ended = false;
  while (!ended) {
    std::int64_t got = source.Read(in.get(), kZlibBuffer);
    if (got < 0) return false;
    if (got == 0) break;  // the source ran out inside the zlib stream
    f.z.next_in = in.get();
    f.z.avail_in = static_cast<uInt>(got);
    do {
      f.z.next_out = out.get();
      f.z.avail_out = kCompressChunk;
      int rc = inflate(&f.z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
        return false;
      }
      if (!WriteAll(destination, out.get(), kCompressChunk - f.z.avail_out)) return false;
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      if (rc == Z_BUF_ERROR && f.z.avail_in == 0) break;  // needs more input
    } while (f.z.avail_in > 0 || f.z.avail_out == 0);
    consumed += got - f.z.avail_in;
  }
  // Leave the source just behind the compressed data.
  source.Seek(start + consumed);
  if (!ended) return false;
  return destination.Seek(0);
}

bool StreamFromByteArray(std::string_view bytes, Stream& stream) {
  if (!stream.Seek(0)) return false;
  return WriteAll(stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> ByteArrayFromStream(Stream& stream) {
  const std::int64_t size = stream.Size();
  if (size < 0 || !stream.Seek(0)) return std::nullopt;
  std::string out(static_cast<size_t>(size), '\0');
  std::int64_t done = 0;
  while (done < size) {
    std::int64_t n = stream.Read(out.data() + done, size - done);
    if (n <= 0) return std::nullopt;
    done += n;
  }
  return out;
}

std::string Compress(std::string_view bytes) {
  return bytes.size() <= kWholeLimit ? DeflateWhole(bytes) : Level9(bytes);
}

bool Decompress(std::string_view compressed, std::string& out) {
  return DecompressAtMost(compressed, std::string::npos, out) == InflateResult::kOk;
}

InflateResult DecompressAtMost(std::string_view compressed, std::size_t max_size, std::string& out) {
  Inflater f;
  if (!f.open) throw std::bad_alloc();
  // Inflated straight into the result, which grows by doubling from a
  // guess of four times the compressed size (what texts and number lists
  // come to): no bounce buffer, and what is
  // unpacked moves only when the guess was short. It may hold one byte
  // more than `max_size`, which shows that the output crossed it.
  const std::size_t cap = max_size >= SIZE_MAX - 1 ? SIZE_MAX : max_size + 1;
  std::string plain;
  std::size_t used = 0;
  f.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  f.z.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
  std::size_t fed = f.z.avail_in;
  while (true) {
    if (used == plain.size()) {
      if (plain.size() >= cap) return InflateResult::kTooLarge;
      const std::size_t grow = std::max({kZlibBuffer, plain.size(), std::min(compressed.size(), SIZE_MAX / 8) * 4});
      const std::size_t size = plain.size() + std::min(grow, cap - plain.size());
      plain.reserve(size);
      quillon::platform::PrefaultForWriting(plain.data() + used, plain.capacity() - used);
      plain.resize(size);
    }
    const std::size_t room = std::min<std::size_t>(plain.size() - used, UINT32_MAX);
    f.z.next_out = reinterpret_cast<Bytef*>(plain.data() + used);
    f.z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&f.z, Z_NO_FLUSH);
    used += room - f.z.avail_out;
    if (used > max_size) return InflateResult::kTooLarge;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && f.z.avail_in == 0 && fed < compressed.size()) {
      // Inputs above 4 GiB arrive in slices of what zlib can count.
      std::size_t next = std::min<std::size_t>(compressed.size() - fed, UINT32_MAX);
      f.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
      f.z.avail_in = static_cast<uInt>(next);
      fed += next;
      continue;
    }
    if (rc != Z_OK) return InflateResult::kCorrupt;  // corrupt, or the input ended inside the stream
  }
  plain.resize(used);
  out = std::move(plain);
  return InflateResult::kOk;
}

}  // namespace kz
