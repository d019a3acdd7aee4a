// Memory in whole pages for what grows with a design: hash tables, arena
// chunks, file buffers. Page faults and TLB misses are a large part of their
// cost, so large blocks go on huge pages where the system offers them.
#pragma once

#include <cstddef>

class UT_PAGES {
  public:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    /// `bytes` rounded up to whole units (a power of two).
    static constexpr std::size_t round_up(std::size_t bytes, std::size_t unit) {
        return (bytes + unit - 1) & ~(unit - 1);
    }

    /// Zeroed pages fresh from the system: `bytes` (whole pages) at an
    /// `align` boundary, kPage or kHugePage; at kHugePage huge pages are
    /// asked for. Given back with unmap. Throws std::bad_alloc.
    static void* map(std::size_t bytes, std::size_t align);
    static void unmap(void* p, std::size_t bytes);
    /// Faults in the pages of [p, p + bytes) in one call where the system
    /// can: much cheaper than a fault per page.
    static void populate(void* p, std::size_t bytes);

    /// Zeroed memory for a table: from the heap below 64 KiB, else mapped,
    /// so that an outgrown table goes back to the system rather than leave
    /// a hole in the heap; from 2 MiB on on huge pages, which spares a fault
    /// per small page as the table fills.
    static void* zeroed(std::size_t bytes);
    static void release_zeroed(void* p, std::size_t bytes);
    /// The alignment that zeroed gives `bytes`: what a table should fill.
    static constexpr std::size_t zeroed_unit(std::size_t bytes) {
        return bytes >= kHugePage ? kHugePage : kPage;
    }

    /// A buffer that is written through once, such as a file's bytes: from
    /// 1 MiB on whole huge pages of the heap, which may hand them out again
    /// without new faults. Throws std::bad_alloc.
    static void* buffer(std::size_t bytes);
    static void release_buffer(void* p, std::size_t bytes);
    /// Gives the whole pages inside [p, p + bytes) of such a buffer back to
    /// the system while the buffer is still held: part of it is read through
    /// and will not be read again. Those bytes read as zeros afterwards.
    static void discard(const void* p, std::size_t bytes);

  private:
    static constexpr std::size_t kMappedFrom = std::size_t{64} << 10;
    static constexpr std::size_t kHugeBufferFrom = kHugePage / 2;
};
