// Storage behind a design: arenas that never move what they hand out, a
// text arena for names, and the hashed tables that the design's lookups use.
// Private to the database.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ut_lazy_map.h"
#include "ut_open_table.h"
#include "ut_page_supply.h"
#include "ut_pages.h"

class HX_BLOCK;
class HX_NETWORK;

/// Bump allocator over chunks that grow from 64 bytes to 4 MiB. Nothing is
/// freed before the arena itself; the owner runs destructors. Page faults
/// are dear: chunks of 64 KiB and more are mapped and their pages faulted in
/// a window at a time, and once the arena holds 2 MiB its chunks go on huge
/// pages. Small designs so never fault in a mostly empty huge page, while a
/// large one is spared hundreds of thousands of faults.
class HX_ARENA {
  public:
    HX_ARENA() = default;
    ~HX_ARENA();
    HX_ARENA(const HX_ARENA&) = delete;
    HX_ARENA& operator=(const HX_ARENA&) = delete;

    /// The size that chunks grow to, on huge pages.
    static constexpr std::size_t kLargestChunk = std::size_t{4} << 20;

    /// `align` is a power of two.
    void* alloc(std::size_t size, std::size_t align) {
        std::size_t pad = (0 - reinterpret_cast<uintptr_t>(cur_)) & (align - 1);
        if (cur_ == nullptr || pad + size > left_) {
            make_room(size, align);
            pad = (0 - reinterpret_cast<uintptr_t>(cur_)) & (align - 1);
        }
        std::byte* result = cur_ + pad;
        cur_ = result + size;
        left_ -= pad + size;
        return result;
    }
    std::size_t bytes_reserved() const { return reserved_; }

    /// Offers pages that the arena may carve chunks from, in place of fresh
    /// ones (which the system must clear first): pages whose owner no longer
    /// needs their bytes and keeps them until the arena is gone. An offer
    /// that continues the last one adds to it; the arena takes from the
    /// front, and gives back to the system what it has not taken beyond
    /// one large chunk's worth, so that offers never pile up in memory.
    void offer(std::byte* start, std::size_t bytes);
    /// Gives back the offered pages not taken, and those of the current
    /// chunk not used yet when it was offered.
    void end_offers();
    /// True once a chunk lies in offered pages.
    bool took_offers() const { return took_offers_; }
    /// Takes huge-page chunks from `supply` while it is set (null: no
    /// longer), when it has one ready and of the size the arena wants.
    void supply_from(UT_PAGE_SUPPLY* supply) { supply_ = supply; }

  private:
    enum class Source : uint8_t { kMalloc, kMapped, kOffered };
    struct Chunk {
        Chunk* prev;
        std::size_t size;
        Source source;
    };
    void make_room(std::size_t size, std::size_t align);
    void grow(std::size_t at_least);
    bool take_offer(std::size_t at_least);

    // Small first: a library may hold hundreds of thousands of designs of a
    // block or two, and each design has two arenas.
    static constexpr std::size_t kFirstChunk = 64;

    Chunk* last_ = nullptr;  // the chunks, newest first, each at its own start
    std::byte* cur_ = nullptr;
    std::size_t left_ = 0;  // up to the end of what is faulted in
    std::byte* chunk_end_ = nullptr;
    std::size_t next_chunk_ = kFirstChunk;
    std::size_t reserved_ = 0;
    std::byte* offered_ = nullptr;  // the pages offered and not taken
    std::byte* offered_end_ = nullptr;
    UT_PAGE_SUPPLY* supply_ = nullptr;
    bool took_offers_ = false;
};

/// Networks by tag, as the design's network ids (0: none). Tags are handed
/// out in rising order, so most sit in a plain array indexed by tag, which
/// also keeps neighbouring tags close in memory. The array never grows
/// beyond about four times the number of networks; tags beyond it (from a
/// file, say) go to an open-addressing table, at most half full.
class HX_TAG_TABLE {
  public:
    uint32_t find(uint32_t tag) const {
        if (tag < dense_.size()) return dense_[tag];
        return sparse_.used() > 0 ? find_sparse(tag) : 0;
    }
    /// False when the tag is taken. `id` is not 0.
    bool insert(uint32_t tag, uint32_t id);
    void erase(uint32_t tag);
    std::size_t size() const { return used_; }
    /// The largest tag ever inserted.
    uint32_t max_tag() const { return max_tag_; }
    /// Room in the array for the tags of `count` networks handed out in
    /// rising order.
    void expect(std::size_t count) {
        if (count < UINT32_MAX) dense_.reserve(std::min<std::size_t>(count + 1, kMaxExpected));
    }

