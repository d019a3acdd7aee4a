// Writing: a design or library encoded as the bytes of a database file.
#include "hx_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hx_design.h"
#include "hx_file_internal.h"
#include "hx_library.h"
#include "hx_prim_layout.h"
#include "hx_storage.h"
#include "port_file.h"
#include "port_msg.h"
#include "ut_handoff.h"
#include "ut_pages.h"
#include "ut_ptrfile.h"

using namespace hx_file_internal;

namespace {

/// A refusal to write what the file's 32-bit counts and positions cannot
/// hold; the file is dropped and its destination left as it was.
struct TooLarge {
    std::string what;
};

template <class T>
void store_le(char* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

/// The bytes an Output buffers before its sink takes them. Each buffer is
/// memory the system must clear before first use, which at this size is a
/// few small pages rather than a huge one, while a write of this much costs
/// no more per byte than a larger one.
constexpr std::size_t kOutputBuffer = std::size_t{256} << 10;

/// The encoding stopped because its output failed; the output knows why.
struct OutputFailed {};

/// Where the body's bytes go, a buffer at a time.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    /// False when the bytes could not be taken.
    virtual bool take(const char* data, std::size_t size) = 0;
};

// --- little-endian output --------------------------------------------------------

/// The body's bytes through one bounded buffer: each full buffer goes to the
/// sink, its checksum and size counted, so that the file's image is never
/// whole in memory.
class Output {
  public:
    explicit Output(ByteSink& sink)
        : sink_(sink),
          begin_(static_cast<char*>(UT_PAGES::buffer(kBuffer))),
          at_(begin_),
          end_(begin_ + kBuffer) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { UT_PAGES::release_buffer(begin_, kBuffer); }

    void u8(uint8_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void u32(uint32_t v) { put(v); }
    void u64(uint64_t v) { put(v); }
    void text(const char* s) {
        if (s == nullptr) {
            u32(kAbsent);
            return;
        }
        const std::size_t length = std::strlen(s);
        if (length >= kAbsent) throw TooLarge{"a name or text of 4 GiB or more"};
        if (length + 5 <= static_cast<std::size_t>(end_ - at_)) [[likely]] {
            store_le(at_, static_cast<uint32_t>(length));
            std::memcpy(at_ + 4, s, length + 1);
            at_ += length + 5;
            return;
        }
        u32(static_cast<uint32_t>(length));
        bytes(s, length + 1);
    }

    /// A name as its bytes and a 0 byte; an absent one as the 0 byte alone
    /// (the record that owns it tells the two apart).
    void bare_text(const char* s) {
        if (s == nullptr) {
            u8(0);
            return;
        }
        const std::size_t length = std::strlen(s);
        if (length >= kAbsent) throw TooLarge{"a name or text of 4 GiB or more"};
        if (length + 1 <= static_cast<std::size_t>(end_ - at_)) [[likely]] {
            std::memcpy(at_, s, length + 1);
            at_ += length + 1;
            return;
        }
        bytes(s, length + 1);
    }

    /// Hands the bytes still buffered to the sink.
    void finish() { drain(); }
    /// Bytes encoded by another Output, straight to the sink behind those
    /// buffered here; their checksum follows with add_checksum.
    void pass(const char* data, std::size_t n) {
        drain();
        drained_ += n;
        if (!sink_.take(data, n)) throw OutputFailed{};
    }
    /// Extends the checksum over the `n` bytes passed last, whose own is `crc`.
    void add_checksum(uint32_t crc, uint64_t n) {
        drain();
        crc_ = HX_FILE_IO::checksum_join(crc_, crc, n);
    }
    /// Bytes and checksum of everything written.
    uint64_t size() const { return drained_ + static_cast<uint64_t>(at_ - begin_); }
    uint32_t checksum() const { return crc_; }

  private:
    static constexpr std::size_t kBuffer = kOutputBuffer;

    template <class T>
    void put(T v) {
        if (static_cast<std::size_t>(end_ - at_) < sizeof(T)) [[unlikely]]
            drain();
        store_le(at_, v);
        at_ += sizeof(T);
    }
    void bytes(const char* data, std::size_t n) {
        for (;;) {
            const std::size_t part = std::min(n, static_cast<std::size_t>(end_ - at_));
            std::memcpy(at_, data, part);
            at_ += part;
            if (part == n) return;
            data += part;
            n -= part;
            drain();
        }
    }
    [[gnu::noinline]] void drain() {
        const auto n = static_cast<std::size_t>(at_ - begin_);
        at_ = begin_;
        if (n == 0) return;
        crc_ = HX_FILE_IO::checksum(begin_, n, crc_);
        drained_ += n;
        if (!sink_.take(begin_, n)) throw OutputFailed{};
    }

    ByteSink& sink_;
    char* begin_;
    char* at_;
    char* end_;
    uint64_t drained_ = 0;
    uint32_t crc_ = 0;
};

/// Where an object property's target sits in the file.
struct ObjectRef {
    uint8_t kind = kObjNone;
    uint32_t design = 0;
    uint32_t index = 0;
    uint16_t pin = 0;
};

/// Where the signals of a design went in the file, as its networks need it.
struct SignalPlaces {
    BigVector<uint32_t> highest;   // network slot -> the file position of its highest signal
    BigVector<uint32_t> position;  // signal index -> its file position, where needed
    bool positions = false;
};

/// The bytes of a later part of the body, from the thread that encodes them
/// to the one that writes the file, a buffer at a time and in order. The
/// writing thread takes them only once it has written what comes before
/// them, so they wait in memory meanwhile: the whole later part, if the two
/// threads are to work side by side. That is a few bytes per pin, far less
/// than the design itself holds; at most kParts buffers (256 MiB) wait,
/// which bounds how far the encoding thread runs ahead for the largest
/// designs.
class PartQueue final : public ByteSink {
  public:
    struct Part {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    /// The encoding thread's side: false once the writing side has given up.
    bool take(const char* data, std::size_t size) override {
        std::optional<Part> part =
            parts_.acquire([] { return Part{std::make_unique_for_overwrite<char[]>(kPartBytes)}; });
        if (!part) return false;
        std::memcpy(part->bytes.get(), data, size);
        part->size = size;
        parts_.send(std::move(*part));
        return true;
    }
    UT_HANDOFF<Part>& parts() { return parts_; }

