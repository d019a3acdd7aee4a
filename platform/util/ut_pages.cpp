/*
 * Gets memory three ways: aligned mappings; zeroed blocks, from calloc below kMappedFrom bytes and
 * mapped above; buffers, from operator new below kHugeBufferFrom and huge-page aligned_alloc
 * above. Each release must get the allocation's byte count, which picks the path.
 */
#include "ut_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void advise_huge([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
}

}  // namespace

// Maps enough to find an aligned start within, then gives back the ends.
void* UT_PAGES::map(std::size_t bytes, std::size_t align) {
    // mmap starts on a page, so at most align - kPage bytes lie before an aligned start.
    const std::size_t slack = align - kPage;
    void* base =
        mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    auto* raw = static_cast<std::byte*>(base);
    auto* start =
        reinterpret_cast<std::byte*>(round_up(reinterpret_cast<std::uintptr_t>(raw), align));
    const auto head = static_cast<std::size_t>(start - raw);
    // Unmaps the bytes before start, then whatever of the slack is left past its end.
    if (head != 0) munmap(raw, head);
    if (slack != head) munmap(start + bytes, slack - head);
    if (align == kHugePage) advise_huge(start, bytes);
    return start;
}

void UT_PAGES::unmap(void* p, std::size_t bytes) {
    munmap(p, bytes);
}

void UT_PAGES::populate([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
}

void* UT_PAGES::zeroed(std::size_t bytes) {
    // Fresh anonymous mappings read as zero.
    if (bytes >= kMappedFrom) return map(round_up(bytes, kPage), zeroed_unit(bytes));
    void* memory = std::calloc(bytes, 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void UT_PAGES::populate_zeroed(void* p, std::size_t bytes) {
    if (bytes >= kMappedFrom) populate(p, bytes);
}

void UT_PAGES::release_zeroed(void* p, std::size_t bytes) {
    if (p == nullptr) return;
    if (bytes >= kMappedFrom) {
        unmap(p, round_up(bytes, kPage));
    } else {
        std::free(p);
    }
}

void* UT_PAGES::buffer(std::size_t bytes) {
    if (bytes < kHugeBufferFrom) return ::operator new(bytes);
    const std::size_t rounded = round_up(bytes, kHugePage);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    advise_huge(p, rounded);
    return p;
}

void UT_PAGES::discard(const void* p, std::size_t bytes) {
    const auto start = round_up(reinterpret_cast<uintptr_t>(p), kPage);
    // Only whole pages inside the range go: p at 100 and 10000 bytes with 4096-byte pages gives
    // start 4096 and end 8192, one page.
    const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(uintptr_t{kPage} - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void UT_PAGES::release_buffer(void* p, std::size_t bytes) {
    if (bytes < kHugeBufferFrom) {
        ::operator delete(p);
    } else {
        std::free(p);
    }
}

void UT_PAGE_BYTES::reserve(std::size_t room) {
    if (room <= room_ && data_ != nullptr) return;
    // Keeps room_ at what buffer() really allocates, which release_buffer needs.
    if (room >= UT_PAGES::kHugePage) room = UT_PAGES::round_up(room, UT_PAGES::kHugePage);
    auto* fresh = static_cast<uint8_t*>(UT_PAGES::buffer(room));
    if (size_ != 0) std::memcpy(fresh, data_, size_);
    const std::size_t held = size_;
    release();
    data_ = fresh;
    size_ = held;
    room_ = room;
}

void UT_PAGE_BYTES::reserve_more(std::size_t more) {
    if (room_ - size_ >= more) return;
    // Grows by half at least: room 1000 and size 990 with 20 more reserves 1500.
    reserve(std::max(size_ + more, room_ + room_ / 2));
}

void UT_PAGE_BYTES::trim() const {
    // Hands back the whole pages past the bytes held; room_ stays.
    if (room_ > size_) UT_PAGES::discard(data_ + size_, room_ - size_);
}

void UT_PAGE_BYTES::release() {
    if (data_ != nullptr) UT_PAGES::release_buffer(data_, room_);
    data_ = nullptr;
    size_ = room_ = 0;
}