  private:
    struct Entry {
        uint32_t tag;
        uint32_t id;  // 0: free
    };
    struct SparseTraits {
        using Slot = Entry;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Entry& entry) { return entry.id == 0; }
        static uint64_t hash(const Entry& entry) { return hash_tag(entry.tag); }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return std::max<std::size_t>(16, size * 2); }
    };
    // The product's high half: its best mixed bits.
    static uint64_t hash_tag(uint32_t tag) {
        return static_cast<uint64_t>(tag) * 0x9E3779B97F4A7C15ull >> 32;
    }

    bool grow_dense(uint32_t tag);
    uint32_t find_sparse(uint32_t tag) const;
    bool insert_sparse(uint32_t tag, uint32_t id);
    void erase_sparse(uint32_t tag);
    std::size_t probe_sparse(uint32_t tag) const;

    // A hint larger than this still grows the array by doubling beyond it.
    static constexpr std::size_t kMaxExpected = std::size_t{1} << 28;
    std::vector<uint32_t> dense_;
    UT_OPEN_TABLE<SparseTraits> sparse_;
    std::size_t used_ = 0;  // networks in both parts
    uint32_t max_tag_ = 0;
};

inline bool HX_TAG_TABLE::insert(uint32_t tag, uint32_t id) {
    if (tag >= dense_.size() && !grow_dense(tag)) {
        if (!insert_sparse(tag, id)) return false;
    } else {
        if (dense_[tag] != 0) return false;
        dense_[tag] = id;
    }
    ++used_;
    max_tag_ = std::max(max_tag_, tag);
    return true;
}

inline void HX_TAG_TABLE::erase(uint32_t tag) {
    if (tag < dense_.size()) {
        if (dense_[tag] == 0) return;
        dense_[tag] = 0;
        --used_;
    } else if (sparse_.used() > 0 && find_sparse(tag) != 0) {
        erase_sparse(tag);
        --used_;
    }
}

// Makes the array reach `tag` when the tag lies within about twice the
// number of networks; moves the networks it now covers out of the table.
// The array at least doubles (up to twice that bound), so that tags which
// run just ahead of the bound, as when joins keep the count low, do not
// resize it at every insertion.
inline bool HX_TAG_TABLE::grow_dense(uint32_t tag) {
    const std::size_t limit = 2 * (used_ + 1) + 4096;
    if (tag >= limit) return false;
    std::size_t size = std::max<std::size_t>(tag + std::size_t{1}, dense_.size() * 2);
    // Within the room that expect made, the array grows in place.
    if (tag < dense_.capacity()) size = std::min(size, dense_.capacity());
    size = std::min(2 * limit, size);
    dense_.resize(size, 0);
    if (sparse_.used() == 0) return true;
    std::vector<Entry> covered;
    for (std::size_t i = 0; i < sparse_.size(); ++i) {
        const Entry& entry = sparse_[i];
        if (entry.id != 0 && entry.tag < size) covered.push_back(entry);
    }
    for (const Entry& entry : covered) {
        erase_sparse(entry.tag);
        dense_[entry.tag] = entry.id;
    }
    return true;
}

// The slot holding `tag`, else the free slot where it goes.
inline std::size_t HX_TAG_TABLE::probe_sparse(uint32_t tag) const {
    return sparse_.probe(hash_tag(tag),
                         [tag](const Entry& entry, std::size_t) { return entry.tag == tag; });
}

inline uint32_t HX_TAG_TABLE::find_sparse(uint32_t tag) const {
    return sparse_.size() == 0 ? 0 : sparse_[probe_sparse(tag)].id;
}

inline bool HX_TAG_TABLE::insert_sparse(uint32_t tag, uint32_t id) {
    sparse_.reserve(1);
    const std::size_t i = probe_sparse(tag);
    if (!sparse_.is_free(i)) return false;
    sparse_.fill(i, Entry{tag, id});
    return true;
}

