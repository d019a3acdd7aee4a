// Keyed lookups of the builder: blocks by the hierarchical name the writer
// gives them, networks by name. Each answers exactly what a walk of the
// design in its own order would answer (the first match), without the walk.
//
// Both index one design at a time and are made on the first lookup in it.
// They hold positions in the design's orders, never pointers, and confirm
// every candidate against the design as it is now, so a stale entry can cost
// a comparison but never give a wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ut_open_table.h"

class HX_BLOCK;
class HX_DESIGN;
class HX_NETWORK;

/// Hash of a name as the lookup tables key it.
uint32_t vx_name_hash(std::string_view name);

/// Multiset of (name hash, position) pairs in a UT_OPEN_TABLE, at most half
/// full; entries are never removed.
class VX_NAME_TABLE {
  public:
    void clear() { table_.clear(); }
    /// Room for `more` entries beyond those held, without growing between.
    void reserve(std::size_t more) { table_.reserve(more); }
    void insert(uint32_t hash, uint32_t position);
    /// Calls visit(position) for every entry of that hash.
    template <class Visit>
    void for_each(uint32_t hash, Visit visit) const {
        if (table_.size() == 0) return;
        table_.probe(hash, [&](const Entry& entry, std::size_t) {
            if (entry.hash == hash) visit(entry.held - 1);
            return false;
        });
    }

  private:
    /// Layout, 8 bytes: hash u32 | position + 1 u32 (0: free).
    struct Entry {
        uint32_t hash;
        uint32_t held;
    };
    struct Traits {
        using Slot = Entry;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Entry& entry) { return entry.held == 0; }
        static uint64_t hash(const Entry& entry) { return entry.hash; }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return size == 0 ? 64 : size * 2; }
    };

    UT_OPEN_TABLE<Traits> table_;
};

/// Blocks of one design by written hierarchical name: the plain hierarchical
/// name, with ".TRANSPARENT" appended for a block carrying TRANSPARENT.
/// Blocks made since the last lookup are added at the next one; a block's
/// name and properties must not change once a lookup has seen it (the reader
/// names blocks only in their own statement).
class VX_BLOCK_INDEX {
  public:
    /// The first block of `design`, in creation order, of the kind that
    /// `physical` says, answering to `name`; null when there is none.
    HX_BLOCK* find(HX_DESIGN* design, const char* name, bool physical);

  private:
    void catch_up(HX_DESIGN* design);

    HX_DESIGN* design_ = nullptr;
    std::size_t indexed_ = 0;
    VX_NAME_TABLE table_;
};

/// Networks of one design by name (HX_NETWORK::get_name). Networks made
/// since the last lookup are added at the next one. Anything that may rename
/// networks already seen must call invalidate() (the whole index is made
/// again at the next lookup) or renamed() for the one network concerned.
class VX_NET_INDEX {
  public:
    using Accept = bool (*)(const HX_NETWORK* net, int32_t kind);
    /// The first network of `design`, in network order, called `name` that
    /// accept(net, kind) takes; null when there is none.
    HX_NETWORK* find(HX_DESIGN* design, const char* name, Accept accept, int32_t kind);
    void invalidate() { stale_ = true; }
    void renamed(const HX_DESIGN* design, const HX_NETWORK* net);

  private:
    void catch_up(HX_DESIGN* design);
    void add(const HX_NETWORK* net);

    HX_DESIGN* design_ = nullptr;
    std::size_t indexed_ = 0;
    bool stale_ = true;
    VX_NAME_TABLE table_;
};
