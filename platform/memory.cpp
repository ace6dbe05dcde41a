#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace quillon::platform {

void PrefaultForWriting(void* data, std::size_t size) {
  // Below this a few faults cost less than the call. A fault costs tens
  // of microseconds in a virtual machine, the call a few: sixteen pages
  // are already worth it.
  constexpr std::size_t kWorthIt = std::size_t{64} << 10;
  if (data == nullptr || size < kWorthIt) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  // The range lies inside the caller's allocation, so the pages are ours
  // to map; the content does not change.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto huge_begin = (begin + kHuge - 1) & ~(kHuge - 1), huge_end = end & ~(kHuge - 1);
  if (huge_end > huge_begin) ::madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void ReserveStartHeap(std::size_t bytes) {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  // The block comes from the heap's new top; freed, it stays there,
  // mapped, for what the start allocates next.
  void* block = std::malloc(bytes);
  PrefaultForWriting(block, bytes);
  std::free(block);
}

}  // namespace quillon::platform
