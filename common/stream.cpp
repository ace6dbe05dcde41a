#include "kzcommon/stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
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

// Deflate through libdeflate: its level 7 (lazy matching, with better
// block splitting and Huffman codes than zlib's) writes a zlib stream no
// larger than zlib's level 9 does on the number lists, texts, databases
// and programs this system packs, several times faster (its levels 8 and
// up are slower than zlib on databases). Its state is a few megabytes and
// costly to set up, so each thread keeps one.
constexpr int kDeflateLevel = 7;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor& ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kDeflateLevel));
  if (!compressor) throw std::bad_alloc();
  return *compressor;
}

// The zlib stream (RFC 1950) of the bytes.
std::string DeflateZlib(std::string_view bytes) {
  libdeflate_compressor& compressor = ThreadCompressor();
  std::string out;
  out.reserve(libdeflate_zlib_compress_bound(&compressor, bytes.size()));
  quillon::platform::PrefaultForWriting(out.data(), out.capacity());
  out.resize(out.capacity());
  const size_t size = libdeflate_zlib_compress(&compressor, bytes.data(), bytes.size(), out.data(), out.size());
  // The bound always leaves room; nothing else makes it fail.
  if (size == 0) throw std::bad_alloc();
  out.resize(size);
  return out;
}

struct Inflater {
  z_stream z{};
  bool open = false;
  Inflater() { open = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

constexpr size_t kZlibBuffer = 65536;

bool WriteAll(Stream& s, const unsigned char* data, size_t n) {
  return n == 0 || s.Write(data, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n);
}

}  // namespace

bool CompressStream(Stream& source, Stream& destination) {
  if (!source.Seek(0)) return false;
  // The whole source first: deflate finds its matches across all of it.
  // A stream may hand out fewer bytes than asked for (a pipe, a socket, a
  // file being written): only a read of 0 ends the source.
  std::string plain;
  plain.reserve(static_cast<size_t>(std::max<std::int64_t>(source.Size(), 0) + kCompressChunk));
  for (;;) {
    const size_t at = plain.size();
    plain.resize(at + kCompressChunk);
    const std::int64_t got = source.Read(plain.data() + at, kCompressChunk);
    if (got < 0 || got > kCompressChunk) return false;
    plain.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  // A source that ends short of its own size lost bytes on the way: the
  // packet would be cut without anyone noticing.
  if (static_cast<std::int64_t>(plain.size()) < source.Size()) return false;
  std::string packed;
  try {
    packed = DeflateZlib(plain);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
  for (size_t done = 0; done < packed.size(); done += kZlibBuffer) {
    if (!WriteAll(destination, bytes + done, std::min(kZlibBuffer, packed.size() - done))) return false;
  }
  return true;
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

std::string Compress(std::string_view bytes) { return DeflateZlib(bytes); }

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
