// A set of entries found by a text key. Entries are non-owning pointers; the
// key is whatever the compare function matches against an entry (for the
// converter's signal caches, the signal's name).
//
// Storage: a UT_OPEN_TABLE of {key word, entry} slots, at most 70% full. A key
// of up to seven bytes is held in its slot's key word, so looking it up reads
// the slot and nothing else: an entry is found by the short key it was added
// under (a reader's nets are mostly such names, and a compare through the
// entry is a dependent cache miss or two). A longer key leaves 63 bits of its
// hash there, and a lookup asks comp_func of the entry once those agree. So
// lookups allocate nothing and an entry costs 16 bytes of table. The table
// grows by half (a doubling would leave it up to two thirds empty), to sizes
// that fill whole pages.
//
// add(key) gives the slot for key: the held entry, or an empty slot to fill.
// An empty slot left unfilled counts as absent and is reused. A slot reference
// stays valid until the next add or s_add.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "ut_open_table.h"
#include "ut_pages.h"

/// A key of up to this many bytes is held whole in its key word.
inline constexpr std::size_t UT_INLINE_KEY_BYTES = 7;
/// The top bit of a key word that holds its key.
inline constexpr std::uint64_t UT_INLINE_KEY_BIT = std::uint64_t{1} << 63;

/// The bits that mark a key word holding a key of `length` bytes.
inline constexpr std::uint64_t ut_inline_key_mark(std::size_t length) {
    return UT_INLINE_KEY_BIT | std::uint64_t{length} << 56;
}

/// The key word of a key of `length` bytes, at most UT_INLINE_KEY_BYTES,
/// where all eight bytes from `key` on may be read: ut_key_word(key) in one
/// load, for a reader that knows the length already.
inline std::uint64_t ut_inline_key_word(const char* key, std::size_t length) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, key, sizeof word);  // the first byte lowest, as ut_key_word has it
        word &= (std::uint64_t{1} << (8 * length)) - 1;
    } else {
        for (std::size_t i = 0; i < length; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
    }
    return word | ut_inline_key_mark(length);
}

/// The key word a UT_BTR_TREE files `key` under: a key of up to seven bytes,
/// little-endian, under its length with the top bit set; a longer (or null)
/// key is its hash with the top bit clear and the next one set. Either way
/// the word is never 0. A reader that hashes keys ahead, on another thread,
/// hands it to the tree's lookups.
inline std::uint64_t ut_key_word(const char* key) {
    constexpr std::size_t kInlineBytes = UT_INLINE_KEY_BYTES;
    if (key != nullptr) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i <= kInlineBytes; ++i) {
            const auto byte = static_cast<unsigned char>(key[i]);
            if (byte == 0) return word | ut_inline_key_mark(i);
            if (i == kInlineBytes) break;
            word |= std::uint64_t{byte} << (8 * i);
        }
    }
    const std::string_view text = key ? std::string_view(key) : std::string_view();
    const auto hash = static_cast<std::uint64_t>(std::hash<std::string_view>{}(text));
    return (hash >> 2) | (UT_INLINE_KEY_BIT >> 1);
}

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
    T*& add(const char* key) { return add(key, ut_key_word(key)); }

    /// add(key) with key's word, ut_key_word(key), known already.
    T*& add(const char* key, std::uint64_t word) {
        table_.reserve(1);
        const std::size_t i = locate(key, word);
        if (table_.is_free(i)) table_.fill(i, Slot{word, nullptr});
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
        const std::uint64_t word = ut_key_word(key);
        const Slot* slot =
            table_.find(mix(word), [&](const Slot& s) { return matches(s, key, word); });
        return slot != nullptr ? slot->entry : nullptr;
    }

    /// Starts fetching the slot where a lookup of key begins, for one soon after.
    void prefetch(const char* key) const { prefetch_word(ut_key_word(key)); }
    /// prefetch(key) by key's word.
    void prefetch_word(std::uint64_t word) const { table_.prefetch(mix(word)); }

    /// The first entry filed under key word `word`, or null: a guess for a
    /// fetch ahead, since a long key's word is only its hash.
    T* peek_word(std::uint64_t word) const {
        const Slot* slot = table_.find(
            mix(word), [&](const Slot& s) { return s.word == word && s.entry != nullptr; });
        return slot != nullptr ? slot->entry : nullptr;
    }

    /// Takes the entry under key out of the tree and returns it (null when absent).
    T* s_remove(const char* key) {
        if (table_.size() == 0) return nullptr;
        const std::uint64_t word = ut_key_word(key);
        const std::size_t i = table_.probe(
            mix(word), [&](const Slot& s, std::size_t) { return matches(s, key, word); });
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

    /// Room for `keys` keys in all, so that adding them moves nothing.
    void reserve(std::size_t keys) {
        if (keys > table_.used()) table_.reserve(keys - table_.used());
    }

    /// Number of keys held, at once: filled entries and slots left
    /// unfilled alike.
    std::size_t keys() const { return table_.used(); }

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
    /// Layout: 8-byte key word (never 0, which marks a free slot), 8-byte entry.
    struct Slot {
        std::uint64_t word = 0;
        T* entry = nullptr;
    };

    // Slots with a key word count as used, filled or not; growth drops the
    // unfilled ones.
    struct Traits {
        using Slot = UT_BTR_TREE::Slot;
        static bool is_free(const Slot& slot) { return slot.word == 0; }
        static std::uint64_t hash(const Slot& slot) { return mix(slot.word); }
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

    // Where a word's probe path starts: all of its bits mixed into the low 32,
    // which inline keys (mostly text) would otherwise leave clustered.
    static std::uint64_t mix(std::uint64_t word) {
        word ^= word >> 33;
        word *= 0xFF51AFD7ED558CCDULL;
        word ^= word >> 33;
        word *= 0xC4CEB9FE1A85EC53ULL;
        return word ^ (word >> 33);
    }

    bool matches(const Slot& slot, const char* key, std::uint64_t word) const {
        return slot.word == word && slot.entry != nullptr &&
               ((word & UT_INLINE_KEY_BIT) != 0 || comp_func(slot.entry, key) == 0);
    }

    // Index of key's filled slot, else of the slot where key goes: an unfilled
    // slot of the same key word on its probe path, or the free slot ending the path.
    std::size_t locate(const char* key, std::uint64_t word) const {
        std::size_t reusable = table_.size();
        const std::size_t i = table_.probe(mix(word), [&](const Slot& slot, std::size_t at) {
            if (matches(slot, key, word)) return true;
            if (slot.word == word && slot.entry == nullptr && reusable == table_.size())
                reusable = at;
            return false;
        });
        return !table_.is_free(i) || reusable == table_.size() ? i : reusable;
    }

    compare_fn compare_;
    delete_fn release_;
    UT_OPEN_TABLE<Traits> table_;
};
