// Arenas: the chunks that a design's objects and names are carved from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "hx_storage.h"
#include "ut_pages.h"

namespace {

constexpr std::size_t kPage = UT_PAGES::kPage;
constexpr std::size_t kLargestChunk = std::size_t{4} << 20;
// Chunks from this size on are mapped directly and faulted in by windows.
constexpr std::size_t kMappedChunk = std::size_t{64} << 10;
constexpr std::size_t kFaultWindow = std::size_t{64} << 10;
// An arena turns to huge pages (4 MiB chunks) only once it holds this much,
// so that a small design does not fault in a mostly empty huge page.
constexpr std::size_t kHugeFrom = std::size_t{2} << 20;

}  // namespace

HX_ARENA::~HX_ARENA() {
    for (Chunk* chunk = last_; chunk != nullptr;) {
        Chunk* prev = chunk->prev;
        if (chunk->mapped) {
            UT_PAGES::unmap(chunk, chunk->size);
        } else {
            std::free(chunk);
        }
        chunk = prev;
    }
}

// Starts a new chunk when the request does not fit the current one, and
// faults in the pages it needs a window at a time: one call for many pages
// costs much less than a page fault per page.
void HX_ARENA::make_room(std::size_t size, std::size_t align) {
    const std::size_t need = size + align;
    if (cur_ == nullptr || static_cast<std::size_t>(chunk_end_ - cur_) < need) grow(need);
    if (left_ >= need) return;
    std::byte* ready = cur_ + left_;
    auto* want = reinterpret_cast<std::byte*>(
        (reinterpret_cast<uintptr_t>(cur_ + std::max(need, left_ + kFaultWindow)) + kPage - 1) &
        ~(uintptr_t{kPage} - 1));
    want = std::min(chunk_end_, want);
    UT_PAGES::populate(ready, static_cast<std::size_t>(want - ready));
    left_ = static_cast<std::size_t>(want - cur_);
}

// Each chunk starts with its Chunk record, which links it to the one before.
void HX_ARENA::grow(std::size_t at_least) {
    std::size_t size = std::max(next_chunk_, at_least + sizeof(Chunk));
    const bool mapped = size >= kMappedChunk;
    std::byte* start = nullptr;
    if (!mapped) {
        start = static_cast<std::byte*>(std::malloc(size));
        if (start == nullptr) throw std::bad_alloc();
        left_ = size;
    } else if (reserved_ >= kHugeFrom && size % UT_PAGES::kHugePage == 0) {
        start = static_cast<std::byte*>(UT_PAGES::map(size, UT_PAGES::kHugePage));
        left_ = size;  // a fault per huge page is cheap enough
    } else {
        size = UT_PAGES::round_up(size, kPage);
        start = static_cast<std::byte*>(UT_PAGES::map(size, kPage));
        left_ = sizeof(Chunk);  // make_room faults in the rest as it is used
    }
    last_ = new (start) Chunk{last_, size, mapped};
    cur_ = start + sizeof(Chunk);
    left_ -= sizeof(Chunk);
    chunk_end_ = start + size;
    reserved_ += size;
    next_chunk_ = std::min(next_chunk_ * 2, kLargestChunk);
}