  private:
    // An Output hands over at most its buffer's worth at a time.
    static constexpr std::size_t kPartBytes = kOutputBuffer;
    static constexpr std::size_t kParts = (std::size_t{256} << 20) / kPartBytes;

    UT_HANDOFF<Part> parts_{kParts};
};

}  // namespace

// --- writing ---------------------------------------------------------------------

/// The connections of a run of signals, as block positions and pin indexes.
/// Connections are small nodes spread over the design's memory, and walking
/// one ring after the other waits for each node in turn. The run's rings are
/// walked side by side instead, one node of each per round, so that their
/// loads overlap; the pins are then resolved in sweeps of independent loads.
class HX_FILE_IO::ConnBatch {
  public:
    static constexpr std::size_t kSignals = 512;

    void gather(const HX_DESIGN& design, const HX_SIGNAL* const* signals, std::size_t n) {
        walk_rings(design, signals, n);
        place(n);
        inner_sides(signals, n);
    }

    std::size_t begin(std::size_t signal) const { return starts_[signal]; }
    std::size_t end(std::size_t signal) const { return starts_[signal + 1]; }
    uint32_t where(std::size_t j) const { return where_[j]; }
    uint16_t pin(std::size_t j) const { return pins_[j]; }

  private:
    struct Walk {
        uint32_t at;
        uint32_t last;
        uint32_t signal;
    };

    /// The pins in rounds: the i-th connection of every ring in round i.
    void walk_rings(const HX_DESIGN& design, const HX_SIGNAL* const* signals, std::size_t n) {
        Walk walks[kSignals];
        std::size_t active = 0;
        for (std::size_t i = 0; i < n; ++i) {
            counts_[i] = 0;
            const uint32_t last = signals[i]->last_conn_;
            if (last != 0) walks[active++] = Walk{last, last, static_cast<uint32_t>(i)};
        }
        found_.clear();
        while (active > 0) {
            std::size_t kept = 0;
            for (std::size_t k = 0; k < active; ++k) {
                const Walk w = walks[k];
                const uint32_t next = design.conn_at(w.at)->next_;
                const HX_PIN* pin = design.conn_at(next)->get_pin();
                __builtin_prefetch(pin);
                found_.push_back(Found{pin, w.signal});
                ++counts_[w.signal];
                if (next != w.last) walks[kept++] = Walk{next, w.last, w.signal};
            }
            active = kept;
        }
    }

