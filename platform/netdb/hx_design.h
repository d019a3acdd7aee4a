// The netlist database: designs and what they hold.
//
// A design owns its blocks (a logical and a physical hierarchy, each under
// at most one root), their pins, the signals inside blocks, the design's
// global signals, the networks that group connected signals, connections and
// map signals. Objects live in the design's arenas and never move while the
// design exists, so their addresses identify them. Names live in the design's
// text arena; a name may be absent (null) or empty, and the two stay apart.
//
// Lookups by key (network tag, global signal name, a pin's map signal, a
// block's physical parent) are hashed; nothing scans a list per lookup.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "hx_property.h"
#include "hx_types.h"
#include "ut_blist_iter.h"
#include "ut_darray.h"
#include "ut_lazy_map.h"

class HX_BLOCK;
class HX_BASELOGBLOCK;
class HX_BASEPHYSBLOCK;
class HX_CONN;
class HX_DESIGN;
class HX_LIBRARY;
class HX_MAPSIGNAL;
class HX_NETWORK;
class HX_PRIMITIVE;
class HX_SIGNAL;
struct HX_DESIGN_STORAGE;
struct HX_PRIM_PINS;

/// A pin of a block or primitive.
///
/// Layout, 16 bytes: object 1 (its own bits: inverted is 1, inverted is
/// neither 0 nor 1) | direction u8 | index u16 | name u32 (an id in the
/// design's pin names, each text once; 0 for none) | outer signal u32 |
/// inner signal u32 (indices into the design's signals, 0 for none). A
/// block's pins sit in one array right behind the block itself, which is
/// how a pin finds its block without storing it. A primitive pin's role
/// follows from its index and the primitive's layout. Rare values sit in
/// tables of the design: a map inversion, and an inverted byte other than
/// 0 or 1.
class HX_PIN : public HX_OBJECT {
  public:
    const char* get_name() const;
    void set_name(const char* name);
    uint16_t get_index() const { return index_; }
    HX_BLOCK* get_block() const;

    uint8_t get_dir() const { return dir_; }
    void set_dir(uint8_t dir) { dir_ = dir; }
    /// The signal outside the block (in its parent, or global).
    HX_SIGNAL* get_outer_signal() const;
    /// The signal inside the block (in the block itself).
    HX_SIGNAL* get_inner_signal() const;
    HX_MAPSIGNAL* get_map_signal() const;
    uint8_t get_mapinv() const;
    void set_mapinv(uint8_t value);

    /// Primitive pins: the role (HX_PIN_PRIMITIVE_TYPE) and the inversion flag.
    uint8_t get_role() const;
    uint8_t get_inverted() const {
        const uint8_t bits = own_bits();
        return (bits & kOtherInverted) ? other_inverted() : bits & kInverted;
    }
    void set_inverted(uint8_t value);

  private:
    friend class HX_DESIGN;
    friend class HX_BLOCK;
    friend class HX_FILE_IO;
    friend class HX_GRAFT;
    HX_PIN() : HX_OBJECT(Kind::kPin) {}
    static constexpr uint8_t kInverted = 1;
    static constexpr uint8_t kOtherInverted = 2;
    uint8_t other_inverted() const;

    uint8_t dir_ = HX_PIN_NOTYPE;
    uint16_t index_ = 0;
    uint32_t name_ = 0;
    uint32_t outer_ = 0;
    uint32_t inner_ = 0;
};

/// Pins of primitives are plain pins whose role and inversion flag matter.
using HX_PIN_PRIMITIVE = HX_PIN;

/// What a block holds beyond its pins: made when it gets its first child or
/// signal, so primitives and other leaves never pay for it.
struct HX_BLOCK_LISTS {
    std::vector<uint32_t> children;  // positions in the design's block order
    // Signal ids in creation order, so rising; a deleted signal stays, dead.
    std::vector<uint32_t> signals;
    uint32_t depth = 0;  // below the root
};

/// Common part of every block and primitive.
///
/// Layout, 48 bytes: object 1 (its own bits: the kind flags) | user flag u8
/// | pin count u16 | parent u32 (its position + 1, 0 for a root) |
/// properties 8 (slots for its list and then its pins', by pin index, made
/// in the design's arena with the first of them) | name 8 | design 8 |
/// lists 8 (children, signals and depth, made on first use) | position u32
/// (in the design's block order) | 4 bytes that a primitive's own fields
/// reuse. Every kind of block has this size, and its pins follow it in
/// memory. The position spares a file's writer an index of block addresses.
class HX_BLOCK : public HX_OBJECT {
  public:
    /// The size of every kind of block; the pins start this far behind it.
    static constexpr std::size_t kSize = 48;

