// Reading: the bytes of a database file checked and decoded into a design or
// library.
#include "hx_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "hx_design.h"
#include "hx_file_internal.h"
#include "hx_library.h"
#include "hx_prim_layout.h"
#include "hx_storage.h"
#include "port_file.h"
#include "port_msg.h"
#include "ut_ptrfile.h"

using namespace hx_file_internal;

namespace {

/// A refusal of the file's content.
struct Corrupt {
    const char* what;
};

[[noreturn]] void corrupt(const char* what) {
    throw Corrupt{what};
}

}  // namespace

// --- reading ---------------------------------------------------------------------

class HX_FILE_IO::Decoder {
  public:
    /// `buffer`, when given, holds the bytes and may go to the design of a
    /// design file (see offer_read).
    Decoder(const uint8_t* body, std::size_t size, uint32_t version, bool discard_read,
            std::unique_ptr<UT_PAGE_BYTES>* buffer = nullptr)
        : p_(body),
          end_(body + size),
          begin_(body),
          discarded_(discard_read ? body : nullptr),
          version_(version),
          buffer_(buffer) {}

    std::unique_ptr<HX_LIBRARY> design_file() {
        const char* name = peek_design_name();
        library_ = std::make_unique<HX_LIBRARY>(name, 0);
        design_file_ = true;
        design_record();
        property_section();
        expect_end();
        report_progress();
        if (arena_ != nullptr) hand_over_buffer();
        return std::move(library_);
    }