    /// Sorts the pins by signal, keeping each ring's order; each pin to its
    /// block and index.
    void place(std::size_t n) {
        starts_[0] = 0;
        for (std::size_t i = 0; i < n; ++i)
            starts_[i + 1] = starts_[i] + counts_[i];
        for (std::size_t i = 0; i < n; ++i)
            counts_[i] = starts_[i];
        const std::size_t total = found_.size();
        sorted_.resize(total);
        for (const Found& f : found_)
            sorted_[counts_[f.signal]++] = f.pin;
        pins_.resize(total);
        where_.resize(total);
        constexpr std::size_t kAhead = 8;
        for (std::size_t j = 0; j < total; ++j) {
            if (j + kAhead < total) {
                const HX_PIN* ahead = sorted_[j + kAhead];
                __builtin_prefetch(reinterpret_cast<const char*>(ahead - ahead->index_) -
                                   sizeof(HX_BLOCK*));
            }
            pins_[j] = sorted_[j]->index_;
            where_[j] = sorted_[j]->get_block()->position_;
        }
    }

    /// A global signal may sit on either side of a pin, or on both, in
    /// which case its two connections to the pin are alike; the second is
    /// taken as the inner one.
    void inner_sides(const HX_SIGNAL* const* signals, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const HX_SIGNAL* signal = signals[i];
            if (!signal->is_global()) continue;
            both_sides_.clear();
            for (std::size_t j = starts_[i]; j < starts_[i + 1]; ++j) {
                const HX_PIN* pin = sorted_[j];
                bool inner = pin->get_inner_signal() == signal;
                if (inner && pin->get_outer_signal() == signal) inner = seen_both(pin);
                if (inner) where_[j] |= kInnerSide;
            }
        }
    }

    /// True when a connection to this pin was seen before.
    bool seen_both(const HX_PIN* pin) {
        const bool seen =
            std::find(both_sides_.begin(), both_sides_.end(), pin) != both_sides_.end();
        both_sides_.push_back(pin);
        return seen;
    }

    struct Found {
        const HX_PIN* pin;
        uint32_t signal;
    };
    std::vector<Found> found_;
    std::vector<const HX_PIN*> sorted_;
    std::vector<uint16_t> pins_;
    std::vector<uint32_t> where_;
    std::vector<const HX_PIN*> both_sides_;
    uint32_t counts_[kSignals];
    std::size_t starts_[kSignals + 1];
};

class HX_FILE_IO::Encoder {
  public:
    explicit Encoder(ByteSink& sink) : out_(sink) {}

    void file(const HX_DESIGN& design) {
        if (design.get_library() != nullptr)
            refs_.emplace(design.get_library(), ObjectRef{kObjLibrary});
        design_record(design);
        property_section();
        out_.finish();
    }

    void file(const HX_LIBRARY& library) {
        refs_.emplace(&library, ObjectRef{kObjLibrary});
        out_.text(library.get_name());
        out_.u8(library.get_casesense());
        out_.u8(note_props(library));
        designs_of(library);
        out_.u32(field(designs_.size(), kAbsent - 1, "designs"));
        for (const HX_DESIGN* design : designs_)
            design_record(*design);
        aliases(library);
        property_section();
        out_.finish();
    }

    static const char* magic(const HX_DESIGN&) { return kDesignMagic; }
    static const char* magic(const HX_LIBRARY&) { return kLibraryMagic; }
    /// Bytes of the body so far.
    uint64_t size() const { return out_.size(); }

    /// The file's header, for a body of `size` bytes with checksum `crc`.
    static std::array<char, kHeaderSize> header(const char* magic, uint64_t size, uint32_t crc) {
        std::array<char, kHeaderSize> bytes{};
        std::memcpy(bytes.data(), magic, kMagicSize);
        store_le(bytes.data() + kChecksumEnd, kFormatVersion);
        store_le(bytes.data() + 16, size);
        const uint32_t head =
            HX_FILE_IO::checksum(bytes.data() + kChecksumEnd, kHeaderSize - kChecksumEnd);
        store_le(bytes.data() + kMagicSize, checksum_join(head, crc, size));
        return bytes;
    }
    std::array<char, kHeaderSize> header(const char* magic) const {
        return header(magic, out_.size(), out_.checksum());
    }

  private:
    /// `n` for a 32-bit field that holds up to `limit`; beyond it the file
    /// would hold a wrapped count, so the write is refused.
    uint32_t field(std::size_t n, std::size_t limit, const char* what) const {
        if (n <= limit) return static_cast<uint32_t>(n);
        const HX_DESIGN* design = written_.empty() ? nullptr : written_.back();
        const char* name = design != nullptr ? design->get_name() : nullptr;
        throw TooLarge{UT_STR::Format("%s%s%s has more %s than a database file can hold (%zu)",
                                      design ? "design '" : "the library", name ? name : "",
                                      design ? "'" : "", what, limit)};
    }