inline void HX_TAG_TABLE::erase_sparse(uint32_t tag) {
    const std::size_t i = probe_sparse(tag);
    if (!sparse_.is_free(i)) sparse_.erase_at(i);
}

/// Pin names by text: one id per distinct text, so that a million pins of
/// a few names hold a u32 each and their text once. The ids index the
/// design's list of texts, which this table only hashes.
class HX_PIN_NAME_TABLE {
  public:
    /// The id of `text` among `texts`, or 0 when it has none yet.
    uint32_t find(const std::vector<const char*>& texts, std::string_view text) const {
        const Slot* slot = table_.find(
            hash_text(text), [&](const Slot& s) { return std::string_view(texts[s.id]) == text; });
        return slot != nullptr ? slot->id : 0;
    }
    /// Files `id`, whose text is not in the table yet.
    void insert(std::string_view text, uint32_t id) {
        table_.reserve(1);
        const uint32_t hash = hash_text(text);
        table_.fill(table_.probe(hash, [](const Slot&, std::size_t) { return false; }),
                    Slot{id, hash});
    }

  private:
    struct Slot {
        uint32_t id;  // 0: free
        uint32_t hash;
    };
    struct Traits {
        using Slot = HX_PIN_NAME_TABLE::Slot;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Slot& slot) { return slot.id == 0; }
        static uint64_t hash(const Slot& slot) { return slot.hash; }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return std::max<std::size_t>(16, size * 2); }
    };
    static uint32_t hash_text(std::string_view text) {
        const uint64_t h = std::hash<std::string_view>{}(text)*0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32);
    }
    UT_OPEN_TABLE<Traits> table_;
};

/// Index of a block's pin names, kept for blocks with many pins and dropped
/// when one of their pins is renamed.
using HX_PIN_NAME_INDEX = std::unordered_map<std::string_view, uint16_t>;

/// The pins of a fresh primitive of one type and width.
struct HX_PRIM_PINS {
    const std::vector<uint32_t>* names = nullptr;  // name ids by index
    const std::vector<uint8_t>* dirs = nullptr;    // directions by index
    uint16_t width = 0;                            // HX_NO_INDEX for a type without one
};

struct HX_DESIGN_STORAGE {
    // The buffer of the file the design was read from, when the object
    // arena took chunks in its pages: it goes after the arena.
    std::unique_ptr<UT_PAGE_BYTES> file_pages;
    HX_ARENA objects;
    // See HX_DESIGN::supply_objects_ahead: at most this many chunks wait.
    std::unique_ptr<UT_PAGE_SUPPLY> objects_supply;
    static constexpr std::size_t kSupplyAhead = 2;
    // Names. A graft lets the copied blocks share the source's names, so
    // the target holds on to the source's text (and to what that shares in
    // turn): names never change in place, only get replaced.
    std::shared_ptr<HX_ARENA> text = std::make_shared<HX_ARENA>();
    std::vector<std::shared_ptr<HX_ARENA>> shared_text;
    HX_TAG_TABLE tags;
    HX_PIN_NAME_TABLE pin_name_ids;
    // Pin name ids and directions of the primitives made so far, by type
    // and width: a primitive's pins are filled from these without a lookup
    // or a walk of its roles per pin.
    UT_LAZY_MAP<uint32_t, std::vector<uint32_t>> prim_pin_names;
    UT_LAZY_MAP<uint32_t, std::vector<uint8_t>> prim_pin_dirs;
    // The last primitive kind asked for (type and width as given), which
    // the next primitive most often repeats.
    uint64_t last_prim_asked = UINT64_MAX;
    HX_PRIM_PINS last_prim;
    UT_LAZY_MAP<const HX_BLOCK*, HX_PIN_NAME_INDEX> pin_names;
    uint32_t spare_networks = 0;  // ids of dropped networks, chained through their memory
    // Each join's dropped tag and the tag that took it over, in join order,
    // and an index of the first `joined_indexed` of them, made when asked.
    std::vector<std::pair<uint32_t, uint32_t>> joined_tags;
    UT_LAZY_MAP<uint32_t, uint32_t> joined_index;
    std::size_t joined_indexed = 0;
};
