/*
 * Allocates large buffers, aligned to kHugePageBytes with their size rounded up to a multiple of
 * it, asks the kernel to back them with huge pages, and reports the memory still available.
 * Buffers from platform_alloc_large go back through platform_free_large, which calls free.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void* platform_alloc_large(std::size_t bytes) {
  // aligned_alloc requires a size that is a multiple of the alignment: five pages plus one byte
  // rounds up to six pages.
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
  if (memory != nullptr) platform_advise_huge_pages(memory, rounded);
  return memory;
}

void platform_free_large(void* memory) { std::free(memory); }

void platform_advise_huge_pages(void* address, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  // Only whole huge pages inside the range are advised: the start rounds up and the end rounds
  // down, so a range that holds no aligned page gives last <= first and no call.
  const std::uintptr_t first = (begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t last = (begin + bytes) / kHugePageBytes * kHugePageBytes;
  // Advice only: a kernel without huge pages refuses it and nothing changes.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)address;
  (void)bytes;
#endif
}

// Reads MemAvailable in kB and multiplies it by 1024. If that line cannot be read, it falls back
// to the free physical pages times the page size, and to 0 when either is unknown.
uint64_t platform_memory_available_bytes() {
  if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr)
      found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    std::fclose(file);
    if (found) return static_cast<uint64_t>(kilobytes) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
}