    uint16_t get_pin_count() const { return pin_count_; }
    /// The pin at `index`, or null when out of range.
    HX_PIN* get_pin(uint16_t index) const { return index < pin_count_ ? &pins()[index] : nullptr; }
    /// HX_BLK_PHYSICAL and HX_BLK_PRIMITIVE bits.
    uint8_t get_flags() const { return own_bits(); }
    bool is_physical() const { return (own_bits() & HX_BLK_PHYSICAL) != 0; }
    bool is_primitive() const { return (own_bits() & HX_BLK_PRIMITIVE) != 0; }
    /// The primitive this block is, or null.
    HX_PRIMITIVE* get_primitive();
    const HX_PRIMITIVE* get_primitive() const;

    const char* get_name() const { return name_; }
    void set_name(const char* name);
    HX_DESIGN* get_design() const { return design_; }
    HX_BLOCK* get_parent() const;
    uint8_t get_user() const { return user_; }
    void set_user(uint8_t value) { user_ = value; }
    /// Logical blocks: the physical block this one maps into, or null.
    HX_BASEPHYSBLOCK* get_phys_parent() const;
    /// Depth below the root (the root is 0).
    uint32_t get_depth() const;

    /// Names from the root down to this block joined by "/"; empty when this
    /// block's own name is absent or empty. The text stays valid until the
    /// next get_hiername or network name of the same design.
    const char* get_hiername() const;
    /// Index of the pin called `name`, or HX_NO_INDEX. Exact names are found
    /// by key (an index is kept for blocks with many pins); `ignore_case`
    /// compares ASCII letters without regard to case.
    uint16_t find_pin(const char* name, uint8_t ignore_case) const;
    /// False when two pins of a non-primitive block share a non-empty name;
    /// with `require_names` set, also when a pin has no name.
    bool check_pins(uint8_t require_names) const;
    /// No child blocks and no signals of its own.
    bool isempty() const;

    size_t child_count() const { return lists_ ? lists_->children.size() : 0; }
    UT_BLIST_ITER<HX_BLOCK>* create_child_iter() const;
    void delete_child_iter(UT_BLIST_ITER<HX_BLOCK>* iter) const { delete iter; }
    /// The block's own signals in creation order.
    UT_BLISTS_ITER<HX_SIGNAL>* create_signal_iter() const;
    void delete_signal_iter(UT_BLISTS_ITER<HX_SIGNAL>* iter) const { delete iter; }
    /// Global signals on the outer side of a child's pin or of one of this
    /// block's own pins, each once, in the order first met. With `own_pins`
    /// clear only the children's pins are looked at.
    UT_BLIST_ITER<HX_SIGNAL>* create_global_siglist(uint8_t own_pins) const;
    void delete_global_siglist(UT_BLIST_ITER<HX_SIGNAL>* iter) const;

  protected:
    HX_BLOCK() : HX_OBJECT(Kind::kBlock) {}
    ~HX_BLOCK();

  private:
    friend class HX_OBJECT;
    friend class HX_DESIGN;
    friend class HX_FILE_IO;
    friend class HX_GRAFT;

    HX_BLOCK_LISTS& lists();
    const std::vector<uint32_t>* signal_list() const { return lists_ ? &lists_->signals : nullptr; }
    HX_PIN* pins() const {
        auto* self = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(this));
        return std::launder(reinterpret_cast<HX_PIN*>(self + kSize));
    }

    uint8_t user_ = 0;
    uint16_t pin_count_ = 0;
    uint32_t parent_ = 0;
    std::unique_ptr<HX_PROPLIST>* props_ = nullptr;
    const char* name_ = nullptr;
    HX_DESIGN* design_ = nullptr;
    HX_BLOCK_LISTS* lists_ = nullptr;
    uint32_t position_ = 0;
};

class HX_BASELOGBLOCK : public HX_BLOCK {
  protected:
    HX_BASELOGBLOCK() = default;
};

class HX_BASEPHYSBLOCK : public HX_BLOCK {
  public:
    /// A map signal on pin `index`, whose first connection is that pin.
    /// Null when the index is out of range or the pin has a map signal.
    HX_MAPSIGNAL* create_map_signal(uint16_t index, const char* name);
    /// Logical blocks whose physical parent this block is, in the order
    /// they were given it.
    UT_BLIST_ITER<HX_BLOCK>* create_log_child_iter() const;
    void delete_log_child_iter(UT_BLIST_ITER<HX_BLOCK>* iter) const { delete iter; }

  protected:
    HX_BASEPHYSBLOCK() = default;
};