    /// Gives back the pages read through when that is worth a call, or
    /// offers them to the design's object arena. Records keep no pointer
    /// into the bytes once decoded.
    void discard_read() {
        if (discarded_ == nullptr || static_cast<std::size_t>(p_ - discarded_) < kDiscardStep)
            return;
        const uint8_t* page_end = p_ - (reinterpret_cast<uintptr_t>(p_) % UT_PAGES::kPage);
        if (arena_ == nullptr) {
            UT_PAGES::discard(discarded_, static_cast<std::size_t>(p_ - discarded_));
        } else {
            auto* start = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(
                UT_PAGES::round_up(reinterpret_cast<uintptr_t>(discarded_), UT_PAGES::kPage)));
            auto* end = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(page_end));
            if (end > start) arena_->offer(start, static_cast<std::size_t>(end - start));
        }
        discarded_ = page_end;
    }

    std::unique_ptr<HX_LIBRARY> library_file() {
        const char* name = text();
        const uint8_t casesense = u8();
        const uint8_t flags = u8();
        if (casesense > 1 || (flags & ~kProps) != 0) corrupt("bad library record");
        library_ = std::make_unique<HX_LIBRARY>(name, casesense);
        note_props(flags, library_.get());
        const uint32_t designs = count(version_ == 1 ? kMinDesign : kMinDesign2);
        designs_.reserve(designs);
        for (uint32_t i = 0; i < designs; ++i)
            design_record();
        aliases();
        property_section();
        expect_end();
        report_progress();
        return std::move(library_);
    }

  private:
    /// A design's objects by file position.
    struct DesignObjects {
        HX_DESIGN* design = nullptr;
        // Blocks and signals are the design's own, in file order: its block
        // list and its signal indices (file signal i has index i + 1).
    };

    // The cursor: every read is checked against the end of the content.
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    void need(std::size_t n) const {
        if (left() < n) corrupt("content ends early");
    }
    template <class T>
    T get() {
        need(sizeof(T));
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<T>(v | T{p_[i]} << (8 * i));
        p_ += sizeof(T);
        return v;
    }
    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int32_t i32() { return static_cast<int32_t>(u32()); }

    /// A count of records of at least `min_size` bytes each, checked against
    /// the bytes left before anyone allocates for them.
    uint32_t count(std::size_t min_size) {
        const uint32_t n = u32();
        if (n > left() / min_size) corrupt("a count exceeds the content");
        return n;
    }

    /// A name in place: the file's bytes end in a 0 byte and hold no other.
    const char* text() {
        const uint32_t length = u32();
        if (length == kAbsent) return nullptr;
        if (length >= left()) corrupt("a name runs past the end");
        const char* s = reinterpret_cast<const char*>(p_);
        if (p_[length] != 0 || std::memchr(s, 0, length) != nullptr) corrupt("a name is not text");
        p_ += length + 1;
        return s;
    }

    const char* peek_design_name() {
        const uint8_t* at = p_;
        const char* name = text();
        p_ = at;
        return name;
    }

    void expect_end() const {
        if (p_ != end_) corrupt("bytes after the content");
    }

    /// Bytes of the file (its header included) decoded so far.
    void report_progress() const {
        progress_hook.report(kHeaderSize + static_cast<uint64_t>(p_ - begin_),
                             kHeaderSize + static_cast<uint64_t>(end_ - begin_));
    }

    /// Calls `record` `n` times, with a progress report after each chunk.
    template <class Record>
    void in_chunks(uint32_t n, Record record) {
        for (uint32_t i = 0; i < n;) {
            const uint32_t chunk_end = n - i > kRecordsPerReport ? i + kRecordsPerReport : n;
            while (i < chunk_end) {
                // Read pages go back in small steps: the objects grow as
                // their records are read, and the two together set the peak.
                const uint32_t step_end = std::min(chunk_end, i + kRecordsPerDiscard);
                for (; i < step_end; ++i)
                    record(i);
                discard_read();
                stop_supply_near_end();
            }
            report_progress();
        }
    }

    /// `pin_block`: the block of a pin, whose pin references name its pins.
    void note_props(uint8_t flags, HX_OBJECT* object, const HX_BLOCK* pin_block = nullptr) {
        if (flags & kProps) with_props_.push_back(PropOwner{object, pin_block});
    }

    /// The pages read through go to the object arena of a design file's
    /// design, rather than back to the system: the arena then need not have
    /// fresh pages cleared for them. The buffer goes to the design in the
    /// end, should the arena have taken any; a refusal leaves it to the
    /// caller, which frees it after the design.
    void offer_read(HX_DESIGN& design) {
        if (design_file_ && buffer_ != nullptr && discarded_ != nullptr)
            arena_ = &design.store_->objects;
    }

    void hand_over_buffer() {
        arena_->end_offers();
        UT_PAGES::discard(discarded_, static_cast<std::size_t>(end_ - discarded_));
        discarded_ = end_;
        if (arena_->took_offers())
            designs_.front().design->store_->file_pages = std::move(*buffer_);
    }

    void design_record() {
        if (version_ == 1) {
            design_record_v1();
        } else {
            design_record_v2();
        }
    }

    void design_record_v1() {
        DesignObjects& objects = designs_.emplace_back();
        const char* name = text();
        const uint8_t flags = u8();
        const uint32_t last_tag = u32();
        if ((flags & ~kProps) != 0) corrupt("bad design record");
        objects.design = library_->create_design(name);
        if (objects.design == nullptr) corrupt("a design name is absent or taken");
        offer_read(*objects.design);
        note_props(flags, objects.design);
        block_records(objects);
        signal_records(objects);
        network_records(objects);
        map_records(objects);
        parent_records(objects);
        objects.design->last_tag_ = last_tag;
    }

    // --- version 2 ------------------------------------------------------------
    // Pin names come in a table ahead of the records, and each network
    // lists its members: signals are made without networks, and networks
    // once each, with no joins.

    void design_record_v2() {
        DesignObjects& objects = designs_.emplace_back();
        const char* name = text();
        const uint8_t flags = u8();
        const uint32_t last_tag = u32();
        const uint32_t blocks = count(kMinBlock2);
        const uint32_t signals = count(kMinSignal2);
        const uint32_t networks = count(kMinNetwork2);
        if ((flags & ~kProps) != 0) corrupt("bad design record");
        objects.design = library_->create_design(name);
        if (objects.design == nullptr) corrupt("a design name is absent or taken");
        offer_read(*objects.design);
        HX_DESIGN& design = *objects.design;
        if (std::size_t{blocks} + signals >= kSuppliedFrom) start_supply(design);
        note_props(flags, &design);
        pin_name_table(design);
        design.expect(blocks, signals);
        in_chunks(blocks, [&](uint32_t) { block_record_v2(objects); });
        ahead_ = Ahead(p_, end_, signals, false);
        for (uint32_t i = 0; i < Ahead::kDistance; ++i)
            ahead_.step_v2(design.blocks_);
        both_sides_.clear();
        in_chunks(signals, [&](uint32_t) { signal_record_v2(objects); });
        member_records(design, networks);
        for (const HX_PIN* pin : both_sides_) {
            if (design.signal_at(pin->inner_)->network_ != design.signal_at(pin->outer_)->network_)
                corrupt("the networks do not match the connections");
        }
        design.end_objects_supply();
        supplied_ = nullptr;
        map_records(objects);
        parent_records(objects);
        design.last_tag_ = last_tag;
    }

    /// Fresh chunks for the objects of a large design, on a machine of two
    /// cores or more: decoding runs on one core, and clearing the pages that
    /// the objects fill is much of its time, which the other core takes on.
    /// None where no thread can be started, nor in the last part of the
    /// content.
    void start_supply(HX_DESIGN& design) {
        if (left() >= 2 * kSupplyUntilLeft && design.supply_objects_ahead()) supplied_ = &design;
    }

    /// Near the end of the content no more chunks are made: those ready then
    /// are about what the rest of it needs beyond the pages read through,
    /// which the arena takes first. Chunks left over would only add to the
    /// peak.
    void stop_supply_near_end() {
        if (supplied_ != nullptr && left() < kSupplyUntilLeft) supplied_->stop_objects_supply();
    }

    // Blocks and signals of a design whose objects fill several chunks.
    static constexpr std::size_t kSuppliedFrom = std::size_t{1} << 17;
    // Each byte read makes an object byte or more in the records that come
    // last, the networks' and signals', beyond the pages it frees.
    static constexpr std::size_t kSupplyUntilLeft =
        HX_DESIGN_STORAGE::kSupplyAhead * HX_ARENA::kLargestChunk;

    /// A text ending in a 0 byte, with no length ahead of it.
    const char* bare_text() {
        const uint8_t* zero = find_zero(p_, end_);
        if (zero == nullptr) corrupt("a name runs past the end");
        const char* s = reinterpret_cast<const char*>(p_);
        p_ = zero + 1;
        return s;
    }

    /// The pin names by id, from 1; the design gives each its own id.
    void pin_name_table(HX_DESIGN& design) {
        const uint32_t n = count(1);
        pin_ids_.assign(1, 0);
        pin_ids_.reserve(std::size_t{n} + 1);
        for (uint32_t i = 0; i < n; ++i)
            pin_ids_.push_back(design.pin_name_id(bare_text()));
    }

    uint32_t pin_name() {
        const uint32_t id = u32();
        if (id >= pin_ids_.size()) corrupt("a pin name is unknown");
        return pin_ids_[id];
    }

    /// A record's name: empty text for an absent one, which flag NONAME
    /// marks.
    const char* record_name(HX_DESIGN& design, uint8_t flags, const char* what) {
        const char* name = bare_text();
        const auto length = static_cast<std::size_t>(reinterpret_cast<const char*>(p_) - name - 1);
        if ((flags & kNoName) == 0) return design.intern(name, length);
        if (*name != 0) corrupt(what);
        return nullptr;
    }

    void block_record_v2(DesignObjects& objects) {
        const BlockHead head = block_head();
        const char* name = record_name(*objects.design, head.flags, "bad block record");
        check_block_head(head, kProps | kNoName);
        HX_BLOCK* block = make_block_record(objects, head, head.flags & kProps);
        block->name_ = name;
    }

    /// A signal's connections. Which side of a pin each takes follows from
    /// the block's parent and pin count, whether it is free from the pin:
    /// the look ahead has brought in both, as the pin is to be written.
    void connections_v2(HX_DESIGN& design, HX_SIGNAL* signal) {
        const uint32_t conns = count(kMinConn);
        const uint8_t* at = p_;
        p_ += std::size_t{conns} * kMinConn;
        // The signal is new, so its ring is linked as it is made: the
        // previous connection is at hand, and the ring is closed throughout.
        HX_CONN* prev = nullptr;
        uint32_t first = 0;
        for (uint32_t i = 0; i < conns; ++i, at += kMinConn) {
            ahead_.step_v2(design.blocks_);
            HX_PIN* pin =
                connect(design, signal, load_le32(at), static_cast<uint16_t>(at[4] | at[5] << 8));
            HX_CONN* conn = design.add_conn(pin);
            const uint32_t made = design.conns_.total();
            if (prev == nullptr) {
                first = made;
            } else {
                prev->next_ = made;
            }
            conn->next_ = first;
            signal->last_conn_ = made;
            prev = conn;
        }
    }

    /// Checks a connection and gives the pin the signal on its side.
    HX_PIN* connect(HX_DESIGN& design, HX_SIGNAL* signal, uint32_t raw, uint16_t index) {
        const uint32_t position = raw & ~kInnerSide;
        if (position >= design.blocks_.size()) corrupt("a block index is out of range");
        HX_BLOCK* block = design.blocks_[position];
        const HX_BLOCK* owner = signal->get_block();
        bool inner = true;
        if ((raw & kInnerSide) != 0) {
            if (!signal->is_global()) corrupt("a connection cannot be made");
        } else if (owner != block) {
            inner = false;
            if (!signal->is_global() &&
                (block->parent_ == 0 || owner != design.blocks_[block->parent_ - 1]))
                corrupt("a connection cannot be made");
        }
        if (index >= block->pin_count_) corrupt("a connection cannot be made");
        HX_PIN* pin = &block->pins()[index];
        uint32_t& side = inner ? pin->inner_ : pin->outer_;
        if (side != 0) corrupt("a connection cannot be made");
        side = signal->index_;
        if ((inner ? pin->outer_ : pin->inner_) != 0) both_sides_.push_back(pin);
        return pin;
    }

    /// A signal with its connections and no network yet: the network
    /// records give each one.
    void signal_record_v2(DesignObjects& objects) {
        HX_DESIGN& design = *objects.design;
        const uint32_t owner = u32();
        const uint8_t flags = u8();
        const char* name = record_name(design, flags, "bad signal record");
        if ((flags & ~(kProps | kNoName)) != 0) corrupt("bad signal record");
        if (owner > design.blocks_.size()) corrupt("a signal's block is unknown");
        HX_SIGNAL* signal = design.make_signal(nullptr);
        signal->name_ = name;
        if (owner == 0) {
            signal->owner_ = reinterpret_cast<uintptr_t>(&design) | 1;
            design.globals_.push_back(signal);
            if (name != nullptr) design.global_by_name_.try_emplace(name, signal);
        } else {
            HX_BLOCK* block = design.blocks_[owner - 1];
            signal->owner_ = reinterpret_cast<uintptr_t>(block);
            design.list_signal(block, signal->index_);
        }
        note_props(flags & kProps, signal);
        connections_v2(design, signal);
    }

    /// Each network with its tag, highest signal and members in the order
    /// of its ring. Every signal is in one network; connections made later
    /// join networks only where the records left two sides of a pin apart.
    void member_records(HX_DESIGN& design, uint32_t n) {
        const uint32_t signals = design.signals_.total();
        if (n > signals) corrupt("the networks do not match the connections");
        uint64_t members = 0;
        in_chunks(n, [&](uint32_t) { members += network_record_v2(design); });
        if (members != signals) corrupt("a signal is in no network");
    }

    uint32_t network_record_v2(HX_DESIGN& design) {
        const uint32_t tag = u32();
        const uint32_t top = u32();
        const uint8_t flags = u8();
        const uint32_t members = count(4);
        if ((flags & ~kProps) != 0 || top >= design.signals_.total() || members == 0)
            corrupt("bad network record");
        if (design.store_->tags.find(tag) != 0) corrupt("two networks share a tag");
        HX_SIGNAL* highest = design.signal_at(top + 1);
        const int64_t highest_rank = rank(highest);
        HX_NETWORK* net = nullptr;
        uint32_t id = 0;
        for (uint32_t i = 0; i < members; ++i) {
            HX_SIGNAL* member = member_at(design);
            if (rank(member) < highest_rank) {
                corrupt("a network's highest signal is not its highest");
            }
            if (net == nullptr) {
                net = design.make_network(member, tag);
                id = member->network_;
            } else {
                add_member(design, *net, id, *member);
            }
        }
        if (highest->network_ != id) corrupt("bad network record");
        net->highest_ = highest;
        note_props(flags, net);
        return members;
    }

    HX_SIGNAL* member_at(const HX_DESIGN& design) {
        const uint32_t index = u32();
        if (index >= design.signals_.total()) corrupt("bad network record");
        HX_SIGNAL* member = design.signal_at(index + 1);
        if (member->network_ != 0) corrupt("a signal is in two networks");
        return member;
    }

    /// Puts `member` last in the ring of `net`, whose id is `id`.
    static void add_member(const HX_DESIGN& design, HX_NETWORK& net, uint32_t id,
                           HX_SIGNAL& member) {
        HX_SIGNAL* last = design.signal_at(net.last_member_);
        member.next_member_ = last->next_member_;
        last->next_member_ = member.index_;
        member.network_ = id;
        net.last_member_ = member.index_;
        ++net.members_;
    }

    void block_records(DesignObjects& objects) {
        const uint32_t n = count(kMinBlock);
        objects.design->expect(n, 0);
        in_chunks(n, [&](uint32_t) { block_record(objects); });
    }

    void block_record(DesignObjects& objects) {
        const BlockHead head = block_head();
        const char* name = text();
        check_block_head(head, kProps);
        make_block_record(objects, head, head.flags)->name_ = objects.design->intern(name);
    }

    /// The fixed part of a block record, the same in every version.
    struct BlockHead {
        uint8_t kind, user, type, flags;
        uint16_t width;
        uint32_t parent;
    };

    BlockHead block_head() {
        need(kBlockHead);
        const uint8_t* at = p_;
        p_ = at + kBlockHead;
        return BlockHead{at[0],
                         at[1],
                         at[2],
                         at[3],
                         static_cast<uint16_t>(at[4] | at[5] << 8),
                         load_le32(at + 6)};
    }
    static constexpr std::size_t kBlockHead = 10;

    static void check_block_head(const BlockHead& head, uint8_t known_flags) {
        if (head.kind > (HX_BLK_PHYSICAL | HX_BLK_PRIMITIVE) || (head.flags & ~known_flags) != 0 ||
            (!(head.kind & HX_BLK_PRIMITIVE) && head.type != 0))
            corrupt("bad block record");
    }

    /// The block of a record, unnamed, with its pins' records read.
    HX_BLOCK* make_block_record(DesignObjects& objects, const BlockHead& head, uint8_t flags) {
        const uint8_t kind = head.kind, type = head.type;
        const uint16_t width = head.width;
        const uint32_t parent = head.parent;
        if (parent > objects.design->blocks_.size()) corrupt("a block's parent is unknown");
        HX_BLOCK* up = parent ? objects.design->blocks_[parent - 1] : nullptr;
        const uint32_t pins =
            (kind & HX_BLK_PRIMITIVE) ? HX_PRIMITIVE::pin_count_for(type, width) : width;
        if (pins > left() / kMinPin) corrupt("pins run past the end");
        HX_BLOCK* block = make_block(*objects.design, kind, up, type, width, nullptr);
        const HX_PRIMITIVE* prim = block->get_primitive();
        if (prim != nullptr && prim->get_width() != width) corrupt("bad primitive width");
        block->user_ = head.user;
        note_props(flags, block);
        HX_PIN* made = block->pins();
        for (uint16_t i = 0; i < block->pin_count_; ++i)
            pin_record(*objects.design, block, made[i]);
        return block;
    }

    /// Makes the block through the design, which refuses a parent of the
    /// other kind, a primitive parent below the root or a second root.
    static HX_BLOCK* make_block(HX_DESIGN& design, uint8_t kind, HX_BLOCK* parent, uint8_t type,
                                uint16_t width, const char* name) {
        const bool physical = (kind & HX_BLK_PHYSICAL) != 0;
        if (parent != nullptr && parent->is_physical() != physical) {
            corrupt("a block's parent is of the other kind");
        }
        HX_BLOCK* block = nullptr;
        if (physical) {
            auto* up = static_cast<HX_BASEPHYSBLOCK*>(parent);
            block = (kind & HX_BLK_PRIMITIVE)
                        ? static_cast<HX_BLOCK*>(design.create_physprim(up, type, width, name))
                        : design.create_physblock(up, width, name);
        } else {
            auto* up = static_cast<HX_BASELOGBLOCK*>(parent);
            block = (kind & HX_BLK_PRIMITIVE)
                        ? static_cast<HX_BLOCK*>(design.create_logprim(up, type, width, name))
                        : design.create_logblock(up, width, name);
        }
        if (block == nullptr) corrupt("a block cannot be made");
        return block;
    }

    void pin_record(HX_DESIGN& design, const HX_BLOCK* block, HX_PIN& pin) {
        // Read whole before the pin is written: a byte store may alias the
        // cursor, which the compiler would then load again for every field.
        need(kMinPin);
        const uint8_t* at = p_;
        const uint8_t flags = at[0], dir = at[1], mapinv = at[2], inverted = at[3];
        p_ = at + kMinPin;
        pin.dir_ = dir;
        if (inverted != 0) pin.set_inverted(inverted);
        if ((flags & ~(kProps | kNamed)) != 0) corrupt("bad pin record");
        if (dir > HX_PIN_BI) corrupt("a pin direction is unknown");
        if (mapinv != 0) pin.set_mapinv(mapinv);
        if (flags & kNamed) pin.name_ = version_ == 1 ? design.pin_name_id(text()) : pin_name();
        note_props(flags, &pin, block);
    }

    void signal_records(DesignObjects& objects) {
        const uint32_t n = count(kMinSignal);
        HX_DESIGN& design = *objects.design;
        design.expect(design.blocks_.size(), design.networks_.size() + n);
        ahead_ = Ahead(p_, end_, n, true);
        for (uint32_t i = 0; i < Ahead::kDistance; ++i)
            ahead_.step(objects.design->blocks_);
        in_chunks(n, [&](uint32_t) { signal_record(objects); });
    }

    /// Reads connections ahead of the decoder and asks for what making them
    /// will load: the block's entry in the list, the block, the pin. Each
    /// is a cache miss otherwise, one after the other. Anything odd in the
    /// bytes just ends the look ahead; the decoder itself checks everything.
    class Ahead {
      public:
        static constexpr uint32_t kDistance = 24;  // connections; a stage each third

        Ahead() = default;
        /// `names`: the records name their signals with a length ahead
        /// (version 1), else with a text alone.
        Ahead(const uint8_t* p, const uint8_t* end, uint32_t records, bool names)
            : p_(p), end_(end), records_(records), names_(names) {}

        /// One connection further, and each stage a step on.
        void step(const std::vector<HX_BLOCK*>& blocks) {
            ring_[read_++ % kDistance] = parse();
            const Upcoming& far = back(0);
            if (far.block < blocks.size()) __builtin_prefetch(&blocks[far.block]);
            const Upcoming& middle = back(kDistance / 3);
            if (middle.block < blocks.size()) __builtin_prefetch(blocks[middle.block]);
            const Upcoming& near = back(2 * kDistance / 3);
            if (near.block < blocks.size()) prefetch_pin(blocks[near.block], near.pin);
        }

        /// The same for version 2, where a connection checks the block's
        /// parent and pin count rather than its design: two stages, the
        /// block's entry in the list, then those fields and the pin.
        void step_v2(const std::vector<HX_BLOCK*>& blocks) {
            ring_[read_++ % kDistance] = parse();
            const Upcoming& far = back(0);
            if (far.block < blocks.size()) __builtin_prefetch(&blocks[far.block]);
            const Upcoming& near = back(kDistance / 2);
            if (near.block < blocks.size()) {
                const HX_BLOCK* block = blocks[near.block];
                __builtin_prefetch(&block->parent_);
                __builtin_prefetch(&block->pin_count_);
                prefetch_pin(block, near.pin);
            }
        }

      private:
        /// Where the pin would be, without loading the block to check its
        /// pin count (a prefetch never faults).
        static void prefetch_pin(const HX_BLOCK* block, uint16_t pin) {
            __builtin_prefetch(reinterpret_cast<const char*>(block) + HX_BLOCK::kSize +
                               std::size_t{pin} * sizeof(HX_PIN));
        }

        struct Upcoming {
            uint32_t block = kAbsent;
            uint16_t pin = 0;
        };

        /// The connection read `k` before the last one.
        const Upcoming& back(uint32_t k) const {
            return ring_[(read_ + kDistance - 1 - k) % kDistance];
        }

        Upcoming parse() {
            while (conns_ == 0) {
                if (records_ == 0 || !skip_header()) return {};
                --records_;
            }
            if (end_ - p_ < 6) return {};
            --conns_;
            const Upcoming next{load_le32(p_) & ~kInnerSide,
                                static_cast<uint16_t>(p_[4] | p_[5] << 8)};
            p_ += 6;
            return next;
        }

        /// Past a signal record's owner, flags and name to its connections.
        bool skip_header() {
            if (!names_) {  // version 2: owner, flags, a text
                if (end_ - p_ < 5) return false;
                const uint8_t* zero = find_zero(p_ + 5, end_);
                if (zero == nullptr) return false;
                p_ = zero + 1;
                return count();
            }
            if (end_ - p_ < 9) return false;
            const uint32_t length = load_le32(p_ + 5);
            p_ += 9;
            if (length != kAbsent) {
                if (static_cast<std::size_t>(end_ - p_) <= length) return false;
                p_ += length + 1;
            }
            return count();
        }

        bool count() {
            if (end_ - p_ < 4) return false;
            conns_ = load_le32(p_);
            p_ += 4;
            return true;
        }

        const uint8_t* p_ = nullptr;
        const uint8_t* end_ = nullptr;
        uint32_t records_ = 0;
        uint32_t conns_ = 0;
        bool names_ = true;
        uint64_t read_ = 0;
        Upcoming ring_[kDistance];
    };

    void signal_record(DesignObjects& objects) {
        const uint32_t owner = u32();
        const uint8_t flags = u8();
        const char* name = text();
        if ((flags & ~kProps) != 0) corrupt("bad signal record");
        if (owner > objects.design->blocks_.size()) corrupt("a signal's block is unknown");
        HX_SIGNAL* signal =
            owner == 0 ? make_global(*objects.design, name)
                       : objects.design->create_signal(objects.design->blocks_[owner - 1], name);
        if (signal == nullptr) corrupt("a signal cannot be made");
        note_props(flags, signal);
        connections(objects, signal);
    }

    /// A signal's connections, in the order of its ring.
    void connections(DesignObjects& objects, HX_SIGNAL* signal) {
        const uint32_t conns = count(kMinConn);
        for (uint32_t i = 0; i < conns; ++i) {
            ahead_.step(objects.design->blocks_);
            const uint32_t raw = u32();
            HX_BLOCK* block = block_at(objects, raw & ~kInnerSide);
            const uint16_t pin = u16();
            if ((raw & kInnerSide) == 0) {
                if (objects.design->create_conn(signal, block, pin) == nullptr) {
                    corrupt("a connection cannot be made");
                }
            } else if (!signal->is_global()) {
                corrupt("a connection cannot be made");
            } else {
                connect_inside(*objects.design, signal, block, pin);
            }
        }
    }

    /// What create_conn does, for the inner side that it keeps for the
    /// block's own signals.
    static void connect_inside(HX_DESIGN& design, HX_SIGNAL* global, HX_BLOCK* block,
                               uint16_t index) {
        HX_PIN* pin = block->get_pin(index);
        if (pin == nullptr || pin->inner_ != 0) corrupt("a connection cannot be made");
        pin->inner_ = global->index_;
        design.append_conn(global->last_conn_, design.make_conn(pin));
        if (pin->outer_ != 0)
            design.join_networks(pin->get_outer_signal()->get_network(),
                                 design.net_at(global->network_));
    }

    /// A global signal; one without a name, or with the name of an earlier
    /// one (both possible after renaming), is made under a name of its own
    /// and then renamed, as it was made originally.
    static HX_SIGNAL* make_global(HX_DESIGN& design, const char* name) {
        if (HX_SIGNAL* global = design.create_global_signal(name)) return global;
        std::string stand_in = "\x01";
        HX_SIGNAL* global = nullptr;
        while (global == nullptr) {
            stand_in += '\x01';
            global = design.create_global_signal(stand_in.c_str());
        }
        global->set_name(name);
        return global;
    }

    static HX_BLOCK* block_at(const DesignObjects& objects, uint32_t index) {
        if (index >= objects.design->blocks_.size()) corrupt("a block index is out of range");
        return objects.design->blocks_[index];
    }

    /// The connections made the networks; the records give each its tag,
    /// its highest signal and its place in the design's order.
    void network_records(DesignObjects& objects) {
        HX_DESIGN& design = *objects.design;
        const uint32_t n = count(kMinNetwork);
        if (n != design.network_count_) corrupt("the networks do not match the connections");
        // The list keeps every network once throughout, so that a refusal
        // midway leaves a design that can be taken apart.
        std::vector<uint32_t>& networks = design.networks_;
        std::erase(networks, 0);
        for (uint32_t net : networks)
            design.net_at(net)->slot_ = kAbsent;
        std::vector<HX_NETWORK*> retagged;  // tags as the file has them, still to enter
        in_chunks(n, [&](uint32_t k) {
            const uint32_t tag = u32();
            const uint32_t top = u32();
            const uint8_t flags = u8();
            if ((flags & ~kProps) != 0 || top >= design.signals_.total()) {
                corrupt("bad network record");
            }
            HX_SIGNAL* highest = design.signal_at(top + 1);
            HX_NETWORK* net = design.net_at(highest->network_);
            if (net->slot_ != kAbsent) corrupt("two network records name one network");
            net->slot_ = k;
            net->highest_ = highest;
            note_props(flags, net);
            retag(design, net, tag, retagged);
        });
        check_highest(design);
        // The list takes the file's order, which the records gave each
        // network as its slot.
        for (std::size_t i = 0; i < networks.size(); ++i) {
            while (design.net_at(networks[i])->slot_ != i)
                std::swap(networks[i], networks[design.net_at(networks[i])->slot_]);
        }
        for (HX_NETWORK* net : retagged) {
            if (!design.store_->tags.insert(net->tag_, design.net_id(net)))
                corrupt("two networks share a tag");
        }
    }

    /// The highest signal named by a record must be nearest the root.
    static void check_highest(const HX_DESIGN& design) {
        for (uint32_t i = 1; i <= design.signals_.total(); ++i) {
            const HX_SIGNAL* signal = design.signal_at(i);
            if (rank(signal) < rank(design.net_at(signal->network_)->highest_)) {
                corrupt("a network's highest signal is not its highest");
            }
        }
    }

    /// -1 for a global signal, else its block's depth (which the block's
    /// signal list keeps).
    static int64_t rank(const HX_SIGNAL* signal) {
        return signal->is_global() ? -1 : int64_t{signal->get_block()->get_depth()};
    }

    /// Gives a network the tag of the file. Rebuilding made the same tags
    /// as the original in the usual case, so only the others move: all
    /// their old tags go before any new one comes in.
    static void retag(HX_DESIGN& design, HX_NETWORK* net, uint32_t tag,
                      std::vector<HX_NETWORK*>& retagged) {
        if (net->tag_ == tag) return;
        design.store_->tags.erase(net->tag_);
        net->tag_ = tag;
        retagged.push_back(net);
    }

    void map_records(DesignObjects& objects) {
        const uint32_t n = count(kMinMap);
        for (uint32_t i = 0; i < n; ++i) {
            HX_BLOCK* block = block_at(objects, u32());
            const uint16_t pin = u16();
            const uint8_t flags = u8();
            const char* name = text();
            if (!block->is_physical() || (flags & ~kProps) != 0) corrupt("bad map signal record");
            HX_MAPSIGNAL* map = static_cast<HX_BASEPHYSBLOCK*>(block)->create_map_signal(pin, name);
            if (map == nullptr) corrupt("a map signal cannot be made");
            note_props(flags, map);
            const uint32_t conns = count(kMinConn);
            for (uint32_t c = 0; c < conns; ++c) {
                HX_BLOCK* log = block_at(objects, u32());
                if (map->create_mapconn(log, u16()) == nullptr) {
                    corrupt("a map connection cannot be made");
                }
            }
        }
    }

    void parent_records(DesignObjects& objects) {
        const uint32_t n = count(kMinParents);
        for (uint32_t i = 0; i < n; ++i) {
            HX_BLOCK* phys = block_at(objects, u32());
            if (!phys->is_physical()) corrupt("a physical parent is a logical block");
            const uint32_t children = count(4);
            for (uint32_t c = 0; c < children; ++c) {
                HX_BLOCK* log = block_at(objects, u32());
                if (!objects.design->set_block_phys_parent(log,
                                                           static_cast<HX_BASEPHYSBLOCK*>(phys))) {
                    corrupt("a physical parent cannot be set");
                }
            }
        }
    }

    void aliases() {
        const uint32_t n = count(kMinAlias);
        for (uint32_t i = 0; i < n; ++i) {
            const char* alias = text();
            const uint32_t design = u32();
            if (design >= designs_.size()) corrupt("an alias names an unknown design");
            if (!library_->alias_design(designs_[design].design->get_name(), alias)) {
                corrupt("an alias cannot be made");
            }
        }
    }

    void property_section() {
        in_chunks(static_cast<uint32_t>(with_props_.size()), [&](uint32_t k) {
            HX_OBJECT* object = with_props_[k].object;
            const uint32_t n = count(kMinProp);
            if (n == 0) corrupt("an empty property list");
            for (uint32_t i = 0; i < n; ++i)
                object->create_prop(property(with_props_[k].pin_block), nullptr);
            if (object->prop_count() != static_cast<int>(n)) corrupt("a property name repeats");
        });
    }

    std::unique_ptr<HX_PROPERTY> property(const HX_BLOCK* pin_block) {
        const char* name = text();
        const uint8_t kind = u8();
        if (name == nullptr) corrupt("a property has no name");
        switch (kind) {
            case HX_PROP_FLAG:
                return HX_PROPERTY::make_flag(name);
            case HX_PROP_INT:
                return HX_PROPERTY::make_int(name, i32());
            case HX_PROP_FLOAT: {
                const uint64_t bits = u64();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return HX_PROPERTY::make_float(name, value);
            }
            case HX_PROP_STRING:
            case HX_PROP_PARAM:
            case HX_PROP_TIMINGSTR:
                return HX_PROPERTY::make_text(name, static_cast<HX_PROP_TYPE>(kind),
                                              property_text());
            case HX_PROP_OBJECT:
                return HX_PROPERTY::make_object(name, object_ref());
            case HX_PROP_TIMING:
                return HX_PROPERTY::make_timing(name, timing());
            case HX_PROP_PINREF:
                return HX_PROPERTY::make_pinref(name, pinref(pin_block));
            default:
                corrupt("unknown property kind");
        }
    }

    const char* property_text() {
        const char* value = text();
        if (value == nullptr) corrupt("a property has no text");
        return value;
    }

    int32_t time_unit() {
        const int32_t unit = i32();
        if (unit < HX_UNIT_PS || unit > HX_UNIT_NONE) corrupt("a time unit is unknown");
        return unit;
    }

    HX_PROP_TIMING_DATA timing() {
        HX_PROP_TIMING_DATA record;
        record.min = i32();
        record.max = i32();
        record.unit = time_unit();
        return record;
    }

    /// A pin reference on a pin names a pin of the same block.
    HX_PROP_PINREF_DATA pinref(const HX_BLOCK* pin_block) {
        HX_PROP_PINREF_DATA record;
        record.min = i32();
        record.max = i32();
        record.unit = time_unit();
        record.pin = u16();
        record.edge = i32();
        record.inverted = u8();
        if (record.edge != HX_EDGE_RISING && record.edge != HX_EDGE_FALLING &&
            record.edge != HX_EDGE_NONE)
            corrupt("a clock edge is unknown");
        if (pin_block != nullptr && record.pin >= pin_block->get_pin_count())
            corrupt("a pin reference names a pin its block does not have");
        return record;
    }

    HX_OBJECT* object_ref() {
        const uint8_t kind = u8();
        const uint32_t design = u32();
        const uint32_t index = u32();
        const uint16_t pin = u16();
        if (kind == kObjNone || kind == kObjLibrary) {
            if (design != 0 || index != 0 || pin != 0) corrupt("bad object reference");
            return kind == kObjNone ? nullptr : library_.get();
        }
        if (design >= designs_.size()) corrupt("an object reference names an unknown design");
        const DesignObjects& objects = designs_[design];
        switch (kind) {
            case kObjDesign:
                return objects.design;
            case kObjBlock:
                return block_at(objects, index);
            case kObjPin:
                return pin_at(objects, index, pin);
            case kObjSignal:
                if (index >= objects.design->signals_.total())
                    corrupt("an object reference is out of range");
                return objects.design->signal_at(index + 1);
            case kObjNetwork:
                return objects.design->network_at(at_most(objects.design->networks_, index));
            case kObjMap:
                return at(objects.design->mapsignals_, index);
            default:
                corrupt("bad object reference");
        }
    }

    static HX_PIN* pin_at(const DesignObjects& objects, uint32_t block, uint16_t pin) {
        HX_PIN* found = block_at(objects, block)->get_pin(pin);
        if (found == nullptr) corrupt("an object reference names an unknown pin");
        return found;
    }

    static uint32_t at_most(const std::vector<uint32_t>& list, uint32_t index) {
        if (index >= list.size()) corrupt("an object reference is out of range");
        return index;
    }

    template <class T>
    static T* at(const std::vector<T*>& list, uint32_t index) {
        if (index >= list.size()) corrupt("an object reference is out of range");
        return list[index];
    }

    const uint8_t* p_;
    const uint8_t* end_;
    const uint8_t* begin_;
    // Bytes before this are given back; null when the buffer is not ours.
    const uint8_t* discarded_;
    uint32_t version_;
    std::unique_ptr<UT_PAGE_BYTES>* buffer_;
    bool design_file_ = false;
    HX_ARENA* arena_ = nullptr;              // takes the pages read through, see offer_read
    std::vector<uint32_t> pin_ids_;          // version 2: file pin name id -> the design's
    std::vector<const HX_PIN*> both_sides_;  // version 2: pins with both sides connected
    static constexpr std::size_t kDiscardStep = std::size_t{256} << 10;
    static constexpr uint32_t kRecordsPerDiscard = 4096;
    std::unique_ptr<HX_LIBRARY> library_;
    std::vector<DesignObjects> designs_;
    struct PropOwner {
        HX_OBJECT* object;
        const HX_BLOCK* pin_block;
    };
    std::vector<PropOwner> with_props_;
    Ahead ahead_;
    HX_DESIGN* supplied_ = nullptr;  // the design decoding with a supply of pages
};

