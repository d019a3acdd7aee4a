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