class HX_LOGBLOCK : public HX_BASELOGBLOCK {
  private:
    friend class HX_DESIGN;
    HX_LOGBLOCK() = default;
};

class HX_PHYSBLOCK : public HX_BASEPHYSBLOCK {
  private:
    friend class HX_DESIGN;
    HX_PHYSBLOCK() = default;
};

/// The primitive side of HX_LOGPRIM and HX_PHYSPRIM: type and width.
/// Pins are made with the primitive, one per role (a repeated role once per
/// width bit), named after the role with the ordinal for repeated roles.
class HX_PRIMITIVE {
  public:
    HX_BLOCK* get_block();
    const HX_BLOCK* get_block() const;
    uint8_t get_type() const { return type_; }
    /// The width of a type that takes one, else HX_NO_INDEX.
    uint16_t get_width() const { return width_; }
    uint16_t get_pin_count() const;
    HX_PIN_PRIMITIVE* get_prim_pin(uint16_t index) const;
    /// Index of the `ordinal`-th pin of `role` (HX_NO_INDEX: the first), or
    /// HX_NO_INDEX when there is none.
    uint16_t get_prim_index(int32_t role, uint16_t ordinal) const;
    /// True for the roles that this type repeats (AND inputs, RAM addresses).
    bool is_param_pin(int32_t role) const;

    /// True when `type` takes a width.
    static bool type_has_width(int32_t type);
    /// Pin count of a primitive of `type` and `width`, or 0 when the type is
    /// unknown or the count would not fit in 16 bits.
    static uint32_t pin_count_for(int32_t type, uint16_t width);

  protected:
    HX_PRIMITIVE(uint8_t type, uint16_t width, bool physical)
        : type_(type), physical_(physical), width_(width) {}

  private:
    uint8_t type_;
    uint8_t physical_;
    uint16_t width_;
};

class HX_LOGPRIM : public HX_BASELOGBLOCK, public HX_PRIMITIVE {
  public:
    using HX_BASELOGBLOCK::get_pin_count;

  private:
    friend class HX_DESIGN;
    HX_LOGPRIM(uint8_t type, uint16_t width) : HX_PRIMITIVE(type, width, false) {}
};

class HX_PHYSPRIM : public HX_BASEPHYSBLOCK, public HX_PRIMITIVE {
  public:
    using HX_BASEPHYSBLOCK::get_pin_count;

  private:
    friend class HX_DESIGN;
    HX_PHYSPRIM(uint8_t type, uint16_t width) : HX_PRIMITIVE(type, width, true) {}
};

/// A net inside one block, or a global signal (no block).
///
/// Layout, 40 bytes: object 1 | 3 unused | network u32 (an id in the
/// design's networks) | name 8 | owner 8 (the block, or for a global signal
/// the design with the low bit set; 0 once deleted) | last connection u32
/// (an index into the design's connections; a circular list) | next member
/// of the network u32 (a signal index; circular) | index in the design u32
/// (from 1: what pins and the blocks' signal lists hold) | 4 unused.
/// Signals sit in the design's signal chunks; a deleted one keeps its place
/// there, dead, so that its block's list need not find it.
class HX_SIGNAL : public HX_OBJECT {
  public:
    const char* get_name() const { return name_; }
    void set_name(const char* name);
    /// Owning block; null for a global signal.
    HX_BLOCK* get_block() const {
        return (owner_ & 1) ? nullptr : reinterpret_cast<HX_BLOCK*>(owner_);
    }
    bool is_global() const { return (owner_ & 1) != 0; }
    HX_NETWORK* get_network() const;
    HX_DESIGN* get_design() const;

    class CONN_ITER;
    /// Connections in the order they were made.
    CONN_ITER* create_conn_iter() const;
    void delete_conn_iter(CONN_ITER* iter) const;

  private:
    friend class HX_DESIGN;
    friend class HX_NETWORK;
    friend class HX_FILE_IO;
    HX_SIGNAL() : HX_OBJECT(Kind::kSignal) {}
    bool is_dead() const { return owner_ == 0; }

    uint32_t network_ = 0;
    const char* name_ = nullptr;
    uintptr_t owner_ = 0;
    uint32_t last_conn_ = 0;
    uint32_t next_member_ = 0;
    uint32_t index_ = 0;
};

/// A connection of a signal or map signal to a pin.
///
/// Layout, 12 bytes: pin 8 (as two u32 words, so that connections pack at
/// 4-byte alignment) | next connection of the same owner u32 (an index into
/// the design's connections, from 1). Connections sit in the design's
/// connection chunks.
class HX_CONN {
  public:
    HX_PIN* get_pin() const {
        HX_PIN* pin = nullptr;
        std::memcpy(&pin, pin_, sizeof pin);
        return pin;
    }
    HX_BLOCK* get_block() const { return get_pin()->get_block(); }
    uint16_t get_index() const { return get_pin()->get_index(); }

