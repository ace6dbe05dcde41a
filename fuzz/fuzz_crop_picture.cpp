// A picture file of any content opened in the crop editor as each of the
// kinds it takes by extension, then one step each of zoom, turn, fit and
// cut: the shown picture and the cut-out are both empty or both there, the
// cut-out always has the frame's size, a turn swaps the sides and zoom stays
// within its limits.
#include <QImageReader>

#include "fuzz_support.h"
#include "pages/head_image_crop.h"

using namespace quillon;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A picture that claims a huge size is refused before it is allocated.
  QImageReader::setAllocationLimit(8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  for (const char* name : {"picture.png", "picture.jpg", "picture.bmp", "picture.gif"}) {
    THeadImageCrop crop;
    crop.LoadFile(fuzz::WriteScratchFile(name, bytes));
    const auto consistent = [&crop] {
      FUZZ_CHECK(crop.Shown().isNull() == crop.CutOut().isNull());
      if (!crop.CutOut().isNull()) FUZZ_CHECK(crop.CutOut().size() == crop.Selection().size());
      FUZZ_CHECK(crop.Shown().width() <= kCropMaxSide && crop.Shown().height() <= kCropMaxSide);
    };
    consistent();
    if (crop.Shown().isNull()) continue;
    const QSize loaded = crop.Shown().size();
    crop.Zoom(1.1);
    consistent();
    const QSize zoomed = crop.Shown().size();
    crop.Rotate();
    FUZZ_CHECK(crop.Shown().size() == zoomed.transposed());
    consistent();
    crop.SetSizeIndex(4);
    crop.Fit();
    consistent();
    crop.ScrollTo(7, 3);
    crop.BeginDrag({5, 5});
    crop.DragTo({300, 290});
    crop.EndDrag();
    consistent();
    crop.Original();
    FUZZ_CHECK(crop.Shown().size() == loaded && crop.Angle() == 0);
    (void)GraphicFromCutOut(crop.CutOut());
  }
  return 0;
}
