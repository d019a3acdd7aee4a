// A set of names for the bridge's writers and the database walk: an open
// table of hashes and views, so that a million names cost no node each. The
// caller keeps the named text alive while the set is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ut_open_table.h"

class BR_NAME_SET {
  public:
    /// False when the set holds `name` already.
    bool insert(std::string_view name) {
        table_.reserve(1);
        const uint64_t hash = hash_of(name);
        const std::size_t i = table_.probe(
            hash, [&](const Slot& s, std::size_t) { return s.hash == hash && view(s) == name; });
        if (!table_.is_free(i)) return false;
        table_.fill(i, Slot{hash, name.data(), name.size()});
        return true;
    }
    bool contains(std::string_view name) const {
        const uint64_t hash = hash_of(name);
        return table_.find(hash, [&](const Slot& s) {
            return s.hash == hash && view(s) == name;
        }) != nullptr;
    }
    void clear() { table_.clear(); }

  private:
    struct Slot {
        uint64_t hash;  // top bit set; 0: free
        const char* data;
        std::size_t size;
    };
    struct Traits {
        using Slot = BR_NAME_SET::Slot;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Slot& slot) { return slot.hash == 0; }
        static uint64_t hash(const Slot& slot) { return slot.hash; }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return size == 0 ? 64 : size * 2; }
    };
    static std::string_view view(const Slot& s) { return {s.data, s.size}; }
    static uint64_t hash_of(std::string_view name) {
        return std::hash<std::string_view>{}(name) | (uint64_t{1} << 63);
    }
    UT_OPEN_TABLE<Traits> table_;
};

/// Positions of named things (a reader's nets, modules, declarations) by
/// name: an open table of name hashes and positions, the names themselves
/// kept by the caller, who tells a position's name through `name_of`.
class BR_NAME_INDEX {
  public:
    /// What find returns for an unknown name.
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;

    static uint64_t hash_of(std::string_view name) {
        return std::hash<std::string_view>{}(name) | (uint64_t{1} << 63);
    }

    template <class NameOf>
    uint32_t find(std::string_view name, NameOf name_of) const {
        const uint64_t hash = hash_of(name);
        const Slot* slot = table_.find(hash, [&](const Slot& s) {
            return s.tag == tag_of(hash) && name_of(s.position()) == name;
        });
        return slot != nullptr ? slot->position() : kAbsent;
    }
    /// The position of `name`, or `position` entered for it when it is new;
    /// `added` tells which.
    template <class NameOf>
    uint32_t find_or_add(std::string_view name, uint32_t position, NameOf name_of, bool& added) {
        return find_or_add(name, hash_of(name), position, name_of, added);
    }

    // Lookups of a large index wait on memory twice: for the slot, then for
    // the name it points at. A reader that knows several names at once (the
    // nets of one line) overlaps those waits: fetch_slot for each name, then
    // fetch_name for each, then find_or_add with the hash fetch_slot gave.

    /// The hash of `name`, its first slot on the way to the cache.
    uint64_t fetch_slot(std::string_view name) const {
        const uint64_t hash = hash_of(name);
        table_.prefetch(hash);
        return hash;
    }
    /// touch(position) for the first slot of `hash`, whose name the lookup
    /// will compare.
    template <class Touch>
    void fetch_name(uint64_t hash, Touch touch) const {
        const Slot* slot = table_.find(hash, [&](const Slot& s) { return s.tag == tag_of(hash); });
        if (slot != nullptr) touch(slot->position());
    }
    template <class NameOf>
    uint32_t find_or_add(std::string_view name, uint64_t hash, uint32_t position, NameOf name_of,
                         bool& added) {
        table_.reserve(1);
        const std::size_t i = table_.probe(hash, [&](const Slot& s, std::size_t) {
            return s.tag == tag_of(hash) && name_of(s.position()) == name;
        });
        added = table_.is_free(i);
        if (added) table_.fill(i, Slot::of(hash, position));
        return table_[i].position();
    }
    /// Enters `name` at `position` without looking for it first.
    void add(std::string_view name, uint32_t position) {
        table_.reserve(1);
        const uint64_t hash = hash_of(name);
        table_.fill(table_.probe(hash, [](const Slot&, std::size_t) { return false; }),
                    Slot::of(hash, position));
    }
    /// Room for `more` names beyond those held, so that adding them rehashes nothing.
    void reserve(std::size_t more) { table_.reserve(more); }
    void clear() { table_.clear(); }

  private:
    // Eight bytes a slot: the hash's low 32 bits, all that places a slot, and
    // the position plus one, so that a held slot is never all zeros. Half
    // the memory of a full hash halves the misses of a table of millions.
    struct Slot {
        uint32_t tag;
        uint32_t position_1;  // 0: free
        static Slot of(uint64_t hash, uint32_t position) { return {tag_of(hash), position + 1}; }
        uint32_t position() const { return position_1 - 1; }
    };
    static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash); }
    struct Traits {
        using Slot = BR_NAME_INDEX::Slot;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Slot& slot) { return slot.position_1 == 0; }
        static uint64_t hash(const Slot& slot) { return slot.tag; }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return size == 0 ? 1024 : size * 2; }
    };
    UT_OPEN_TABLE<Traits> table_;
};