  private:
    friend class HX_DESIGN;
    friend class HX_SIGNAL;
    friend class HX_MAPSIGNAL;
    friend class HX_BASEPHYSBLOCK;
    friend class HX_CONN_LIST_ITER;
    friend class HX_FILE_IO;
    void set_pin(HX_PIN* pin) { std::memcpy(pin_, &pin, sizeof pin); }

    uint32_t pin_[sizeof(HX_PIN*) / sizeof(uint32_t)] = {};
    uint32_t next_ = 0;
};

/// Iterator over a circular list of connections of `design`, whose last
/// one's index `last` holds (0: none).
class HX_CONN_LIST_ITER {
  public:
    HX_CONN_LIST_ITER(const HX_DESIGN* design, const uint32_t* last)
        : design_(design), last_(last) {}
    HX_CONN* l_next();

  private:
    const HX_DESIGN* design_;
    const uint32_t* last_;
    uint32_t prev_ = 0;
    bool done_ = false;
};

class HX_SIGNAL::CONN_ITER : public HX_CONN_LIST_ITER {
  public:
    using HX_CONN_LIST_ITER::HX_CONN_LIST_ITER;
};

/// The signals of one net across the hierarchy.
///
/// Layout, 32 bytes: object 1 | 3 unused | last member u32 (a signal index;
/// circular list through the signals) | highest signal 8 | tag u32 |
/// position in the design's network order u32 (whose list holds the
/// network's id) | member count u32 | 4 unused. Networks sit in the
/// design's network chunks by id; a joined-away network's place goes to the
/// next new one.
class HX_NETWORK : public HX_OBJECT {
  public:
    uint32_t get_tag() const { return tag_; }
    /// Its place in the design's network order (HX_DESIGN::network_at).
    uint32_t get_slot() const { return slot_; }
    /// The member nearest the root; a global signal is highest of all.
    HX_SIGNAL* get_highest_signal() const { return highest_; }
    uint32_t get_member_count() const { return members_; }
    /// The hierarchical name of the highest signal ("top/u1/n"), the plain
    /// name for a global signal, or null when the highest signal has no
    /// name. Valid until the next name asked of the same design.
    const char* get_name() const;
    /// Members, starting after the last one added.
    UT_BLIST_ITER<HX_SIGNAL>* create_signal_iter() const;
    void delete_signal_iter(UT_BLIST_ITER<HX_SIGNAL>* iter) const;

  private:
    friend class HX_DESIGN;
    friend class HX_FILE_IO;
    HX_NETWORK() : HX_OBJECT(Kind::kNetwork) {}

    uint32_t last_member_ = 0;
    HX_SIGNAL* highest_ = nullptr;
    uint32_t tag_ = 0;
    uint32_t slot_ = 0;
    uint32_t members_ = 0;
};

/// A map signal sits on a pin of a physical block and connects logical
/// pins that map onto it.
///
/// Layout, 24 bytes: object 1 | 1 unused | pin index u16 | last connection
/// u32 | name 8 | block 8.
class HX_MAPSIGNAL : public HX_OBJECT {
  public:
    const char* get_name() const { return name_; }
    void set_name(const char* name);
    HX_BASEPHYSBLOCK* get_block() const { return block_; }
    /// Index of the physical pin it sits on.
    uint16_t get_pin_index() const { return pin_; }
    /// Connects pin `index` of logical block `block`. Null on a bad index, a
    /// physical block, a block of another design, or a pin that already has
    /// a map signal.
    HX_CONN* create_mapconn(HX_BLOCK* block, uint16_t index);
    /// Connections in the order made; the first is the physical pin.
    HX_SIGNAL::CONN_ITER* create_conn_iter() const;
    void delete_conn_iter(HX_SIGNAL::CONN_ITER* iter) const;

  private:
    friend class HX_DESIGN;
    friend class HX_BASEPHYSBLOCK;
    friend class HX_FILE_IO;
    HX_MAPSIGNAL() : HX_OBJECT(Kind::kMapSignal) {}

    uint16_t pin_ = 0;
    uint32_t last_conn_ = 0;
    const char* name_ = nullptr;
    HX_BASEPHYSBLOCK* block_ = nullptr;
};