namespace {

uint32_t header_u32(const uint8_t* p) {
    return load_le32(p);
}
uint64_t header_u64(const uint8_t* p) {
    return uint64_t{load_le32(p)} | uint64_t{load_le32(p + 4)} << 32;
}

bool is_prefix_of_magic(const uint8_t* data, std::size_t size) {
    return std::memcmp(data, kDesignMagic, size) == 0 ||
           std::memcmp(data, kLibraryMagic, size) == 0;
}

std::string format(const char* text, unsigned long long a, unsigned long long b) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, text, a, b);
    return buffer;
}

/// The reason to refuse the header, or empty when the content may be decoded.
std::string check_header(const uint8_t* data, std::size_t size, HX_FILE_TYPE expected) {
    if (size < kMagicSize) {
        return is_prefix_of_magic(data, size)
                   ? format("truncated (%llu bytes, the header alone takes %llu)", size,
                            HX_FILE_IO::kHeaderSize)
                   : "not a netlist database file";
    }
    const HX_FILE_TYPE kind = HX_FILE_IO::kind_of(data, size);
    if (kind == HX_FILE_UNKNOWN) return "not a netlist database file";
    if (kind != expected) {
        return kind == HX_FILE_DESIGN ? "a design file, not a library file"
                                      : "a library file, not a design file";
    }
    if (size < HX_FILE_IO::kHeaderSize) {
        return format("truncated (%llu bytes, the header alone takes %llu)", size,
                      HX_FILE_IO::kHeaderSize);
    }
    const uint64_t body = header_u64(data + 16);
    const std::size_t have = size - HX_FILE_IO::kHeaderSize;
    if (body > have) {
        return format("truncated (%llu of %llu bytes)", size,
                      body > UINT64_MAX - HX_FILE_IO::kHeaderSize ? UINT64_MAX
                                                                  : body + HX_FILE_IO::kHeaderSize);
    }
    if (body < have) {
        return format("corrupt (%llu bytes, the header announces %llu)", size,
                      body + HX_FILE_IO::kHeaderSize);
    }
    if (HX_FILE_IO::checksum(data + kChecksumEnd, size - kChecksumEnd) != header_u32(data + 8)) {
        return "corrupt (checksum mismatch)";
    }
    const uint32_t version = header_u32(data + 12);
    if (version > HX_FILE_IO::kFormatVersion) {
        return format("written by a newer version (format %llu, this version reads format %llu)",
                      version, HX_FILE_IO::kFormatVersion);
    }
    if (version == 0 || header_u64(data + 24) != 0) return "corrupt (bad header)";
    return {};
}

}  // namespace