    uint8_t note_props(const HX_OBJECT& object) {
        if (object.prop_count() == 0) return 0;
        with_props_.push_back(&object);
        props_design_.push_back(written_.empty() ? nullptr : written_.back());
        return kProps;
    }

    void designs_of(const HX_LIBRARY& library) {
        auto* iter = library.create_liblink_iter();
        while (HX_LIBLINK* link = iter->l_next())
            designs_.push_back(link->get_design());
        library.delete_liblink_iter(iter);
    }

    void design_record(const HX_DESIGN& design) {
        written_.push_back(&design);
        out_.text(design.get_name());
        out_.u8(note_props(design));
        out_.u32(design.last_tag_);
        // A block's position keeps the top bit free (kInnerSide).
        out_.u32(field(design.blocks_.size(), kInnerSide - 1, "blocks"));
        const std::size_t signals = signal_count(design);
        out_.u32(field(signals, kAbsent - 1, "signals"));
        out_.u32(field(design.network_count_, kAbsent - 1, "networks"));
        pin_name_table(design);
        place_signals(design, signals);
        const std::size_t split = apart_from(signals);
        if (split == signals || !blocks_beside_signals(design, split, signals)) {
            block_records(design);
            signal_records(design, 0, signals);
        }
        network_records(design);
        map_records(design);
        parent_records(design);
    }

    void block_records(const HX_DESIGN& design) {
        for (const HX_BLOCK* block : design.blocks_)
            block_record(*block, block->parent_);
    }

    /// The signals of a large design take about twice as long to encode as
    /// its blocks. Where there are two cores, those from the file position
    /// returned on are encoded on a thread of their own while this one
    /// encodes the blocks and the signals before them, about as much work,
    /// and are written behind those; the networks follow here. `signals`
    /// when the design is encoded in one go.
    static std::size_t apart_from(std::size_t signals) {
        constexpr std::size_t kApartFrom = std::size_t{1} << 16;
        constexpr std::size_t kShareHere = 4;  // a quarter of the signals
        if (signals < kApartFrom || std::thread::hardware_concurrency() < 2) return signals;
        return signals / kShareHere;
    }

    /// False when no thread could be had, with nothing written yet.
    bool blocks_beside_signals(const HX_DESIGN& design, std::size_t split, std::size_t signals) {
        PartQueue queue;
        Encoder rest(queue);
        rest.written_ = written_;
        rest.places_ = places_;
        std::exception_ptr failed;
        std::thread thread;
        try {
            thread = std::thread([&] {
                try {
                    rest.signal_records(design, split, signals);
                    rest.out_.finish();
                } catch (...) {
                    failed = std::current_exception();
                }
                queue.parts().close();
            });
        } catch (const std::system_error&) {
            return false;
        }
        // Joined on every way out; told to stop first when this side fails.
        struct Joined {
            PartQueue& queue;
            std::thread& thread;
            ~Joined() {
                queue.parts().stop();
                thread.join();
            }
        } const joined{queue, thread};
        block_records(design);
        signal_records(design, 0, split);
        while (std::optional<PartQueue::Part> part = queue.parts().receive()) {
            out_.pass(part->bytes.get(), part->size);
            queue.parts().recycle(std::move(*part));
        }
        if (failed) std::rethrow_exception(failed);
        out_.add_checksum(rest.out_.checksum(), rest.out_.size());
        with_props_.insert(with_props_.end(), rest.with_props_.begin(), rest.with_props_.end());
        props_design_.insert(props_design_.end(), rest.props_design_.begin(),
                             rest.props_design_.end());
        return true;
    }

    /// The design's pin names by id, from 1: named pins give the id.
    void pin_name_table(const HX_DESIGN& design) {
        out_.u32(field(design.pin_names_.size() - 1, kAbsent - 1, "pin names"));
        for (std::size_t id = 1; id < design.pin_names_.size(); ++id)
            out_.bare_text(design.pin_names_[id]);
    }

    static std::size_t signal_count(const HX_DESIGN& design) {
        std::size_t total = design.globals_.size();
        for (const HX_BLOCK* block : design.blocks_) {
            if (const std::vector<uint32_t>* list = block->signal_list())
                total += static_cast<std::size_t>(std::count_if(
                    list->begin(), list->end(),
                    [&](uint32_t signal) { return !design.signal_at(signal)->is_dead(); }));
        }
        return total;
    }

    static uint8_t unnamed(const char* name) { return name == nullptr ? kNoName : 0; }

