#include "kzcommon/stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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

// zlib's window state is large; keep it off the caller's stack and release
// it on every path.
struct Deflater {
  z_stream z{};
  bool open = false;
  Deflater() { open = deflateInit(&z, Z_BEST_COMPRESSION) == Z_OK; }
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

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
  Deflater d;
  if (!d.open || !source.Seek(0)) return false;
  auto in = std::make_unique<unsigned char[]>(kCompressChunk);
  auto out = std::make_unique<unsigned char[]>(kZlibBuffer);
  // A stream may hand out fewer bytes than asked for (a pipe, a socket, a
  // file being written): only a read of 0 ends the source.
  std::int64_t total = 0;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    std::int64_t got = source.Read(in.get(), kCompressChunk);
    if (got < 0 || got > kCompressChunk) return false;
    total += got;
    if (got == 0) flush = Z_FINISH;
    d.z.next_in = in.get();
    d.z.avail_in = static_cast<uInt>(got);
    int rc;
    do {
      d.z.next_out = out.get();
      d.z.avail_out = kZlibBuffer;
      rc = deflate(&d.z, flush);
      if (rc == Z_STREAM_ERROR) return false;
      if (!WriteAll(destination, out.get(), kZlibBuffer - d.z.avail_out)) return false;
    } while (d.z.avail_out == 0);
    if (flush == Z_FINISH && rc != Z_STREAM_END) return false;
  }
  // A source that ends short of its own size lost bytes on the way: the
  // packet would be cut without anyone noticing.
  return total >= source.Size();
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
  std::string out;
  out.resize(compressBound(static_cast<uLong>(bytes.size())));
  uLongf size = static_cast<uLongf>(out.size());
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    // compressBound guarantees room; only an allocation failure lands here.
    throw std::bad_alloc();
  }
  out.resize(size);
  return out;
}

bool Decompress(std::string_view compressed, std::string& out) {
  return DecompressAtMost(compressed, std::string::npos, out) == InflateResult::kOk;
}

InflateResult DecompressAtMost(std::string_view compressed, std::size_t max_size, std::string& out) {
  Inflater f;
  if (!f.open) throw std::bad_alloc();
  std::string plain;
  f.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  f.z.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
  std::size_t fed = f.z.avail_in;
  auto chunk = std::make_unique<unsigned char[]>(kZlibBuffer);
  while (true) {
    f.z.next_out = chunk.get();
    f.z.avail_out = kZlibBuffer;
    int rc = inflate(&f.z, Z_NO_FLUSH);
    std::size_t produced = kZlibBuffer - f.z.avail_out;
    if (produced > max_size - std::min(max_size, plain.size())) return InflateResult::kTooLarge;
    plain.append(reinterpret_cast<const char*>(chunk.get()), produced);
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
  out = std::move(plain);
  return InflateResult::kOk;
}

}  // namespace kz
