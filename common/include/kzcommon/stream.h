// Byte streams and zlib compression of the common library.
//
// A stream is read and written through virtual operations, so a caller's own
// stream (a file, a memory buffer) can be passed without copying it first.
// Bytes are held in std::string throughout the project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  // Moves to an absolute position (0..Size()); returns false when it cannot.
  virtual bool Seek(std::int64_t position) = 0;
  // Reads up to `count` bytes at the position; returns how many, -1 on error.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes `count` bytes at the position, growing the stream as needed;
  // returns how many were written, -1 on error.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
};

// A stream over bytes in memory.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() const override { return position_; }
  bool Seek(std::int64_t position) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;

  const std::string& bytes() const { return bytes_; }
  std::string TakeBytes();

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

// Size of the chunks that both directions move between stream and zlib.
inline constexpr std::int64_t kCompressChunk = 16534;

// Deflates the whole source (from position 0, read until a read returns no
// more bytes, however few each read gives) into a zlib stream (RFC 1950)
// with level 9's header ("78 DA") and no larger than zlib's level 9 makes
// it, written at the destination's position, which is left at the end of
// the compressed data. The source is read in pieces: up to 4 MiB of it is
// held to be deflated whole by the faster of two deflaters where it is the
// tighter; a larger source streams through zlib's level 9, in flat memory.
// False on a stream or allocation error, and when the source ends before
// its size.
bool CompressStream(Stream& source, Stream& destination);

// Inflates one zlib stream that starts at the source's position into the
// destination, then rewinds the destination to 0. The source is left just
// behind the compressed data; bytes after it are not read. False on corrupt
// data, on a source that ends before the zlib stream does, and on a stream
// error; what was written so far stays in the destination.
bool DecompressStream(Stream& source, Stream& destination);

// Writes the bytes at position 0 of the stream and leaves the position
// behind them. The stream is not shortened: bytes beyond them stay. False on
// a seek or write error.
bool StreamFromByteArray(std::string_view bytes, Stream& stream);

// The whole stream, read from position 0 (the position is left at the end);
// nullopt on a seek or read error.
std::optional<std::string> ByteArrayFromStream(Stream& stream);

// Whole-buffer forms of compression and decompression. Compress writes
// the same bytes as CompressStream.
std::string Compress(std::string_view bytes);
// False when `compressed` does not start with one whole zlib stream.
bool Decompress(std::string_view compressed, std::string& out);

// As Decompress, for bytes from outside whose unpacked size must stay
// bounded: more than `max_size` bytes of output is refused.
enum class InflateResult { kOk, kCorrupt, kTooLarge };
InflateResult DecompressAtMost(std::string_view compressed, std::size_t max_size, std::string& out);

}  // namespace kz