    void block_record(const HX_BLOCK& block, uint32_t parent) {
        const HX_PRIMITIVE* prim = block.get_primitive();
        out_.u8(block.get_flags());
        out_.u8(block.user_);
        out_.u8(prim ? prim->get_type() : 0);
        out_.u8(static_cast<uint8_t>(note_props(block) | unnamed(block.name_)));
        out_.u16(prim ? prim->get_width() : block.pin_count_);
        out_.u32(parent);
        out_.bare_text(block.name_);
        const std::vector<uint32_t>* names = prim ? default_pin_names(block, *prim) : nullptr;
        for (uint16_t i = 0; i < block.pin_count_; ++i) {
            pin_record(*block.get_pin(i), names ? (*names)[i] : 0);
        }
    }

    /// The name ids that the pins of a fresh primitive of this kind got in
    /// its design, which made them when it made the first such primitive.
    const std::vector<uint32_t>* default_pin_names(const HX_BLOCK& block,
                                                   const HX_PRIMITIVE& prim) {
        const uint32_t key = uint32_t{prim.get_type()} << 16 | prim.get_width();
        if (key == names_key_ && block.design_ == names_design_) return pin_names_;
        const auto& made = block.design_->store_->prim_pin_names;
        const auto it = made.find(key);
        if (it == made.end()) return nullptr;
        names_key_ = key;
        names_design_ = block.design_;
        pin_names_ = &it->second;
        return pin_names_;
    }

    /// `made_as` is the id of the name the pin was made with (0 for plain
    /// blocks); names are held once per text, so equal ids are equal names,
    /// and the name is written only when it differs.
    void pin_record(const HX_PIN& pin, uint32_t made_as) {
        const bool same = pin.name_ == made_as;
        out_.u8(static_cast<uint8_t>(note_props(pin) | (same ? 0 : kNamed)));
        out_.u8(pin.dir_);
        out_.u8(pin.get_mapinv());
        out_.u8(pin.get_inverted());
        if (!same) out_.u32(pin.name_);
    }

    /// Room for each network's highest signal, by the network's slot, and
    /// for each signal's file position, by its index, where a network has
    /// more than one member (a network of one names it as its highest).
    void place_signals(const HX_DESIGN& design, std::size_t signals) {
        places_->highest.assign(design.networks_.size(), kAbsent);
        places_->positions = design.network_count_ != signals;
        places_->position.assign(places_->positions ? std::size_t{design.signals_.total()} + 1 : 0,
                                 kAbsent);
    }

    /// The signals from file position `first` to `last` (less one), in
    /// runs of ConnBatch::kSignals, their places noted on the way.
    void signal_records(const HX_DESIGN& design, std::size_t first, std::size_t last) {
        BigVector<uint32_t>& highest = places_->highest;
        BigVector<uint32_t>& places = places_->position;
        const bool positions = places_->positions;
        ConnBatch batch;
        const HX_SIGNAL* run[ConnBatch::kSignals];
        uint32_t owners[ConnBatch::kSignals];
        std::size_t n = 0;
        auto position = static_cast<uint32_t>(first);
        auto flush = [&] {
            batch.gather(design, run, n);
            for (std::size_t i = 0; i < n; ++i)
                signal_record(*run[i], owners[i], batch, i);
            n = 0;
        };
        const auto take = [&](const HX_SIGNAL* signal, uint32_t owner) {
            const HX_NETWORK* net = design.net_at(signal->network_);
            if (net != nullptr && net->highest_ == signal) highest[net->slot_] = position;
            if (positions) places[signal->index_] = position;
            ++position;
            run[n] = signal;
            owners[n] = owner;
            if (++n == ConnBatch::kSignals) flush();
        };
        for_each_signal<true>(design, take, first, last);
        if (n != 0) flush();
    }

    /// Calls visit(signal, owner) for each signal in file order, from file
    /// position `first` to `last` (less one): the globals (owner 0), then
    /// each block's (owner: the block's position + 1). Signals, and with
    /// `kNetworks` their networks, are asked for ahead: each one is a cache
    /// miss otherwise.
    template <bool kNetworks = false, class Visit>
    static void for_each_signal(const HX_DESIGN& design, Visit&& visit, std::size_t first = 0,
                                std::size_t last = SIZE_MAX) {
        std::size_t at = 0;
        for (const HX_SIGNAL* global : design.globals_) {
            if (at == last) return;
            if (at++ >= first) visit(global, 0);
        }
        constexpr std::size_t kSignal = 16, kNetwork = 8;
        for (const HX_BLOCK* block : design.blocks_) {
            const std::vector<uint32_t>* list = block->signal_list();
            if (list == nullptr) continue;
            const std::size_t n = list->size();
            const uint32_t* signals = list->data();
            for (std::size_t i = 0; i < n; ++i) {
                if (i + kSignal < n) __builtin_prefetch(design.signal_at(signals[i + kSignal]));
                if (kNetworks && i + kNetwork < n)
                    __builtin_prefetch(
                        design.net_at(design.signal_at(signals[i + kNetwork])->network_));
                const HX_SIGNAL* signal = design.signal_at(signals[i]);
                if (signal->is_dead()) continue;
                if (at == last) return;
                if (at++ >= first) visit(signal, block->position_ + 1);
            }
        }
    }