/// Objects of one kind by index (from 1): chunks of 8 slots, doubling up to
/// kMax slots, then of that size. Chunks never move, so objects keep their
/// addresses and a 32-bit index links to them. The owner makes and ends the
/// objects; the chunks come from its arena, whose own chunks (up to 4 MiB)
/// they should fill well: a chunk that does not fit leaves the rest behind.
template <class T>
class HX_CHUNKS {
  public:
    uint32_t total() const { return total_; }
    /// The object with `index`, or null for 0 and beyond the last.
    T* at(uint32_t index) const {
        if (index == 0 || index > total_) return nullptr;
        const uint32_t i = index - 1;
        constexpr uint32_t kDoubling = ((1u << kSteps) - 1) << kBits;
        if (i < kDoubling) {
            const auto chunk = static_cast<uint32_t>(std::bit_width((i >> kBits) + 1)) - 1;
            return chunks_[chunk] + (i - (((1u << chunk) - 1) << kBits));
        }
        return chunks_[kSteps + (i - kDoubling) / kMax] + (i - kDoubling) % kMax;
    }
    /// Room for the next object, whose index becomes total(); `alloc(bytes)`
    /// gives a new chunk's memory.
    template <class Alloc>
    void* add(Alloc&& alloc) {
        if (total_ == UINT32_MAX) throw std::bad_alloc();
        if (total_ == capacity_) {
            const std::size_t chunk = chunks_.size();
            const uint32_t size = chunk < kSteps ? (1u << (kBits + chunk)) : kMax;
            chunks_.push_back(static_cast<T*>(alloc(std::size_t{size} * sizeof(T))));
            capacity_ += size;
        }
        ++total_;
        return at(total_);
    }

  private:
    static constexpr uint32_t kBits = 3;
    static constexpr uint32_t kSteps = 9;
    static constexpr uint32_t kMax = 1u << (kBits + kSteps);
    std::vector<T*> chunks_;
    uint32_t total_ = 0;
    uint64_t capacity_ = 0;
};

/// A design of a library.
class HX_DESIGN : public HX_OBJECT {
  public:
    HX_DESIGN(HX_LIBRARY* library, const char* name);
    ~HX_DESIGN();
    HX_DESIGN(const HX_DESIGN&) = delete;
    HX_DESIGN& operator=(const HX_DESIGN&) = delete;

    const char* get_name() const { return name_; }
    void set_name(const char* name);
    HX_LIBRARY* get_library() const { return library_; }
    HX_BASELOGBLOCK* get_log_root() const { return log_root_; }
    HX_BASEPHYSBLOCK* get_phys_root() const { return phys_root_; }

    // Blocks. A null parent makes the root of that kind; null when the design
    // already has one, when the parent is of the other kind or of another
    // design, when the parent is a primitive other than the root (a root
    // primitive takes children), or (primitives) when the type is unknown, a width is missing,
    // or the pin count would not fit in 16 bits. A plain block has `width`
    // unnamed pins of direction NOTYPE.
    HX_LOGBLOCK* create_logblock(HX_BASELOGBLOCK* parent, uint16_t width, const char* name);
    HX_PHYSBLOCK* create_physblock(HX_BASEPHYSBLOCK* parent, uint16_t width, const char* name);
    HX_LOGPRIM* create_logprim(HX_BASELOGBLOCK* parent, int32_t type, uint16_t width,
                               const char* name);
    HX_PHYSPRIM* create_physprim(HX_BASEPHYSBLOCK* parent, int32_t type, uint16_t width,
                                 const char* name);

    /// A child of `root` named after `other`, with the pins (count, names,
    /// directions) of other's root of the same kind, and, unless
    /// `omit_type_prop` is set, the string property TYPE holding other's
    /// name. Null when other has no such root or `root` is not this design's.
    HX_LOGBLOCK* instantiate(HX_BASELOGBLOCK* root, HX_DESIGN* other, uint8_t omit_type_prop);
    HX_PHYSBLOCK* instantiate(HX_BASEPHYSBLOCK* root, HX_DESIGN* other, uint8_t omit_type_prop);
    /// Copies the contents of other's root of the instance's kind into
    /// `instance`: child blocks (recursively, with pins, flags and
    /// properties), signals, connections, networks with tags new to this
    /// design, map signals and physical parents inside the copy. Other's
    /// global signals become the same-named globals of this design. The
    /// inner signals of other's root pins become the inner signals of the
    /// instance's pins. `omit_props` copies no properties; `omit_maps` no map
    /// signals or physical parents; `globals_out`, when given, receives the
    /// names of the global signals used; `check_only` only tests that the
    /// instance matches. Returns the instance, or null (nothing changed)
    /// when its pins do not match other's root or it has contents already.
    HX_LOGBLOCK* graft(HX_LOGBLOCK* instance, HX_DESIGN* other, uint8_t omit_props,
                       uint8_t omit_maps, DARRAY_NAME* globals_out, uint8_t check_only);
    HX_PHYSBLOCK* graft(HX_PHYSBLOCK* instance, HX_DESIGN* other, uint8_t omit_props,
                        uint8_t omit_maps, DARRAY_NAME* globals_out, uint8_t check_only);

