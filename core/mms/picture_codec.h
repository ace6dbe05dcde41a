// The picture work done with libgd (decoding JPEG, GIF and packed or
// palette bitmaps; writing GIF and bitmaps), kept in the module
// kPictureCodecModule, which graphic.cpp opens at the first picture that
// needs it. Both sides are built from this tree together, so the entry
// hands C++ types across.
#pragma once

#include <string>

#include "core/mms/graphic.h"

namespace quillon {

struct TPictureCodec {
  // The pixels and size of `bytes` of class `cls` into `out`; false with a
  // text for the user in `error` when they are no picture or too large.
  bool (*Decode)(std::string& bytes, TGraphicClass cls, TGraphic& out, std::string& error);
  // `graphic`'s pixels as a GIF (reduced to a palette) or a bitmap (the
  // pixels taken as opaque); false with a text for the user in `error`.
  bool (*Encode)(const TGraphic& graphic, TGraphicClass as, std::string& out, std::string& error);
};

inline constexpr const char* kPictureCodecModule = "libquillon_pictures.so";
inline constexpr const char* kPictureCodecEntry = "quillon_picture_codec";
using TPictureCodecEntry = const TPictureCodec*();

}  // namespace quillon