    void signal_record(const HX_SIGNAL& signal, uint32_t owner, const ConnBatch& batch,
                       std::size_t i) {
        out_.u32(owner);
        out_.u8(static_cast<uint8_t>(note_props(signal) | unnamed(signal.name_)));
        out_.bare_text(signal.name_);
        out_.u32(field(batch.end(i) - batch.begin(i), kAbsent, "connections on a signal"));
        for (std::size_t j = batch.begin(i); j < batch.end(i); ++j) {
            out_.u32(batch.where(j));
            out_.u16(batch.pin(j));
        }
    }

    /// A map signal's ring of connections, less its own pin (the first).
    void connections(const HX_DESIGN& design, uint32_t last) {
        std::size_t count = 0;
        if (last != 0) {
            for (uint32_t c = design.conn_at(last)->next_; c != last; c = design.conn_at(c)->next_)
                ++count;
        }
        out_.u32(field(count, kAbsent, "connections on a map signal"));
        if (last == 0) return;
        for (uint32_t c = design.conn_at(last)->next_; c != last;) {
            c = design.conn_at(c)->next_;
            const HX_PIN* pin = design.conn_at(c)->get_pin();
            out_.u32(pin->get_block()->position_);
            out_.u16(pin->index_);
        }
    }

    /// The networks in slot order, less the slots of networks joined away,
    /// each with its members in the order of its ring.
    void network_records(const HX_DESIGN& design) {
        const auto& nets = design.networks_;
        for (std::size_t k = 0; k < nets.size(); ++k) {
            if (k + 16 < nets.size()) __builtin_prefetch(design.net_at(nets[k + 16]));
            const HX_NETWORK* net = design.net_at(nets[k]);
            if (net == nullptr) continue;
            out_.u32(net->tag_);
            out_.u32(places_->highest[k]);
            out_.u8(note_props(*net));
            members(design, *net, places_->highest[k]);
        }
    }

    void members(const HX_DESIGN& design, const HX_NETWORK& net, uint32_t highest) {
        out_.u32(net.members_);
        if (net.members_ == 1) {  // most of them
            out_.u32(highest);
            return;
        }
        uint32_t at = net.last_member_;
        for (uint32_t i = 0; i < net.members_; ++i) {
            at = design.signal_at(at)->next_member_;
            out_.u32(places_->position[at]);
        }
    }

    void map_records(const HX_DESIGN& design) {
        out_.u32(field(design.mapsignals_.size(), kAbsent - 1, "map signals"));
        for (const HX_MAPSIGNAL* map : design.mapsignals_) {
            out_.u32(map->block_->position_);
            out_.u16(map->pin_);
            out_.u8(note_props(*map));
            out_.text(map->name_);
            connections(design, map->last_conn_);
        }
    }

    /// Each physical block's logical children, in the order given.
    void parent_records(const HX_DESIGN& design) {
        std::vector<uint32_t> parents;  // positions of the blocks with logical children
        for (std::size_t b = 0; b < design.blocks_.size() && !design.log_children_.empty(); ++b) {
            auto it = design.log_children_.find(design.blocks_[b]);
            if (it != design.log_children_.end() && !it->second.empty())
                parents.push_back(static_cast<uint32_t>(b));
        }
        out_.u32(static_cast<uint32_t>(parents.size()));
        for (const uint32_t b : parents) {
            const auto& children = design.log_children_.find(design.blocks_[b])->second;
            out_.u32(b);
            out_.u32(field(children.size(), kAbsent, "logical blocks in a physical block"));
            for (const HX_BLOCK* child : children)
                out_.u32(child->position_);
        }
    }

    void aliases(const HX_LIBRARY& library) {
        std::unordered_map<const HX_DESIGN*, uint32_t> index;
        for (std::size_t i = 0; i < designs_.size(); ++i) {
            index.emplace(designs_[i], static_cast<uint32_t>(i));
        }
        out_.u32(field(library.aliases().size(), kAbsent, "aliases"));
        for (const auto& [alias, design] : library.aliases()) {
            out_.text(alias.c_str());
            out_.u32(index.at(design));
        }
    }