    /// A signal in `block` with a network of its own (new tag).
    HX_SIGNAL* create_signal(HX_BLOCK* block, const char* name);
    /// A global signal; null when one of that name exists.
    HX_SIGNAL* create_global_signal(const char* name);
    HX_SIGNAL* find_global_signal(const char* name) const;
    UT_BLIST_ITER<HX_SIGNAL>* create_global_iter() const;
    void delete_global_iter(UT_BLIST_ITER<HX_SIGNAL>* iter) const { delete iter; }

    /// Connects `signal` to pin `index` of `block`: the pin's inner signal
    /// when the signal belongs to the block, its outer signal when it belongs
    /// to the block's parent or is global. Joins the networks of a pin's two
    /// sides. Null (nothing changed) for a side that is taken, a bad index or
    /// a signal of another block or design.
    HX_CONN* create_conn(HX_SIGNAL* signal, HX_BLOCK* block, uint16_t index);

    /// Moves every connection of `signal` to `global`, joins their networks
    /// and points `signal` at `global`. The emptied signal is deleted unless
    /// `keep_signal` is set; its properties move to the global signal (those
    /// of the global signal win) unless `drop_props` is set. False (nothing
    /// changed) when `global` is not a global signal of this design, or
    /// `signal` is not a signal of this design.
    bool merge_signals(HX_SIGNAL* global, HX_SIGNAL*& signal, uint8_t keep_signal,
                       uint8_t drop_props);

    /// Makes `phys` the physical parent of logical block `log`. False when
    /// either is of the wrong kind or design, or `log` already has one.
    bool set_block_phys_parent(HX_BLOCK* log, HX_BASEPHYSBLOCK* phys);

    /// Every block in creation order.
    UT_BLIST_ITER<HX_BLOCK>* create_block_iter() const;
    void delete_block_iter(UT_BLIST_ITER<HX_BLOCK>* iter) const { delete iter; }
    /// Every network in creation order (joined-away networks are gone).
    UT_BLISTS_ITER<HX_NETWORK>* create_network_iter() const;
    void delete_network_iter(UT_BLISTS_ITER<HX_NETWORK>* iter) const { delete iter; }
    /// Map signals in creation order.
    UT_BLIST_ITER<HX_MAPSIGNAL>* create_mapsignal_iter() const;
    void delete_mapsignal_iter(UT_BLIST_ITER<HX_MAPSIGNAL>* iter) const { delete iter; }

    HX_NETWORK* find_net_tag(uint32_t tag) const;
    /// The network a tag property (MERGEDTO, MERGEDFROM, JOINED) names: the
    /// network with that tag, or, when that one was since joined into
    /// another, the network that took it over.
    HX_NETWORK* follow_net_tag(uint32_t tag) const;
    size_t block_count() const { return blocks_.size(); }
    /// The block made `position`-th (0 first), or null past the last.
    HX_BLOCK* block_at(size_t position) const {
        return position < blocks_.size() ? blocks_[position] : nullptr;
    }
    /// Positions in the network order: network_at(p) for p below
    /// network_slots() is the network at that place, or null where a network
    /// was joined away. A network keeps its place until it is joined away;
    /// new networks take places after the last.
    size_t network_slots() const { return networks_.size(); }
    HX_NETWORK* network_at(size_t slot) const {
        return slot < networks_.size() ? nets_.at(networks_[slot]) : nullptr;
    }
    size_t network_count() const { return network_count_; }
    size_t global_count() const { return globals_.size(); }

