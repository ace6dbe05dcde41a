#include "core/mms/graphic.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "picture_codec.h"
#include "platform/module.h"

namespace quillon {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are handed to libjpeg as B, G, R, A bytes");

// ------------------------------------------------------------------ helpers

std::uint32_t Le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
std::uint32_t Be16(std::string_view b, std::size_t at) {
  return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SizeAllowed(std::int64_t width, std::int64_t height, const TPictureBound& bound = kAnyPictureBound) {
  return width > 0 && height > 0 && width <= bound.MaxSide && height <= bound.MaxSide &&
         width * height <= bound.MaxPixels;
}

// The libgd work lives in a module of its own (picture_codec.h), opened at
// the first picture that needs it: libgd brings a dozen codec libraries
// that a program start should not pay for.
const TPictureCodec& PictureCodec() {
  try {
    return *platform::ProgramModule(kPictureCodecModule).Entry<TPictureCodecEntry>(kPictureCodecEntry)();
  } catch (const platform::TModuleError& e) {
    WriteErrorLog(e.what());
    throw TMMSError(std::string("图片处理组件无法加载：") + kPictureCodecModule);
  }
}

// ---------------------------------------------------------------- dimensions

std::optional<std::pair<int, int>> BmpDimensions(std::string_view b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const std::uint32_t header = Le32(b, 14);
  if (header == 12) return std::pair<int, int>(static_cast<int>(Le16(b, 18)), static_cast<int>(Le16(b, 20)));
  const auto width = static_cast<std::int32_t>(Le32(b, 18));
  const auto height = static_cast<std::int32_t>(Le32(b, 22));
  if (height == INT32_MIN) return std::nullopt;
  return std::pair<int, int>(width, height < 0 ? -height : height);
}

// Skips the data sub-blocks at `at`, up to and past the empty one that ends
// them; the position after them (beyond the end for data cut short).
std::size_t SkipSubBlocks(std::string_view b, std::size_t at) {
  while (at < b.size() && b[at] != 0) at += 1 + static_cast<unsigned char>(b[at]);
  return at + 1;
}

// The canvas a GIF is shown on: its logical screen, grown to hold every
// image where the image is placed. The decoder here allocates the first
// image's size, a phone the whole canvas, and each later image may be as
// large as the first: a small file could otherwise ask either for
// gigabytes. Nothing for data that is no GIF or holds no image.
std::optional<std::pair<int, int>> GifDimensions(std::string_view b) {
  if (b.size() < 13 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
  std::uint32_t width = Le16(b, 6), height = Le16(b, 8);
  bool image = false;
  std::size_t at = 13;
  const auto flags = static_cast<unsigned char>(b[10]);
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  // Every image up to the trailer. Decoders part at a byte between blocks
  // that starts none: Qt, giflib and browsers stop there, but ImageMagick,
  // libgd and Pillow skip it and read on from the next block, to images a
  // stopping decoder never sees. Such a byte is skipped here too, so that
  // whatever any of them shows is weighed. A block cut short ends the data
  // for every decoder.
  while (at < b.size()) {
    const auto kind = static_cast<unsigned char>(b[at]);
    if (kind == 0x3B) break;  // the trailer
    if (kind == 0x2C) {
      if (at + 10 > b.size()) break;
      width = std::max(width, Le16(b, at + 1) + Le16(b, at + 5));
      height = std::max(height, Le16(b, at + 3) + Le16(b, at + 7));
      image = true;
      const auto local = static_cast<unsigned char>(b[at + 9]);
      at += 10;
      if (local & 0x80) at += 3u << ((local & 7) + 1);
      at = SkipSubBlocks(b, at + 1);  // after the LZW code size
    } else if (kind == 0x21) {
      at = SkipSubBlocks(b, at + 2);  // introducer and label, then sub-blocks
    } else {
      ++at;  // a stray byte
    }
  }
  if (!image) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(width), static_cast<int>(height));
}

std::optional<std::pair<int, int>> JpegDimensions(std::string_view b) {
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8) {
    return std::nullopt;
  }
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::uint32_t length = Be16(b, at + 2);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      return std::pair<int, int>(static_cast<int>(Be16(b, at + 7)), static_cast<int>(Be16(b, at + 5)));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ decoding

// Uncompressed 24- and 32-bit bitmaps, the form photos are saved in, are
// read here directly: through libgd's byte-by-byte reader a photo takes
// several times as long. Every other bitmap goes to libgd.
bool DecodePlainBmp(std::string_view b, TGraphic& out) {
  if (b.size() < 54) return false;
  const std::uint32_t header = Le32(b, 14);
  if (header < 40) return false;
  const std::uint32_t bits = Le16(b, 28);
  const std::uint32_t compression = Le32(b, 30);
  if ((bits != 24 && bits != 32) || compression != 0 || Le16(b, 26) != 1) return false;
  const auto width = static_cast<std::int32_t>(Le32(b, 18));
  const auto raw_height = static_cast<std::int32_t>(Le32(b, 22));
  if (raw_height == INT32_MIN) return false;
  const bool top_down = raw_height < 0;
  const std::int32_t height = top_down ? -raw_height : raw_height;
  if (!SizeAllowed(width, height)) return false;
  const std::size_t bytes_per_pixel = bits / 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::size_t offset = Le32(b, 10);
  if (offset > b.size() || (b.size() - offset) / stride < static_cast<std::size_t>(height)) return false;
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto* data = reinterpret_cast<const unsigned char*>(b.data()) + offset;
  for (std::int32_t y = 0; y < height; ++y) {
    const unsigned char* src = data + stride * static_cast<std::size_t>(top_down ? y : height - 1 - y);
    std::uint32_t* dst = out.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::int32_t x = 0; x < width; ++x, src += bytes_per_pixel) {
      dst[x] = 0xFF000000u | (std::uint32_t{src[2]} << 16) | (std::uint32_t{src[1]} << 8) | src[0];
    }
  }
  return true;
}

// ------------------------------------------------------------------ encoding

struct JpegErrorExit {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Translucent pixels are drawn over white, as on an opaque bitmap.
std::uint32_t OverWhite(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  auto mix = [a](std::uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return 0xFF000000u | (mix((p >> 16) & 0xFF) << 16) | (mix((p >> 8) & 0xFF) << 8) | mix(p & 0xFF);
}

std::string EncodeJpeg(const TGraphic& g) {
  std::vector<std::uint32_t> row(static_cast<std::size_t>(g.Width));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo;
  JpegErrorExit error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorExit*>(c->err)->jump, 1); };
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw TMMSError("图片无法保存为JPEG");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(g.Width);
  cinfo.image_height = static_cast<JDIMENSION>(g.Height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint32_t* src = g.Pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * row.size();
    const bool opaque = std::all_of(src, src + row.size(), [](std::uint32_t p) { return p >= 0xFF000000u; });
    if (!opaque) std::transform(src, src + row.size(), row.begin(), OverWhite);
    JSAMPROW line = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(opaque ? src : row.data()));
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace

// --------------------------------------------------------------------- public

TGraphicClass GraphicClassOfFile(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return TGraphicClass::None;
  const std::string ext = Lower(base.substr(dot));
  if (ext == ".bmp") return TGraphicClass::Bitmap;
  if (ext == ".jpg" || ext == ".jpeg") return TGraphicClass::Jpeg;
  if (ext == ".gif") return TGraphicClass::Gif;
  return TGraphicClass::None;
}

TGraphicClass FindGraphicClass(const TGraphic& graphic) {
  for (TGraphicClass cls : kRegisteredGraphicClasses) {
    if (graphic.Class == cls) return cls;
  }
  return TGraphicClass::None;
}

TGraphic GraphicToBitmap(const TGraphic& graphic) {
  TGraphic out;
  out.Class = TGraphicClass::Bitmap;
  out.Width = graphic.Width;
  out.Height = graphic.Height;
  out.Pixels.resize(graphic.Pixels.size());
  std::transform(graphic.Pixels.begin(), graphic.Pixels.end(), out.Pixels.begin(), OverWhite);
  return out;
}

std::optional<std::pair<int, int>> GraphicDimensions(std::string_view bytes, TGraphicClass cls) {
  switch (cls) {
    case TGraphicClass::Jpeg: return JpegDimensions(bytes);
    case TGraphicClass::Gif: return GifDimensions(bytes);
    case TGraphicClass::Bitmap: return BmpDimensions(bytes);
    case TGraphicClass::None: break;
  }
  return std::nullopt;
}

bool JpegRunsToItsEnd(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  std::size_t i = 2;
  while (i + 1 < n) {
    if (b[i] != 0xFF) {
      // Entropy-coded data after a scan header: on to the next marker.
      const void* next = std::memchr(b + i, 0xFF, n - i);
      if (!next) return false;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(next) - b);
      continue;
    }
    const unsigned char marker = b[i + 1];
    if (marker == 0xD9) return true;
    if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += marker == 0xFF ? 1 : 2;  // stuffed byte, fill byte, restart marker
      continue;
    }
    if (i + 3 >= n) return false;
    const std::size_t length = (std::size_t{b[i + 2]} << 8) | b[i + 3];
    if (length < 2) return false;
    i += 2 + length;
  }
  return false;
}

