#include "platform/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace quillon::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

bool KernelMapsInOneCall() {
  const std::size_t size = std::size_t{1} << 20;
  void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  const bool ok = ::madvise(area, size, 23 /* MADV_POPULATE_WRITE */) == 0;
  ::munmap(area, size);
  return ok;
}

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A window's backing image at the start (a few megabytes) comes from the
// reserved heap: no mapping of its own, and writing it faults in no pages
// one by one (without the reserve it is a fresh mapping of 1024 pages,
// each faulted on its first write).
TEST(ReserveStartHeapTest, AStartsLargeBlockIsAlreadyMapped) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator serves malloc";
  if (!KernelMapsInOneCall()) GTEST_SKIP() << "the kernel cannot map a range in one call";
  ReserveStartHeap(std::size_t{16} << 20);

  const std::size_t size = std::size_t{4} << 20;
  const auto mappings_before = ::mallinfo2().hblks;
  const long faults_before = MinorFaults();
  void* image = std::malloc(size);
  ASSERT_NE(image, nullptr);
  std::memset(image, 0x5a, size);
  const long faults = MinorFaults() - faults_before;
  EXPECT_EQ(::mallinfo2().hblks, mappings_before);
  EXPECT_LT(faults, 64) << "of " << size / 4096 << " pages";
  std::free(image);
}

}  // namespace
}  // namespace quillon::platform
