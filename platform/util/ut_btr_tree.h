// A set of entries found by a text key. Entries are non-owning pointers; the
// key is whatever the compare function matches against an entry (for the
// converter's signal caches, the signal's name).
//
// Storage: a UT_OPEN_TABLE of {hash, entry} slots, at most 70% full. The key
// text itself is not kept: a lookup compares the key's hash with the slot's,
// then asks comp_func of the entry. So lookups allocate nothing and an entry
// costs 16 bytes of table. The table grows by half (a doubling would leave
// it up to two thirds empty), to sizes that fill whole pages.
//
// add(key) gives the slot for key: the held entry, or an empty slot to fill.
// An empty slot left unfilled counts as absent and is reused. A slot reference
// stays valid until the next add or s_add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ut_open_table.h"
#include "ut_pages.h"

template <class T>
class UT_BTR_TREE {
  public:
    using compare_fn = int (*)(const T* entry, const char* key);
    using delete_fn = void (*)(T* entry);

    /// compare returns 0 when the entry answers to the key; release, when given,
    /// is what flush(true) does with each entry.
    explicit UT_BTR_TREE(compare_fn compare, delete_fn release = nullptr)
        : compare_(compare), release_(release) {}
    virtual ~UT_BTR_TREE() = default;
    UT_BTR_TREE(const UT_BTR_TREE&) = default;
    UT_BTR_TREE& operator=(const UT_BTR_TREE&) = default;

    /// The slot for key: holds the entry when present, else an empty slot.
    T*& add(const char* key) {
        table_.reserve(1);
        const std::uint64_t hash = hash_key(key);
        const std::size_t i = locate(key, hash);
        if (table_.is_free(i)) table_.fill(i, Slot{hash, nullptr});
        return table_[i].entry;
    }

    /// Stores entry under key; false (nothing stored) when key is already held.
    bool s_add(const char* key, T* entry) {
        T*& slot = add(key);
        if (slot != nullptr) return false;
        slot = entry;
        return true;
    }

    /// The entry under key, or null.
    T* s_find(const char* key) const {
        const std::uint64_t hash = hash_key(key);
        const Slot* slot = table_.find(hash, [&](const Slot& s) { return matches(s, key, hash); });
        return slot != nullptr ? slot->entry : nullptr;
    }

    /// Takes the entry under key out of the tree and returns it (null when absent).
    T* s_remove(const char* key) {
        if (table_.size() == 0) return nullptr;
        const std::uint64_t hash = hash_key(key);
        const std::size_t i =
            table_.probe(hash, [&](const Slot& s, std::size_t) { return matches(s, key, hash); });
        if (table_.is_free(i)) return nullptr;
        T* entry = table_[i].entry;
        table_.erase_at(i);
        return entry;
    }

    /// Empties the tree and frees its table; with release set, del_func is called
    /// on each entry first.
    void flush(bool release) {
        if (release) {
            for (std::size_t i = 0; i < table_.size(); ++i) {
                if (table_[i].entry != nullptr) del_func(table_[i].entry);
            }
        }
        table_.clear();
    }

    /// Number of filled entries.
    std::size_t count() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < table_.size(); ++i)
            n += table_[i].entry != nullptr;
        return n;
    }

  protected:
    virtual int comp_func(const T* entry, const char* key) const { return compare_(entry, key); }
    virtual void del_func(T* entry) {
        if (release_ != nullptr) release_(entry);
    }

  private:
    /// Layout: 8-byte hash (top bit always set; 0 marks a free slot), 8-byte entry.
    struct Slot {
        std::uint64_t hash = 0;
        T* entry = nullptr;
    };

    // Slots with a hash count as used, filled or not; growth drops the
    // unfilled ones.
    struct Traits {
        using Slot = UT_BTR_TREE::Slot;
        static bool is_free(const Slot& slot) { return slot.hash == 0; }
        static std::uint64_t hash(const Slot& slot) { return slot.hash; }
        static bool fits(std::size_t used, std::size_t size) {
            return size != 0 && used * 10 <= size * 7;
        }
        static std::size_t grown(std::size_t size) {
            const std::size_t want = size == 0 ? 16 : size + size / 2;
            const std::size_t bytes = want * sizeof(Slot);
            return UT_PAGES::round_up(bytes, UT_PAGES::zeroed_unit(bytes)) / sizeof(Slot);
        }
        static bool kept(const Slot& slot) { return slot.entry != nullptr; }
    };

    static std::uint64_t hash_key(const char* key) {
        const std::string_view text = key ? std::string_view(key) : std::string_view();
        return static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)) | (1ULL << 63);
    }

    bool matches(const Slot& slot, const char* key, std::uint64_t hash) const {
        return slot.hash == hash && slot.entry != nullptr && comp_func(slot.entry, key) == 0;
    }

    // Index of key's filled slot, else of the slot where key goes: an unfilled
    // slot of the same hash on its probe path, or the free slot ending the path.
    std::size_t locate(const char* key, std::uint64_t hash) const {
        std::size_t reusable = table_.size();
        const std::size_t i = table_.probe(hash, [&](const Slot& slot, std::size_t at) {
            if (matches(slot, key, hash)) return true;
            if (slot.hash == hash && slot.entry == nullptr && reusable == table_.size())
                reusable = at;
            return false;
        });
        return !table_.is_free(i) || reusable == table_.size() ? i : reusable;
    }

    compare_fn compare_;
    delete_fn release_;
    UT_OPEN_TABLE<Traits> table_;
};