std::optional<TGraphic> DecodeGraphic(std::string bytes, TGraphicClass cls, std::string* error,
                                      const TPictureBound& bound) {
  auto fail = [error](const char* why) -> std::optional<TGraphic> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (cls == TGraphicClass::None) return fail("彩信不支持该图形格式");
  const auto size = GraphicDimensions(bytes, cls);
  if (!size) return fail("图片格式错误");
  const bool as_sent = cls == TGraphicClass::Gif;
  if (!SizeAllowed(size->first, size->second, bound) ||
      (as_sent && !SizeAllowed(size->first, size->second, kFramePictureBound))) {
    return fail("图片尺寸超出限制");
  }
  if (cls == TGraphicClass::Jpeg && !JpegRunsToItsEnd(bytes)) return fail("图片文件不完整");
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("图片文件太大");
  TGraphic out;
  out.Class = cls;
  if (cls != TGraphicClass::Bitmap || !DecodePlainBmp(bytes, out)) {
    std::string why;
    try {
      if (!PictureCodec().Decode(bytes, cls, out, why)) return fail(why.c_str());
    } catch (const TMMSError& e) {
      return fail(e.what());
    }
    // The decoder's own reading of the header, should it differ.
    if (!SizeAllowed(out.Width, out.Height, bound)) return fail("图片尺寸超出限制");
  }
  out.Encoded = std::move(bytes);
  return out;
}

