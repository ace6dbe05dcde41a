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

// Readies the allocator for a program's start, where a window, its fonts
// and its widgets make thousands of allocations in a few tens of
// milliseconds: the heap grows by `bytes` at once and is mapped in one
// call (in huge pages where it can), and blocks of up to 32 MB (a
// window's backing image, a font's tables) come from the heap rather than
// from fresh mappings of their own that fault in page by page. Freed
// memory stays with the heap until 64 MB of it lie unused at its top.
// These are the limits the allocator itself moves to once large blocks
// have been freed; here they hold from the first allocation. Call it
// first thing in main, before any thread starts.
void ReserveStartHeap(std::size_t bytes);

}  // namespace quillon::platform