    /// Tells the design how large it is going to be, where the caller knows
    /// (a file's counts, an input's size): its lists of blocks and networks
    /// and its table of tags are then sized once instead of doubling, and so
    /// is a block's list of children or signals once it holds half of those
    /// made (see list_in). Only a hint: a design may grow past it, and a
    /// smaller one wastes nothing but the lists' room.
    void expect(std::size_t blocks, std::size_t signals);
    /// For a reader about to make a large design: a thread of the design's
    /// own maps and faults in the chunks of its object arena ahead of need
    /// (UT_PAGE_SUPPLY). The system clears each fresh page at its first
    /// touch, and on a virtual machine the host often has to supply it
    /// again too: much of the cost of making objects, which another core
    /// then bears. False, and nothing started, on a machine of one core or
    /// where no thread can be started.
    bool supply_objects_ahead();
    /// No more chunks are made; those ready are still taken. For a reader
    /// near its end, which they are about enough for.
    void stop_objects_supply();
    /// The supply ends: the chunks not taken go back to the system.
    void end_objects_supply();
    /// Copies `text` into the design's text arena (null stays null).
    const char* intern(const char* text);
    /// The same for a text whose length the caller knows.
    const char* intern(const char* text, std::size_t length);
    /// Whether a text of the form "OBJ_$..." (in any letter case, as names
    /// of a library that ignores case compare) was interned here or in a
    /// design whose texts this one shares: the text writer names unnamed
    /// objects so, and checks such names against its own only where this is
    /// set.
    bool holds_invented_form() const { return invented_form_; }
    /// Whether `text` starts with that form.
    static bool starts_invented_form(const char* text, std::size_t length) {
        return length >= 5 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'b' &&
               (text[2] | 0x20) == 'j' && text[3] == '_' && text[4] == '$';
    }
    /// Scratch text for names that the database composes.
    std::string& name_buffer() const { return name_buffer_; }
    /// The signal with `index` (HX_SIGNAL's index; 0 gives null).
    HX_SIGNAL* signal_at(uint32_t index) const;
    /// The network with `id` (a signal's network; 0 gives null).
    HX_NETWORK* net_at(uint32_t id) const { return nets_.at(id); }
    /// Where the link sits that the next connection made on `signal` takes
    /// over (null while it has none): for a reader that fetches it ahead.
    const uint32_t* last_conn_link(const HX_SIGNAL* signal) const {
        const HX_CONN* last = conns_.at(signal->last_conn_);
        return last != nullptr ? &last->next_ : nullptr;
    }

  private:
    friend class HX_OBJECT;
    friend class HX_BLOCK;
    friend class HX_PIN;
    friend class HX_CONN_LIST_ITER;
    friend class HX_SIGNAL;
    friend class HX_NETWORK;
    friend class HX_MAPSIGNAL;
    friend class HX_BASEPHYSBLOCK;
    friend class HX_FILE_IO;
    friend class HX_GRAFT;

    template <class T, class... Args>
    T* make_block(HX_BLOCK* parent, uint16_t pin_count, const HX_PRIM_PINS* layout,
                  const char* name, Args&&... args);
    template <class T>
    T* make_prim(HX_BLOCK* parent, int32_t type, uint16_t width, const char* name);
    /// Pins made in place: plain ones, or those of a primitive's `layout`.
    static void make_pins(HX_BLOCK* block, uint16_t count, const HX_PRIM_PINS* layout);
    /// The pins of a fresh primitive of `type` and `width` (as a caller
    /// gives them), or null when no such primitive can be made.
    const HX_PRIM_PINS* prim_layout(int32_t type, uint16_t width);
    const HX_PRIM_PINS* learn_prim_layout(int32_t type, uint16_t width);
    HX_SIGNAL* make_signal(const char* name);
    HX_NETWORK* make_network(HX_SIGNAL* first, uint32_t tag);
    uint32_t net_id(const HX_NETWORK* net) const { return networks_[net->slot_]; }
    static HX_SIGNAL* live_signal(const void* design, uint32_t index);
    static HX_NETWORK* network_of_id(const void* design, uint32_t id);
    static HX_BLOCK* block_of_position(const void* design, uint32_t position);
    /// A new connection to `pin`, by index.
    uint32_t make_conn(HX_PIN* pin);
    /// The same, whose index is then conns_.total().
    HX_CONN* add_conn(HX_PIN* pin);
    HX_CONN* conn_at(uint32_t index) const { return conns_.at(index); }
    /// Puts connection `conn` at the end of the ring whose last is `last`.
    void append_conn(uint32_t& last, uint32_t conn);
    /// Appends `item` to a block's list of children or signals, of which
    /// `made` exist so far and `expected` are expected in all.
    static void list_in(std::vector<uint32_t>& list, uint32_t item, std::size_t made,
                        std::size_t expected);
    void list_child(HX_BLOCK* parent, uint32_t position) {
        list_in(parent->lists().children, position, blocks_.size(), expected_blocks_);
    }
    void list_signal(HX_BLOCK* block, uint32_t index) {
        list_in(block->lists().signals, index, signals_.total(), expected_signals_);
    }
    HX_MAPSIGNAL* make_mapsignal(HX_BASEPHYSBLOCK* block, uint16_t index, const char* name);
    uint32_t next_tag();
    void register_tag(HX_NETWORK* net);
    void join_networks(HX_NETWORK* a, HX_NETWORK* b);
    static void splice_rings(uint32_t& a_last_next, uint32_t& b_last_next);
    void exchange_identity(HX_NETWORK* x, HX_NETWORK* y);
    void drop_network(HX_NETWORK* net);
    void unlink_member(HX_SIGNAL* signal);
    void leave_network_for(HX_SIGNAL* signal, HX_NETWORK* net);
    void delete_signal(HX_SIGNAL* signal);
    void rename_global(HX_SIGNAL* signal, const char* name);
    /// Lets this design's blocks point at names held by `source` (pins look
    /// their names up in the design's own, see pin_name_id).
    void share_text_of(const HX_DESIGN& source);
    /// The id of the pin name `text` (0 for null), made on first use.
    uint32_t pin_name_id(const char* text);
    bool owns(const HX_BLOCK* block) const { return block && block->design_ == this; }

