/*
 * Decodes JPEG, GIF and bitmap bytes into 32-bit ARGB pixels, and encodes pixels back to GIF or
 * bitmap, all through libgd. Both operations are published as a constant table of two function
 * pointers through one C-linkage entry point. Decode silences libgd once, picks a loader by class,
 * refuses empty or oversized images and copies the pixels out. Encode refuses every class but GIF
 * and bitmap, and turns any exception thrown by the helpers into the user-facing `error` text.
 */
#include "picture_codec.h"

#include <gd.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quillon {
namespace {

// The product is formed in 64 bits, so an image of 70000 × 70000 cannot overflow before it is
// compared with kMaxGraphicPixels.
bool SizeAllowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxGraphicPixels;
}

// libgd reports damaged files on stderr by default; here a damaged file is
// an answer (no picture), not something to print.
void SilenceGd() {
  // call_once installs the discarding handler a single time, even when several threads decode at
  // once.
  static std::once_flag once;
  std::call_once(once, [] { gdSetErrorMethod([](int, const char*, va_list) {}); });
}

// Null is tolerated, so a GdImage that holds a failed create can still be destroyed.
struct GdDeleter {
  void operator()(gdImagePtr im) const {
    if (im) gdImageDestroy(im);
  }
};
using GdImage = std::unique_ptr<gdImage, GdDeleter>;

// Buffers returned by gdImageGifPtr and gdImageBmpPtr must be released with gdFree.
struct GdFree {
  void operator()(void* p) const { gdFree(p); }
};

// ------------------------------------------------------------------ decoding

std::uint32_t AlphaFromGd(int gd_alpha) {
  // libgd: 0 opaque .. 127 transparent
  return static_cast<std::uint32_t>((127 - std::clamp(gd_alpha, 0, 127)) * 255 / 127);
}

// The output is row-major 0xAARRGGBB. For a palette image, the index marked transparent gets alpha
// 0 whatever its palette alpha. Otherwise libgd's 0..127 alpha becomes 255..0; for example, gd 0
// becomes 255 and gd 127 becomes 0.
void PixelsFromGd(gdImagePtr im, TGraphic& out) {
  out.Width = gdImageSX(im);
  out.Height = gdImageSY(im);
  out.Pixels.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
  std::uint32_t* dst = out.Pixels.data();
  for (int y = 0; y < out.Height; ++y) {
    for (int x = 0; x < out.Width; ++x, ++dst) {
      if (gdImageTrueColor(im)) {
        const int p = im->tpixels[y][x];
        *dst = (AlphaFromGd(gdTrueColorGetAlpha(p)) << 24) | (static_cast<std::uint32_t>(p) & 0xFFFFFFu);
      } else {
        const int i = im->pixels[y][x];
        const std::uint32_t alpha = i == im->transparent ? 0u : AlphaFromGd(im->alpha[i]);
        *dst = (alpha << 24) | (static_cast<std::uint32_t>(im->red[i]) << 16) |
               (static_cast<std::uint32_t>(im->green[i]) << 8) | static_cast<std::uint32_t>(im->blue[i]);
      }
    }
  }
}

// `bytes` is non-const because libgd takes void*. The JPEG loader is asked to ignore warnings.
// Class None yields null, which Decode reports as a format error.
gdImagePtr GdFromBytes(std::string& bytes, TGraphicClass cls) {
  const int size = static_cast<int>(bytes.size());
  void* data = bytes.data();
  switch (cls) {
    case TGraphicClass::Jpeg: return gdImageCreateFromJpegPtrEx(size, data, 1);
    case TGraphicClass::Gif: return gdImageCreateFromGifPtr(size, data);
    case TGraphicClass::Bitmap: return gdImageCreateFromBmpPtr(size, data);
    case TGraphicClass::None: break;
  }
  return nullptr;
}

// ------------------------------------------------------------------ encoding

GdImage GdFromPixels(const TGraphic& g) {
  // A create that fails throws, and Encode turns the exception into `error`.
  GdImage im(gdImageCreateTrueColor(g.Width, g.Height));
  if (!im) throw TMMSError("图片太大，无法保存");
  // Blending is off, so each written pixel replaces the canvas value instead of being mixed with
  // it.
  gdImageSaveAlpha(im.get(), 1);
  gdImageAlphaBlending(im.get(), 0);
  const std::uint32_t* src = g.Pixels.data();
  for (int y = 0; y < g.Height; ++y) {
    for (int x = 0; x < g.Width; ++x, ++src) {
      // Shifting by 25 keeps the top 7 bits of alpha. Alpha 255 gives 127 and therefore gd 0,
      // which is opaque. Alpha 0 gives gd 127, which is fully transparent.
      const int alpha = 127 - static_cast<int>(*src >> 25);
      im->tpixels[y][x] = gdTrueColorAlpha((*src >> 16) & 0xFF, (*src >> 8) & 0xFF, *src & 0xFF, alpha);
    }
  }
  return im;
}

// Pixels at least half transparent are GIF's one transparent colour.
bool TransparentInGif(std::uint32_t p) { return (p >> 24) < 128; }