HX_FILE_TYPE HX_FILE_IO::kind_of(const void* data, std::size_t size) {
    if (size < kMagicSize) return HX_FILE_UNKNOWN;
    if (std::memcmp(data, kDesignMagic, kMagicSize) == 0) return HX_FILE_DESIGN;
    if (std::memcmp(data, kLibraryMagic, kMagicSize) == 0) return HX_FILE_LIBRARY;
    return HX_FILE_UNKNOWN;
}

std::unique_ptr<HX_LIBRARY> HX_FILE_IO::decode(const void* data, std::size_t size,
                                               HX_FILE_TYPE expected, std::string& reason,
                                               bool discard_read) {
    return decode(data, size, expected, reason, discard_read, nullptr);
}

std::unique_ptr<HX_LIBRARY> HX_FILE_IO::decode(std::unique_ptr<UT_PAGE_BYTES>& buffer,
                                               HX_FILE_TYPE expected, std::string& reason) {
    return decode(buffer->data(), buffer->size(), expected, reason, true, &buffer);
}

std::unique_ptr<HX_LIBRARY> HX_FILE_IO::decode(const void* data, std::size_t size,
                                               HX_FILE_TYPE expected, std::string& reason,
                                               bool discard_read,
                                               std::unique_ptr<UT_PAGE_BYTES>* buffer) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    reason = check_header(bytes, size, expected);
    if (!reason.empty()) return nullptr;
    Decoder decoder(bytes + kHeaderSize, size - kHeaderSize, header_u32(bytes + 12), discard_read,
                    buffer);
    try {
        return expected == HX_FILE_DESIGN ? decoder.design_file() : decoder.library_file();
    } catch (const Corrupt& refusal) {
        reason = std::string("corrupt (") + refusal.what + ")";
    }
    return nullptr;
}