    HX_LIBRARY* library_;
    const char* name_ = nullptr;
    HX_BASELOGBLOCK* log_root_ = nullptr;
    HX_BASEPHYSBLOCK* phys_root_ = nullptr;
    std::unique_ptr<HX_DESIGN_STORAGE> store_;
    std::vector<HX_BLOCK*> blocks_;
    std::vector<uint32_t> networks_;  // network ids by slot; 0 where joined away
    size_t network_count_ = 0;
    std::vector<HX_SIGNAL*> globals_;
    std::vector<HX_MAPSIGNAL*> mapsignals_;
    UT_LAZY_MAP<std::string_view, HX_SIGNAL*> global_by_name_;
    UT_LAZY_MAP<const HX_PIN*, HX_MAPSIGNAL*> mapsignal_of_pin_;
    UT_LAZY_MAP<const HX_BLOCK*, HX_BASEPHYSBLOCK*> phys_parent_;
    UT_LAZY_MAP<const HX_BLOCK*, std::vector<HX_BLOCK*>> log_children_;
    UT_LAZY_MAP<const HX_PIN*, uint8_t> pin_mapinv_;    // the pins whose value is not 0
    UT_LAZY_MAP<const HX_PIN*, uint8_t> pin_inverted_;  // inverted bytes not 0 or 1
    HX_PROP_TABLE props_;                               // of the design and its objects
    std::vector<const char*> pin_names_{nullptr};       // by id; id 0 is no name
    uint32_t last_tag_ = 0;
    std::size_t expected_blocks_ = 0;  // as expect() was told
    std::size_t expected_signals_ = 0;
    mutable std::string name_buffer_;
    bool invented_form_ = false;
    HX_CHUNKS<HX_SIGNAL> signals_;
    HX_CHUNKS<HX_CONN> conns_;
    HX_CHUNKS<HX_NETWORK> nets_;
};

inline HX_BLOCK* HX_PIN::get_block() const {
    const HX_PIN* first = this - index_;
    auto* block =
        const_cast<std::byte*>(reinterpret_cast<const std::byte*>(first)) - HX_BLOCK::kSize;
    return std::launder(reinterpret_cast<HX_BLOCK*>(block));
}

inline HX_BLOCK* HX_BLOCK::get_parent() const {
    return parent_ != 0 ? design_->blocks_[parent_ - 1] : nullptr;
}

inline uint32_t HX_BLOCK::get_depth() const {
    if (lists_ != nullptr) return lists_->depth;
    return parent_ != 0 ? get_parent()->lists_->depth + 1 : 0;
}

inline const char* HX_PIN::get_name() const {
    return name_ != 0 ? get_block()->get_design()->pin_names_[name_] : nullptr;
}

inline HX_SIGNAL* HX_PIN::get_outer_signal() const {
    return outer_ != 0 ? get_block()->get_design()->signal_at(outer_) : nullptr;
}

inline HX_SIGNAL* HX_PIN::get_inner_signal() const {
    return inner_ != 0 ? get_block()->get_design()->signal_at(inner_) : nullptr;
}

inline HX_SIGNAL* HX_DESIGN::signal_at(uint32_t index) const {
    return signals_.at(index);
}

inline HX_DESIGN* HX_SIGNAL::get_design() const {
    if (is_global()) return reinterpret_cast<HX_DESIGN*>(owner_ & ~uintptr_t{1});
    return get_block()->get_design();
}

inline HX_NETWORK* HX_SIGNAL::get_network() const {
    return network_ != 0 ? get_design()->net_at(network_) : nullptr;
}

/// The network of `design` whose tag is `tag`, or null.
HX_NETWORK* hx_find_net_tag(const HX_DESIGN* design, uint32_t tag);
