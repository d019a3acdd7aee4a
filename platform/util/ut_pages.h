// Memory in whole pages for what grows with a design: hash tables, arena
// chunks, file buffers. Page faults and TLB misses are a large part of their
// cost, so large blocks go on huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    /// populate for such memory, where it is mapped.
    static void populate_zeroed(void* p, std::size_t bytes);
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

/// Allocator of containers that grow with a design (pools, side tables):
/// their storage comes from UT_PAGES::buffer.
template <class T>
struct UT_PAGE_ALLOC {
    using value_type = T;
    UT_PAGE_ALLOC() = default;
    template <class U>
    UT_PAGE_ALLOC(const UT_PAGE_ALLOC<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(UT_PAGES::buffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { UT_PAGES::release_buffer(p, n * sizeof(T)); }
    bool operator==(const UT_PAGE_ALLOC&) const { return true; }
};

template <class T>
using UT_PAGE_VECTOR = std::vector<T, UT_PAGE_ALLOC<T>>;

/// A file's bytes read whole, in a buffer from UT_PAGES::buffer: no zero
/// fill ahead of the read, and a large buffer takes whole huge pages, so
/// that the room past the bytes is its own and can be given back (trim).
class UT_PAGE_BYTES {
  public:
    UT_PAGE_BYTES() = default;
    UT_PAGE_BYTES(const UT_PAGE_BYTES&) = delete;
    UT_PAGE_BYTES& operator=(const UT_PAGE_BYTES&) = delete;
    ~UT_PAGE_BYTES() { release(); }

    /// Room for at least `room` bytes, keeping those held. Throws
    /// std::bad_alloc.
    void reserve(std::size_t room);
    /// Room for `more` bytes past those held, growing by at least half.
    void reserve_more(std::size_t more);
    /// Marks `count` more bytes, written at end(), as held.
    void grow(std::size_t count) { size_ += count; }
    /// Gives back the whole pages past the bytes held: a read of the last
    /// bytes faults in a whole huge page, mostly zeros.
    void trim() const;
    void release();

    uint8_t* data() const { return data_; }
    uint8_t* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    std::size_t room() const { return room_; }

  private:
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};
