// Memory that a large step is about to fill.
#pragma once

#include <cstddef>

namespace quillon::platform {

// Maps the pages of [data, data + size) in one call before they are
// written: a buffer of megabytes then costs one request to the kernel
// instead of a page fault per page, which in a virtual machine is the
// larger part of filling it. Where the range holds whole huge pages
// (2 MB) it asks for those: a virtual machine maps each page of a buffer
// on its first write, and a huge page is one mapping instead of 512.
// Only whole pages inside the range are touched; nothing happens where
// the kernel cannot do it (the pages are then mapped as they are written,
// as always).
void PrefaultForWriting(void* data, std::size_t size);

}  // namespace quillon::platform
