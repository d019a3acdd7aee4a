// An open-addressing table of slots: the one behind the name trees, the tag
// tables, the builder's name indexes and the file encoder's address index.
//
// Linear probing from a home slot that is the hash's low 32 bits scaled to
// the table's size, so any size will do, or, for tables whose sizes are
// powers of two, the top bits of those 32 (a shift and a mask are cheaper
// where lookups wait on memory); backward-shift removal, so probe paths
// never hold holes. Slots come zeroed from UT_PAGES::zeroed: a slot of
// all zero bits is a free one. The table knows no keys: a lookup walks the
// probe path of a hash and says where to stop, so one use keys by name,
// another by tag, address or the hash alone (a multiset).
//
// Traits say what a slot is and how full the table may get:
//   using Slot = ...;                        trivially copyable
//   static bool is_free(const Slot&);        true for all zero bits
//   static std::uint64_t hash(const Slot&);  what placed the slot
//   static bool fits(std::size_t used, std::size_t size);  load limit; false for size 0
//   static std::size_t grown(std::size_t size);            the next size; from 0 the first
//   static bool kept(const Slot&);           optional: whether growth keeps the slot
//   static constexpr bool kPowerOfTwo = true;  optional: grown gives only powers of two
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ut_pages.h"

template <class Traits>
class UT_OPEN_TABLE {
  public:
    using Slot = typename Traits::Slot;
    static_assert(std::is_trivially_copyable_v<Slot>);

    UT_OPEN_TABLE() = default;
    ~UT_OPEN_TABLE() { UT_PAGES::release_zeroed(slots_, bytes(size_)); }
    UT_OPEN_TABLE(const UT_OPEN_TABLE& other)
        : size_(other.size_), used_(other.used_), shift_(other.shift_) {
        if (size_ == 0) return;
        slots_ = allocate(size_);
        std::memcpy(static_cast<void*>(slots_), other.slots_, bytes(size_));
    }
    UT_OPEN_TABLE& operator=(const UT_OPEN_TABLE& other) {
        UT_OPEN_TABLE copy(other);
        swap(copy);
        return *this;
    }
    UT_OPEN_TABLE(UT_OPEN_TABLE&& other) noexcept { swap(other); }
    UT_OPEN_TABLE& operator=(UT_OPEN_TABLE&& other) noexcept {
        swap(other);
        return *this;
    }
    void swap(UT_OPEN_TABLE& other) noexcept {
        std::swap(slots_, other.slots_);
        std::swap(size_, other.size_);
        std::swap(used_, other.used_);
        std::swap(shift_, other.shift_);
    }

    /// Slots in all, and slots held.
    std::size_t size() const { return size_; }
    std::size_t used() const { return used_; }
    Slot& operator[](std::size_t i) { return slots_[i]; }
    const Slot& operator[](std::size_t i) const { return slots_[i]; }
    bool is_free(std::size_t i) const { return Traits::is_free(slots_[i]); }

    /// Starts fetching the home slot of `hash`, for a lookup soon after.
    /// An asm statement, not __builtin_prefetch: g++ takes a small function
    /// holding only that builtin for one without effects and drops calls to it.
    void prefetch(std::uint64_t hash) const {
        if (size_ == 0) return;
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(slots_[home(hash)]));
#else
        __builtin_prefetch(slots_ + home(hash));
#endif
    }

    /// Where the probe path of `hash` starts.
    std::size_t home(std::uint64_t hash) const {
        if constexpr (kPowerOfTwo) {
            return static_cast<std::size_t>((hash & 0xFFFFFFFFu) >> shift_);
        } else {
            return static_cast<std::size_t>((hash & 0xFFFFFFFFu) * size_ >> 32);
        }
    }

    /// Walks the probe path of `hash` in a table with slots, calling
    /// stop(slot, index) on each held slot until it returns true: the index
    /// it stopped at, else that of the free slot ending the path.
    template <class Stop>
    std::size_t probe(std::uint64_t hash, Stop stop) const {
        std::size_t i = home(hash);
        while (!Traits::is_free(slots_[i]) && !stop(slots_[i], i))
            i = next(i);
        return i;
    }

    /// The held slot on the path of `hash` that match(slot) takes, or null.
    template <class Match>
    const Slot* find(std::uint64_t hash, Match match) const {
        if (size_ == 0) return nullptr;
        const std::size_t i =
            probe(hash, [&](const Slot& slot, std::size_t) { return match(slot); });
        return Traits::is_free(slots_[i]) ? nullptr : &slots_[i];
    }

    /// Puts `slot` in the free slot `i` that probe ended at.
    Slot& fill(std::size_t i, const Slot& slot) {
        slots_[i] = slot;
        ++used_;
        return slots_[i];
    }

    /// Room for `more` slots beyond those held, so that filling them moves
    /// nothing.
    void reserve(std::size_t more) {
        if (Traits::fits(used_ + more, size_)) return;
        std::size_t size = Traits::grown(size_);
        while (!Traits::fits(used_ + more, size))
            size = Traits::grown(size);
        rehash(size);
    }

    /// Empties slot `hole`, moving back the slots behind it that would
    /// otherwise be cut off from their home.
    void erase_at(std::size_t hole) {
        for (std::size_t j = next(hole); !Traits::is_free(slots_[j]); j = next(j)) {
            if (behind(home(Traits::hash(slots_[j])), j) >= behind(hole, j)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --used_;
    }

    /// Empties the table and gives back its memory.
    void clear() {
        UT_PAGES::release_zeroed(slots_, bytes(size_));
        slots_ = nullptr;
        size_ = 0;
        used_ = 0;
    }

    /// Moves the slots (those Traits keep) into a table of `size` slots, in
    /// index order: slots of one hash stay in order unless their run wraps.
    void rehash(std::size_t size) {
        Slot* fresh = allocate(size);
        // Filling a table of fresh pages reads a slot before writing it, and
        // each page is faulted in twice, the second time with every core
        // told to drop the first mapping. A table that the move fills a
        // quarter or more has all of its pages in use: they are faulted in
        // ready for writing, in one call.
        if (used_ * 4 >= size) UT_PAGES::populate_zeroed(fresh, bytes(size));
        UT_OPEN_TABLE old;
        swap(old);
        slots_ = fresh;
        size_ = size;
        shift_ = 32 - std::countr_zero(size);
        for (std::size_t k = 0; k < old.size_; ++k) {
            const Slot& slot = old.slots_[k];
            if (Traits::is_free(slot) || !kept(slot)) continue;
            fill(probe(Traits::hash(slot), [](const Slot&, std::size_t) { return false; }), slot);
        }
    }

  private:
    static constexpr bool kPowerOfTwo = requires { requires Traits::kPowerOfTwo; };

    static std::size_t bytes(std::size_t size) { return size * sizeof(Slot); }
    static Slot* allocate(std::size_t size) {
        return static_cast<Slot*>(UT_PAGES::zeroed(bytes(size)));
    }
    static bool kept(const Slot& slot) {
        if constexpr (requires { Traits::kept(slot); }) {
            return Traits::kept(slot);
        } else {
            return true;
        }
    }
    std::size_t next(std::size_t i) const {
        if constexpr (kPowerOfTwo) {
            return (i + 1) & (size_ - 1);
        } else {
            return i + 1 == size_ ? 0 : i + 1;
        }
    }
    // How far slot `j` lies behind slot `i` on a probe path.
    std::size_t behind(std::size_t i, std::size_t j) const {
        return j >= i ? j - i : j + size_ - i;
    }

    Slot* slots_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
    int shift_ = 32;  // for power-of-two sizes: 32 less log2(size)
};
