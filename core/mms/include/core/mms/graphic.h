// Pictures of an MMS: decoded pixels to show and edit, and the bytes in the
// picture's own format that the message carries. JPEG, GIF and BMP are read;
// JPEG, GIF and BMP are written (GIF reduced to a 256-colour palette).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// A refusal with a text the compose page shows as it is.
class TMMSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TGraphicClass { None, Jpeg, Gif, Bitmap };

// The classes a picture part may have, in the order FindGraphicClass tries them.
inline constexpr TGraphicClass kRegisteredGraphicClasses[] = {TGraphicClass::Jpeg, TGraphicClass::Gif,
                                                              TGraphicClass::Bitmap};

// Pictures larger than this many pixels are refused before they are decoded:
// a header alone could otherwise ask for gigabytes.
inline constexpr std::int64_t kMaxGraphicPixels = 40'000'000;

// How large a picture may be, by its header, to be decoded at all.
struct TPictureBound {
  std::int64_t MaxPixels;
  int MaxSide;
};
// A picture a user opens to cut a frame's picture from (a photo).
inline constexpr TPictureBound kAnyPictureBound{kMaxGraphicPixels, 65535};
// A picture an MMS frame carries as it is (a GIF, or any picture of an
// ".ems" file): at most the largest MMS content class, 1600 x 1200 in
// either orientation. Phones show no more, and a header that claims more
// would only cost the decoder memory and time.
inline constexpr TPictureBound kFramePictureBound{1600 * 1200, 1600};

struct TGraphic {
  TGraphicClass Class = TGraphicClass::None;
  int Width = 0;
  int Height = 0;
  // One 0xAARRGGBB value per pixel, rows from the top (the layout of
  // QImage::Format_ARGB32).
  std::vector<std::uint32_t> Pixels;
  // The picture in its class's format as it was read or last saved; empty
  // when the pixels were never saved. A GIF keeps its frames and
  // transparency here, which the pixels (the first frame) do not.
  std::string Encoded;

  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// By the lower-cased extension: ".bmp", ".jpg" or ".jpeg", ".gif"; anything
// else gives None. (A part's file name stays "%d.jpg".)
TGraphicClass GraphicClassOfFile(std::string_view file);
// The picture's class when it is one a part may have; None otherwise.
TGraphicClass FindGraphicClass(const TGraphic& graphic);
// An opaque bitmap of the same size: transparent and translucent pixels are
// drawn over white.
TGraphic GraphicToBitmap(const TGraphic& graphic);

// Decodes bytes of the given class; the bytes are kept as `Encoded`. Nothing
// for bytes that are not a picture of that class, a JPEG cut short (that
// does not run to its end marker), or a picture whose header says it is
// larger than `bound` (a GIF: than kFramePictureBound too, since it is sent
// as it is, its logical screen and every image of it up to its trailer
// weighed, past bytes between blocks that some decoders skip); `error` then
// says why. The size is checked before anything is decoded.
std::optional<TGraphic> DecodeGraphic(std::string bytes, TGraphicClass cls, std::string* error = nullptr,
                                      const TPictureBound& bound = kAnyPictureBound);
// Reads and decodes a file of the class its extension gives.
std::optional<TGraphic> LoadGraphicFile(const std::string& path, std::string* error = nullptr,
                                        const TPictureBound& bound = kAnyPictureBound);
// program folder + "Images/" + name, when the name is a plain file name of
// one of the three classes and the file reads; load errors give nothing.
std::optional<TGraphic> LoadImagesFolderGraphic(const std::string& program_dir, std::string_view name);

// The picture's bytes in the class `as`: its own bytes when it has them in
// that class, otherwise its pixels encoded (JPEG at kJpegQuality). Raises
// TMMSError when it has no pixels.
std::string SaveGraphic(const TGraphic& graphic, TGraphicClass as);
// A copy of the picture in class `as`, with `Encoded` written.
TGraphic ConvertGraphic(TGraphic graphic, TGraphicClass as);

inline constexpr int kJpegQuality = 90;

// Pixel dimensions a picture's header declares, without decoding it; for a
// GIF the canvas its images are shown on (its logical screen, grown to hold
// every image up to the trailer where it is placed, a stray byte between
// blocks skipped as ImageMagick and libgd skip it), which any phone it is
// sent to allocates.
std::optional<std::pair<int, int>> GraphicDimensions(std::string_view bytes, TGraphicClass cls);

// Whether a JPEG stream runs to its end-of-image marker. libjpeg only warns
// about data that ends early and decoders then return the picture with its
// rest grey (after allocating all of it): such a file counts as unreadable.
// Segments are skipped by their lengths, so a thumbnail's own end marker
// inside them does not count.
bool JpegRunsToItsEnd(std::string_view bytes);

}  // namespace quillon