std::optional<TGraphic> LoadGraphicFile(const std::string& path, std::string* error, const TPictureBound& bound) {
  const TGraphicClass cls = GraphicClassOfFile(path);
  if (cls == TGraphicClass::None) {
    if (error) *error = "彩信不支持该图形格式";
    return std::nullopt;
  }
  // Read in one piece: a photo's bitmap is tens of megabytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size < 0 || !in.seekg(0) || !in.read(bytes.data(), size)) {
    if (error) *error = "图片文件无法读取";
    return std::nullopt;
  }
  return DecodeGraphic(std::move(bytes), cls, error, bound);
}

std::optional<TGraphic> LoadImagesFolderGraphic(const std::string& program_dir, std::string_view name) {
  if (!IsSafePathSegment(name)) return std::nullopt;
  return LoadGraphicFile(JoinPath(JoinPath(program_dir, "Images"), name));
}

std::string SaveGraphic(const TGraphic& graphic, TGraphicClass as) {
  if (graphic.Class == as && !graphic.Encoded.empty()) return graphic.Encoded;
  if (graphic.Empty() ||
      graphic.Pixels.size() != static_cast<std::size_t>(graphic.Width) * static_cast<std::size_t>(graphic.Height)) {
    throw TMMSError("图片没有内容，无法保存");
  }
  if (!SizeAllowed(graphic.Width, graphic.Height)) throw TMMSError("图片尺寸超出限制");
  switch (as) {
    case TGraphicClass::Jpeg: return EncodeJpeg(graphic);
    case TGraphicClass::Gif:
    case TGraphicClass::Bitmap: {
      std::string out, why;
      const bool ok = as == TGraphicClass::Bitmap ? PictureCodec().Encode(GraphicToBitmap(graphic), as, out, why)
                                                  : PictureCodec().Encode(graphic, as, out, why);
      if (!ok) throw TMMSError(why);
      return out;
    }
    case TGraphicClass::None: break;
  }
  throw TMMSError("彩信不支持该图形格式");
}

TGraphic ConvertGraphic(TGraphic graphic, TGraphicClass as) {
  graphic.Encoded = SaveGraphic(graphic, as);
  graphic.Class = as;
  return graphic;
}

}  // namespace quillon