    void property_section() {
        for (std::size_t k = 0; k < with_props_.size(); ++k) {
            const HX_PROPLIST* list = with_props_[k]->get_props();
            out_.u32(field(list->count(), kAbsent, "properties on an object"));
            for (const HX_PROPERTY* prop : list->items()) {
                if (prop != nullptr) property(*prop, props_design_[k]);
            }
        }
    }

    /// A tag property is stored with the tag of the network it names now:
    /// the one it was given may belong to a network since joined away.
    static uint32_t int_value(const HX_PROPERTY& prop, const HX_DESIGN* design) {
        const auto value = static_cast<uint32_t>(prop.get_int());
        if (design == nullptr || !prop.names_network_tag()) return value;
        const HX_NETWORK* net = design->follow_net_tag(value);
        return net != nullptr ? net->tag_ : value;
    }

    void property(const HX_PROPERTY& prop, const HX_DESIGN* design) {
        out_.text(prop.get_name());
        out_.u8(static_cast<uint8_t>(prop.get_kind()));
        HX_PROP_PINREF_DATA record;
        HX_PROP_TIMING_DATA timing;
        switch (prop.get_kind()) {
            case HX_PROP_INT:
                out_.u32(int_value(prop, design));
                break;
            case HX_PROP_FLOAT: {
                const double value = prop.get_float();
                uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                out_.u64(bits);
                break;
            }
            case HX_PROP_STRING:
            case HX_PROP_PARAM:
            case HX_PROP_TIMINGSTR:
                out_.text(prop.get_text());
                break;
            case HX_PROP_OBJECT:
                object_ref(prop.get_object());
                break;
            case HX_PROP_TIMING:
                prop.get_timing(timing);
                times(timing.min, timing.max, timing.unit);
                break;
            case HX_PROP_PINREF:
                prop.get_pinref(record);
                times(record.min, record.max, record.unit);
                out_.u16(record.pin);
                out_.u32(static_cast<uint32_t>(record.edge));
                out_.u8(record.inverted);
                break;
            default:
                break;
        }
    }

    void times(int32_t min, int32_t max, int32_t unit) {
        out_.u32(static_cast<uint32_t>(min));
        out_.u32(static_cast<uint32_t>(max));
        out_.u32(static_cast<uint32_t>(unit));
    }

    void object_ref(const HX_OBJECT* target) {
        if (target != nullptr && !refs_built_) build_refs();
        ObjectRef ref;
        if (target != nullptr) {
            auto it = refs_.find(target);
            if (it != refs_.end()) ref = it->second;
        }
        out_.u8(ref.kind);
        out_.u32(ref.design);
        out_.u32(ref.index);
        out_.u16(ref.pin);
    }

    /// Positions of every object that an object property may point at; made
    /// on the first such property only.
    void build_refs() {
        refs_built_ = true;
        for (uint32_t d = 0; d < written_.size(); ++d) {
            const HX_DESIGN& design = *written_[d];
            refs_.emplace(&design, ObjectRef{kObjDesign, d});
            const auto& blocks = design.blocks_;
            for (uint32_t b = 0; b < blocks.size(); ++b) {
                refs_.emplace(blocks[b], ObjectRef{kObjBlock, d, b});
                for (uint16_t p = 0; p < blocks[b]->pin_count_; ++p) {
                    refs_.emplace(blocks[b]->get_pin(p), ObjectRef{kObjPin, d, b, p});
                }
            }
            uint32_t signal = 0;
            for_each_signal(design, [&](const HX_SIGNAL* s, uint32_t) {
                refs_.emplace(s, ObjectRef{kObjSignal, d, signal++});
            });
            uint32_t network = 0;
            for (uint32_t net : design.networks_) {
                if (net != 0)
                    refs_.emplace(design.net_at(net), ObjectRef{kObjNetwork, d, network++});
            }
            add_refs(design.mapsignals_, kObjMap, d);
        }
    }

    template <class List>
    void add_refs(const List& list, uint8_t kind, uint32_t design) {
        for (uint32_t i = 0; i < list.size(); ++i) {
            refs_.emplace(list[i], ObjectRef{kind, design, i});
        }
    }

