#include "platform/pixels/PixelStore.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace amorella {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

PixelStore::PixelStore(size_t bytes)
{
    if (bytes == 0)
        return;
    const auto pageSize = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = (bytes + pageSize - 1) / pageSize * pageSize;
    // Mapped with room to spare, then trimmed to an aligned start; only virtual space is
    // spent on the trimming, and the tail past the last whole huge page keeps small pages,
    // so nothing more is resident than the pixels need.
    void *mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    auto *base = static_cast<unsigned char *>(mapped);
    const auto start = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
    unsigned char *aligned = base + (start - reinterpret_cast<uintptr_t>(base));
    if (aligned > base)
        munmap(base, size_t(aligned - base));
    unsigned char *end = base + length + kHugePage;
    if (end > aligned + length)
        munmap(aligned + length, size_t(end - (aligned + length)));
    if (length >= kHugePage)
        madvise(aligned, length, MADV_HUGEPAGE); // advice only: small pages do as well
    m_data = aligned;
    m_size = length;
}

PixelStore::~PixelStore()
{
    if (m_data)
        munmap(m_data, m_size);
}

} // namespace amorella
