// Arenas: the chunks that a design's objects and names are carved from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "hx_storage.h"
#include "ut_page_supply.h"
#include "ut_pages.h"

namespace {

constexpr std::size_t kPage = UT_PAGES::kPage;
// Chunks from this size on are mapped directly and faulted in by windows.
constexpr std::size_t kMappedChunk = std::size_t{64} << 10;
constexpr std::size_t kFaultWindow = std::size_t{64} << 10;
// An arena turns to huge pages (4 MiB chunks) only once it holds this much,
// so that a small design does not fault in a mostly empty huge page.
constexpr std::size_t kHugeFrom = std::size_t{2} << 20;
// Offered pages make a chunk from this size on, and are held up to this.
constexpr std::size_t kOfferedChunk = std::size_t{64} << 10;
constexpr std::size_t kOfferedAtMost = HX_ARENA::kLargestChunk;

}  // namespace

HX_ARENA::~HX_ARENA() {
    for (Chunk* chunk = last_; chunk != nullptr;) {
        Chunk* prev = chunk->prev;
        if (chunk->source == Source::kMapped) {
            UT_PAGES::unmap(chunk, chunk->size);
        } else if (chunk->source == Source::kMalloc) {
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
    if (take_offer(at_least)) return;
    std::size_t size = std::max(next_chunk_, at_least + sizeof(Chunk));
    const bool mapped = size >= kMappedChunk;
    std::byte* start = nullptr;
    if (!mapped) {
        start = static_cast<std::byte*>(std::malloc(size));
        if (start == nullptr) throw std::bad_alloc();
        left_ = size;
    } else if (reserved_ >= kHugeFrom && size % UT_PAGES::kHugePage == 0) {
        if (supply_ != nullptr && supply_->chunk_size() == size)
            start = static_cast<std::byte*>(supply_->take());
        if (start == nullptr)
            start = static_cast<std::byte*>(UT_PAGES::map(size, UT_PAGES::kHugePage));
        left_ = size;  // a fault per huge page is cheap enough
    } else {
        size = UT_PAGES::round_up(size, kPage);
        start = static_cast<std::byte*>(UT_PAGES::map(size, kPage));
        left_ = sizeof(Chunk);  // make_room faults in the rest as it is used
    }
    last_ = new (start) Chunk{last_, size, mapped ? Source::kMapped : Source::kMalloc};
    cur_ = start + sizeof(Chunk);
    left_ -= sizeof(Chunk);
    chunk_end_ = start + size;
    reserved_ += size;
    next_chunk_ = std::min(next_chunk_ * 2, kLargestChunk);
}

void HX_ARENA::offer(std::byte* start, std::size_t bytes) {
    if (start != offered_end_) {
        if (offered_ != offered_end_)
            UT_PAGES::discard(offered_, static_cast<std::size_t>(offered_end_ - offered_));
        offered_ = start;
    }
    offered_end_ = start + bytes;
    const auto held = static_cast<std::size_t>(offered_end_ - offered_);
    if (held > kOfferedAtMost) {
        UT_PAGES::discard(offered_, held - kOfferedAtMost);
        offered_ = offered_end_ - kOfferedAtMost;
    }
}

// A chunk in the offered pages, whose size they set, up to the largest
// chunk: they are in memory already, so the whole chunk is ready for use.
bool HX_ARENA::take_offer(std::size_t at_least) {
    const auto held = static_cast<std::size_t>(offered_end_ - offered_);
    const std::size_t need = std::max(at_least + sizeof(Chunk), kOfferedChunk);
    if (held < need) return false;
    const std::size_t size = std::min(held, std::max(need, kLargestChunk));
    last_ = new (offered_) Chunk{last_, size, Source::kOffered};
    cur_ = offered_ + sizeof(Chunk);
    left_ = size - sizeof(Chunk);
    chunk_end_ = offered_ + size;
    offered_ += size;
    reserved_ += size;
    took_offers_ = true;
    return true;
}

void HX_ARENA::end_offers() {
    if (offered_ != offered_end_)
        UT_PAGES::discard(offered_, static_cast<std::size_t>(offered_end_ - offered_));
    offered_ = offered_end_ = nullptr;
    if (last_ != nullptr && last_->source == Source::kOffered)
        UT_PAGES::discard(cur_, static_cast<std::size_t>(chunk_end_ - cur_));
}
