// Whole-file reads and safe whole-file writes (see platform/file_io.h).
#pragma once

#include "platform/file_io.h"

namespace quillon {

using platform::FileRead;
using platform::ReadWholeFile;
using platform::WriteFileAtomically;

}  // namespace quillon