// Up to 256 colours keep their exact values; more are reduced by libgd
// (255 of them when one entry must stay for transparency).
GdImage GifPalette(const TGraphic& g) {
  std::unordered_map<std::uint32_t, int> colours;
  bool transparent = false;
  for (std::uint32_t p : g.Pixels) {
    // All transparent pixels share key 0. Opaque keys are forced to alpha 0xFF, so they can never
    // be 0.
    const std::uint32_t key = TransparentInGif(p) ? 0u : (p | 0xFF000000u);
    transparent = transparent || key == 0;
    // Inserting stops at 257 distinct keys. That is enough to tell an image over 256 colours,
    // without growing the map for every colour of a photo.
    if (colours.size() <= 256) colours.emplace(key, 0);
  }
  // Exact path: each key gets its own palette entry. Key 0 is allocated as black and marked
  // transparent.
  if (colours.size() <= 256) {
    GdImage im(gdImageCreate(g.Width, g.Height));
    if (!im) throw TMMSError("图片太大，无法保存");
    for (auto& [key, index] : colours) {
      index = gdImageColorAllocate(im.get(), static_cast<int>((key >> 16) & 0xFF), static_cast<int>((key >> 8) & 0xFF),
                                   static_cast<int>(key & 0xFF));
      if (key == 0) gdImageColorTransparent(im.get(), index);
    }
    const std::uint32_t* src = g.Pixels.data();
    for (int y = 0; y < g.Height; ++y) {
      for (int x = 0; x < g.Width; ++x, ++src) {
        // operator[] only finds keys that are already there, since on this path every pixel's key
        // was collected.
        im->pixels[y][x] = static_cast<unsigned char>(colours[TransparentInGif(*src) ? 0u : (*src | 0xFF000000u)]);
      }
    }
    return im;
  }
  // Reduction path: the copy is made opaque so libgd quantises colour alone. One entry is kept
  // free when transparency is needed; white then takes that entry as the transparent index, and
  // the transparent pixels are repainted with it.
  TGraphic opaque = g;
  for (std::uint32_t& p : opaque.Pixels) p |= 0xFF000000u;
  GdImage truecolor = GdFromPixels(opaque);
  GdImage im(gdImageCreatePaletteFromTrueColor(truecolor.get(), 0, transparent ? 255 : 256));
  if (!im) throw TMMSError("图片无法保存为GIF");
  if (transparent) {
    const int index = gdImageColorAllocate(im.get(), 255, 255, 255);
    if (index < 0) throw TMMSError("图片无法保存为GIF");
    gdImageColorTransparent(im.get(), index);
    const std::uint32_t* src = g.Pixels.data();
    for (int y = 0; y < g.Height; ++y) {
      for (int x = 0; x < g.Width; ++x, ++src) {
        if (TransparentInGif(*src)) im->pixels[y][x] = static_cast<unsigned char>(index);
      }
    }
  }
  return im;
}

std::string EncodeGif(const TGraphic& g) {
  GdImage palette = GifPalette(g);
  int size = 0;
  std::unique_ptr<void, GdFree> data(gdImageGifPtr(palette.get(), &size));
  if (!data || size <= 0) throw TMMSError("图片无法保存为GIF");
  return std::string(static_cast<const char*>(data.get()), static_cast<std::size_t>(size));
}

std::string EncodeBmp(const TGraphic& g) {
  GdImage im = GdFromPixels(g);
  int size = 0;
  // Compression 0 writes the bitmap uncompressed.
  std::unique_ptr<void, GdFree> data(gdImageBmpPtr(im.get(), &size, 0));
  if (!data || size <= 0) throw TMMSError("图片无法保存为BMP");
  return std::string(static_cast<const char*>(data.get()), static_cast<std::size_t>(size));
}

bool Decode(std::string& bytes, TGraphicClass cls, TGraphic& out, std::string& error) {
  SilenceGd();
  GdImage im(GdFromBytes(bytes, cls));
  // A zero dimension counts as a format error and is checked before the size limit.
  if (!im || gdImageSX(im.get()) <= 0 || gdImageSY(im.get()) <= 0) {
    error = "图片格式错误";
    return false;
  }
  if (!SizeAllowed(gdImageSX(im.get()), gdImageSY(im.get()))) {
    error = "图片尺寸超出限制";
    return false;
  }
  PixelsFromGd(im.get(), out);
  return true;
}

// GIF and bitmap are the only classes encoded. JPEG and None fall through to the
// unsupported-format text.
bool Encode(const TGraphic& graphic, TGraphicClass as, std::string& out, std::string& error) {
  try {
    if (as == TGraphicClass::Gif) {
      out = EncodeGif(graphic);
      return true;
    }
    if (as == TGraphicClass::Bitmap) {
      out = EncodeBmp(graphic);
      return true;
    }
    error = "彩信不支持该图形格式";
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

constexpr TPictureCodec kCodec{Decode, Encode};

}  // namespace
}  // namespace quillon

// C linkage and default visibility let the entry be found by the name in kPictureCodecEntry. It
// returns the module's static table, which stays valid while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const quillon::TPictureCodec* quillon_picture_codec() {
  return &quillon::kCodec;
}
