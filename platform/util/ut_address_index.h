// Map from object addresses to 32-bit positions, on the one open table:
// the netlist view maps signals to nets and blocks to modules with it, and
// a design finds the property lists of its signals and networks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ut_open_table.h"

class UT_ADDRESS_INDEX {
  public:
    /// What find returns for an address not in the map.
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;

    explicit UT_ADDRESS_INDEX(std::size_t count = 0) {
        if (count != 0) table_.reserve(count);
    }
    /// Enters `key`, known to be absent, into room that reserve made.
    void add(const void* key, uint32_t value) {
        table_.fill(table_.probe(hash(key), [](const Slot&, std::size_t) { return false; }),
                    Slot{key, value});
    }
    /// Enters or replaces `key`, growing the table as needed.
    void put(const void* key, uint32_t value) {
        table_.reserve(1);
        const std::size_t i = table_.probe(
            hash(key), [key](const Slot& slot, std::size_t) { return slot.key == key; });
        if (table_.is_free(i))
            table_.fill(i, Slot{key, value});
        else
            table_[i].value = value;
    }
    /// Asks for the key's home slot ahead of an add or find. (Large tables
    /// sit on huge pages: a prefetch that misses the TLB may be dropped.)
    void warm(const void* key) const { table_.prefetch(hash(key)); }
    /// Takes `key` out of the map: its value, or kAbsent.
    uint32_t erase(const void* key) {
        if (table_.size() == 0) return kAbsent;
        const std::size_t i = table_.probe(
            hash(key), [key](const Slot& slot, std::size_t) { return slot.key == key; });
        if (table_.is_free(i)) return kAbsent;
        const uint32_t value = table_[i].value;
        table_.erase_at(i);
        return value;
    }
    uint32_t find(const void* key) const {
        if (table_.size() == 0) return kAbsent;
        const std::size_t i = table_.probe(
            hash(key), [key](const Slot& slot, std::size_t) { return slot.key == key; });
        return table_.is_free(i) ? kAbsent : table_[i].value;
    }

  private:
    struct Slot {
        const void* key;  // null: free
        uint32_t value;
    };
    struct Traits {
        using Slot = UT_ADDRESS_INDEX::Slot;
        static constexpr bool kPowerOfTwo = true;
        static bool is_free(const Slot& slot) { return slot.key == nullptr; }
        static uint64_t hash(const Slot& slot) { return UT_ADDRESS_INDEX::hash(slot.key); }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 2 <= size;
        }
        static std::size_t grown(std::size_t size) { return size == 0 ? 16 : size * 2; }
    };
    // The product's high half: its best mixed bits.
    static uint64_t hash(const void* key) {
        return reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull >> 32;
    }
    UT_OPEN_TABLE<Traits> table_;
};
