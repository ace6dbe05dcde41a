// Pictures that users put into an MMS (and that ".ems" files carry), decoded
// as each class the compose page takes. A decoded picture has as many pixels
// as its size says, within the limit (a GIF within a frame's); a small one
// saves in its class and reads back at the same size.
#include <string>

#include "core/mms/graphic.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::AsText(data, size));
  for (TGraphicClass cls : kRegisteredGraphicClasses) {
    std::string error;
    const std::optional<TGraphic> graphic = DecodeGraphic(bytes, cls, &error);
    if (!graphic) {
      FUZZ_CHECK(!error.empty());
      continue;
    }
    FUZZ_CHECK(!graphic->Empty());
    FUZZ_CHECK(static_cast<std::int64_t>(graphic->Width) * graphic->Height <= kMaxGraphicPixels);
    FUZZ_CHECK(graphic->Pixels.size() == static_cast<std::size_t>(graphic->Width) * graphic->Height);
    // A GIF is sent as it is: no larger than a frame carries, its canvas
    // (the logical screen and every image on it up to the trailer, stray
    // bytes between blocks skipped as some decoders skip them) neither. A
    // JPEG that decodes runs to its end.
    if (cls == TGraphicClass::Gif) {
      FUZZ_CHECK(graphic->Width <= kFramePictureBound.MaxSide && graphic->Height <= kFramePictureBound.MaxSide);
      const auto canvas = GraphicDimensions(bytes, cls);
      FUZZ_CHECK(canvas && canvas->first <= kFramePictureBound.MaxSide &&
                 canvas->second <= kFramePictureBound.MaxSide &&
                 std::int64_t{canvas->first} * canvas->second <= kFramePictureBound.MaxPixels);
    }
    if (cls == TGraphicClass::Jpeg) FUZZ_CHECK(JpegRunsToItsEnd(bytes));
    if (static_cast<std::int64_t>(graphic->Width) * graphic->Height > 65536) continue;
    TGraphic pixels_only = *graphic;
    pixels_only.Encoded.clear();
    const std::optional<TGraphic> back = DecodeGraphic(SaveGraphic(pixels_only, cls), cls);
    FUZZ_CHECK(back && back->Width == graphic->Width && back->Height == graphic->Height);
  }
  return 0;
}