    Output out_;
    std::vector<const HX_DESIGN*> designs_;
    std::vector<const HX_DESIGN*> written_;  // the designs so far, in file order
    std::vector<const HX_OBJECT*> with_props_;
    std::vector<const HX_DESIGN*> props_design_;  // the design of each, null for a library
    SignalPlaces own_places_;
    SignalPlaces* places_ = &own_places_;  // another encoder's for a part it encodes
    uint32_t names_key_ = kAbsent;
    const HX_DESIGN* names_design_ = nullptr;
    const std::vector<uint32_t>* pin_names_ = nullptr;
    std::unordered_map<const void*, ObjectRef> refs_;
    bool refs_built_ = false;
};

namespace {

/// The whole file in a string: the header is put in front once the body is known.
class StringSink final : public ByteSink {
  public:
    std::string bytes = std::string(HX_FILE_IO::kHeaderSize, '\0');
    bool take(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
};

/// Counts only: the first of two passes for an output that cannot seek.
class NullSink final : public ByteSink {
  public:
    bool take(const char*, std::size_t) override { return true; }
};

/// The file, with progress reports: `done` of `total` bytes, `total` 0 while
/// the size is not known.
class FileSink final : public ByteSink {
  public:
    FileSink(UT_PTRFILE* file, uint64_t total) : file_(file), total_(total) {}
    bool put(const char* data, std::size_t size) {
        if (!file_->write(data, size)) return false;
        done_ += size;
        progress_hook.report(done_, total_);
        return true;
    }
    bool take(const char* data, std::size_t size) override { return put(data, size); }

  private:
    UT_PTRFILE* file_;
    uint64_t total_;
    uint64_t done_ = 0;
};

}  // namespace

template <class Item>
std::string HX_FILE_IO::encode_whole(const Item& item) {
    StringSink sink;
    Encoder encoder(sink);
    encoder.file(item);
    const auto header = encoder.header(Encoder::magic(item));
    sink.bytes.replace(0, kHeaderSize, header.data(), kHeaderSize);
    return std::move(sink.bytes);
}

std::string HX_FILE_IO::encode(const HX_DESIGN& design) {
    return encode_whole(design);
}

std::string HX_FILE_IO::encode(const HX_LIBRARY& library) {
    return encode_whole(library);
}

bool HX_FILE_IO::write(UT_PTRFILE* file, const HX_DESIGN& design) {
    return write_streamed(file, design);
}

bool HX_FILE_IO::write(UT_PTRFILE* file, const HX_LIBRARY& library) {
    return write_streamed(file, library);
}

// The header holds the body's size and checksum, known only at its end. An
// output of the file object's own (its temporary file) gets a blank header,
// the body, then the header in place; any other (a pipe, a device, standard
// output) cannot seek, and the body is encoded twice, first only to learn
// the header. Either way memory stays bounded.
template <class Item>
bool HX_FILE_IO::write_streamed(UT_PTRFILE* file, const Item& item) {
    if (!writable(file)) return false;
    try {
        if (file->can_rewrite() ? write_header_last(file, item) : write_twice(file, item))
            return true;
    } catch (const TooLarge& refusal) {
        return refuse(file, refusal.what);
    } catch (const OutputFailed&) {
    }
    file->fail();
    return false;
}

template <class Item>
bool HX_FILE_IO::write_header_last(UT_PTRFILE* file, const Item& item) {
    const char blank[kHeaderSize] = {};
    FileSink sink(file, 0);
    if (!sink.put(blank, kHeaderSize)) return false;
    Encoder encoder(sink);
    encoder.file(item);
    const auto header = encoder.header(Encoder::magic(item));
    if (!file->rewrite_start(header.data(), kHeaderSize)) return false;
    const uint64_t size = kHeaderSize + encoder.size();
    progress_hook.report(size, size);
    return true;
}

template <class Item>
bool HX_FILE_IO::write_twice(UT_PTRFILE* file, const Item& item) {
    std::array<char, kHeaderSize> header;
    uint64_t size;
    {
        NullSink nowhere;
        Encoder counting(nowhere);
        counting.file(item);
        header = counting.header(Encoder::magic(item));
        size = kHeaderSize + counting.size();
    }
    FileSink sink(file, size);
    if (!sink.put(header.data(), kHeaderSize)) return false;
    Encoder encoder(sink);
    encoder.file(item);
    return true;
}

// Nothing of the file is written: its close leaves the destination as it was.
bool HX_FILE_IO::refuse(UT_PTRFILE* file, const std::string& why) {
    PORT_MSG("HX", kRevision)
        .issueError("cannot write database file '%s': %s\n", file->name(), why.c_str());
    file->fail();
    return false;
}

bool HX_FILE_IO::writable(const UT_PTRFILE* file) {
    return file != nullptr && file->is_open() && file->access() == Port::ACCESS_WRITE;
}
