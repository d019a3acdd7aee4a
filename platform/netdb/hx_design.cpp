/*
 * Holds a design's netlist in one object arena: blocks with their pins placed right behind them,
 * signals, single-member-or-larger networks, connections and map signals. Objects refer to one
 * another mostly by u32 ids that the design resolves, so lists and rings hold numbers, not
 * pointers. Rarely set pin and block attributes (map inversion, wider inversion values, map
 * signals, physical parents) sit in the design's own maps, and absence there means the default.
 * create_conn fills one side of a pin and, once both sides are set, joins the two networks. The
 * kept network's tag is recorded so that follow_net_tag can still reach it from the dropped one.
 * Blocks are the only objects whose destructors run when the design is destroyed.
 */
#include "hx_design.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "hx_library.h"
#include "hx_prim_layout.h"
#include "hx_storage.h"
#include "ut_str.h"

namespace {

// Shared empty lists, handed to iterators when a block has no lists or a physical block has no
// logical children, so that no list has to be made just to be walked.
const std::vector<HX_BLOCK*> kNoBlocks;
const std::vector<uint32_t> kNoChildren;
const std::vector<uint32_t> kNoSignals;

// make_pins places pins at HX_BLOCK::kSize past the block whatever its kind, so every kind must
// have exactly that size.
static_assert(sizeof(HX_LOGBLOCK) == HX_BLOCK::kSize && sizeof(HX_PHYSBLOCK) == HX_BLOCK::kSize &&
                  sizeof(HX_LOGPRIM) == HX_BLOCK::kSize && sizeof(HX_PHYSPRIM) == HX_BLOCK::kSize,
              "pins are found right behind their block");
// The first pin sits right at kSize, so kSize itself must keep pins aligned.
static_assert(HX_BLOCK::kSize % alignof(HX_PIN) == 0);
// The layouts documented above each kind.
static_assert(sizeof(HX_PIN) == 16 && sizeof(HX_SIGNAL) == 40 && sizeof(HX_NETWORK) == 32 &&
              sizeof(HX_MAPSIGNAL) == 24 && sizeof(HX_CONN) == 12);
// Blocks with more pins than this get a name index for find_pin.
constexpr uint16_t kIndexedPinCount = 16;

// Rank of a signal for the highest-signal rule: lower is nearer the root.
int64_t signal_rank(const HX_SIGNAL* signal) {
    // A global ranks -1 and so outranks every block signal. A signal in a block of depth 3 ranks 3
    // and loses to one at depth 1.
    return signal->is_global() ? int64_t{-1} : int64_t{signal->get_block()->get_depth()};
}

}  // namespace

// --- property lists ----------------------------------------------------------

HX_PROPLIST* HX_OBJECT::held_list() const {
    // Only blocks and pins reach this, since any other kind is read as a pin. Slot 0 is the
    // block's and slot 1 + index a pin's. The result is null until held_slot has made the slots.
    if (kind() == Kind::kBlock) {
        const auto* block = static_cast<const HX_BLOCK*>(this);
        return block->props_ != nullptr ? block->props_[0].get() : nullptr;
    }
    const auto* pin = static_cast<const HX_PIN*>(this);
    const HX_BLOCK* block = pin->get_block();
    return block->props_ != nullptr ? block->props_[1 + pin->get_index()].get() : nullptr;
}

std::unique_ptr<HX_PROPLIST>& HX_OBJECT::held_slot() {
    const bool block_itself = kind() == Kind::kBlock;
    HX_BLOCK* block =
        block_itself ? static_cast<HX_BLOCK*>(this) : static_cast<HX_PIN*>(this)->get_block();
    // Made on first use, all null. For a block with 3 pins there are 4 slots, and pin 2 uses slot
    // 3. The memory stays in the arena and ~HX_BLOCK only runs the destructors.
    if (block->props_ == nullptr) {
        // Slots for the block and each pin, beside the objects last made
        // (for a text, the block itself): blocks are never deleted alone.
        const std::size_t slots = std::size_t{1} + block->pin_count_;
        using Slot = std::unique_ptr<HX_PROPLIST>;
        void* memory = block->design_->store_->objects.alloc(slots * sizeof(Slot), alignof(Slot));
        block->props_ = static_cast<Slot*>(memory);
        std::uninitialized_value_construct_n(block->props_, slots);
    }
    return block->props_[block_itself ? 0 : 1 + static_cast<HX_PIN*>(this)->get_index()];
}

// Every kind except the library finds its design and uses that design's property table. The
// network case reads through highest_, which the member rings keep set.
HX_PROP_TABLE& HX_OBJECT::home() const {
    const HX_DESIGN* design = nullptr;
    switch (kind()) {
        case Kind::kPin:
            design = static_cast<const HX_PIN*>(this)->get_block()->get_design();
            break;
        case Kind::kBlock:
            design = static_cast<const HX_BLOCK*>(this)->get_design();
            break;
        case Kind::kSignal:
            design = static_cast<const HX_SIGNAL*>(this)->get_design();
            break;
        case Kind::kNetwork:
            // A network always has members; its highest is one of them.
            design = static_cast<const HX_NETWORK*>(this)->get_highest_signal()->get_design();
            break;
        case Kind::kMapSignal:
            design = static_cast<const HX_MAPSIGNAL*>(this)->get_block()->get_design();
            break;
        case Kind::kDesign:
            design = static_cast<const HX_DESIGN*>(this);
            break;
        case Kind::kLibrary:
            return const_cast<HX_LIBRARY*>(static_cast<const HX_LIBRARY*>(this))->props_;
    }
    return const_cast<HX_DESIGN*>(design)->props_;
}

// --- pins --------------------------------------------------------------------

void HX_PIN::set_name(const char* name) {
    // Files often restate a name the pin has (primitive pins are made with
    // theirs): keeping it spares the lookup and the index drop.
    const char* now = get_name();
    // Equal pointers, both null, or equal text all return at once, so a repeated name neither
    // grows the pin-name table nor drops the block's index.
    if (name == now || (name != nullptr && now != nullptr && std::strcmp(name, now) == 0)) return;
    HX_BLOCK* block = get_block();
    HX_DESIGN* design = block->get_design();
    // Pins store an id into the design's pin-name table, not the text.
    name_ = design->pin_name_id(name);
    auto& indexes = design->store_->pin_names;
    // find_pin keeps a name index per block. Dropping this block's index makes the next find_pin
    // rebuild it with the new name; the empty check skips the lookup when no index exists at all.
    if (!indexes.empty()) indexes.erase(block);
}

// Only nonzero values are kept in the map, so a missing entry reads as 0.
uint8_t HX_PIN::get_mapinv() const {
    const auto& map = get_block()->get_design()->pin_mapinv_;
    if (map.empty()) return 0;
    auto it = map.find(this);
    return it == map.end() ? 0 : it->second;
}

// Zero erases the entry, keeping the map to nonzero values only.
void HX_PIN::set_mapinv(uint8_t value) {
    auto& map = get_block()->get_design()->pin_mapinv_;
    if (value != 0) {
        map[this] = value;
    } else {
        map.erase(this);
    }
}

// Reads the map entry that set_inverted stores exactly when it marks the pin with kOtherInverted,
// so it is meant for such pins only.
uint8_t HX_PIN::other_inverted() const {
    return get_block()->get_design()->pin_inverted_.find(this)->second;
}

// Values 0 and 1 live in the pin's own bits, and larger ones go to the design's map with
// kOtherInverted as a marker. For example, set_inverted(3) stores 3 and the marker; a later
// set_inverted(1) erases that entry and keeps 1 in the bits.
void HX_PIN::set_inverted(uint8_t value) {
    if (own_bits() & kOtherInverted) get_block()->get_design()->pin_inverted_.erase(this);
    if (value > 1) get_block()->get_design()->pin_inverted_[this] = value;
    set_own_bits(value > 1 ? kOtherInverted : value);
}

// Derived from the primitive's type and width and this pin's index rather than stored; pins of
// non-primitive blocks give 0.
uint8_t HX_PIN::get_role() const {
    const HX_PRIMITIVE* prim = get_block()->get_primitive();
    if (prim == nullptr) return 0;
    return static_cast<uint8_t>(hx_prim_pin_role(prim->get_type(), prim->get_width(), index_));
}

HX_MAPSIGNAL* HX_PIN::get_map_signal() const {
    const auto& map = get_block()->get_design()->mapsignal_of_pin_;
    if (map.empty()) return nullptr;
    auto it = map.find(this);
    return it == map.end() ? nullptr : it->second;
}

// --- blocks ------------------------------------------------------------------

HX_BLOCK::~HX_BLOCK() {
    // lists_ is heap memory owned here. The property slots were built in the arena, so they are
    // only destroyed, never freed.
    delete lists_;
    if (props_ != nullptr) std::destroy_n(props_, std::size_t{1} + pin_count_);
}

HX_BLOCK_LISTS& HX_BLOCK::lists() {
    // Made on first need, with the depth taken before allocating and cached in the lists.
    if (lists_ == nullptr) {
        const uint32_t depth = get_depth();
        lists_ = new HX_BLOCK_LISTS;
        lists_->depth = depth;
    }
    return *lists_;
}

// The flags pick the concrete class. The cast goes through it because HX_PRIMITIVE is a second
// base, so the pointer may need adjusting.
HX_PRIMITIVE* HX_BLOCK::get_primitive() {
    if (!is_primitive()) return nullptr;
    if (is_physical()) return static_cast<HX_PHYSPRIM*>(this);
    return static_cast<HX_LOGPRIM*>(this);
}

const HX_PRIMITIVE* HX_BLOCK::get_primitive() const {
    return const_cast<HX_BLOCK*>(this)->get_primitive();
}

void HX_BLOCK::set_name(const char* name) {
    name_ = design_->intern(name);
}

// Filled only by set_block_phys_parent; the empty check skips hashing when no block has one.
HX_BASEPHYSBLOCK* HX_BLOCK::get_phys_parent() const {
    const auto& map = design_->phys_parent_;
    if (map.empty()) return nullptr;
    auto it = map.find(this);
    return it == map.end() ? nullptr : it->second;
}

// The result lives in the design's shared buffer and is overwritten by the next call, or by
// HX_NETWORK::get_name. A block named "" or null gives "". Otherwise the chain is joined from the
// root down, e.g. "top", "u1", "r" give "top/u1/r", and a null name in the chain leaves an empty
// segment.
const char* HX_BLOCK::get_hiername() const {
    std::string& out = design_->name_buffer_;
    out.clear();
    if (name_ == nullptr || *name_ == '\0') return out.c_str();
    std::vector<const HX_BLOCK*> chain;
    for (const HX_BLOCK* b = this; b != nullptr; b = b->get_parent())
        chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) out += '/';
        if ((*it)->name_ != nullptr) out += (*it)->name_;
    }
    return out.c_str();
}

uint16_t HX_BLOCK::find_pin(const char* name, uint8_t ignore_case) const {
    if (name == nullptr) return HX_NO_INDEX;
    // Case-insensitive lookups and blocks of up to 16 pins scan linearly. In both paths the lowest
    // index wins for a name held by several pins.
    if (ignore_case || pin_count_ <= kIndexedPinCount) {
        for (uint16_t i = 0; i < pin_count_; ++i) {
            const char* pin_name = pins()[i].get_name();
            if (pin_name == nullptr) continue;
            if (ignore_case ? UT_STR::EqualNoCase(pin_name, name)
                            : std::strcmp(pin_name, name) == 0)
                return i;
        }
        return HX_NO_INDEX;
    }
    // Larger blocks build a hash index on first use and keep it in the store until a pin's
    // set_name drops it. try_emplace keeps the first pin for a name, matching the scan.
    auto [it, made] = design_->store_->pin_names.try_emplace(this);
    if (made) {
        it->second.reserve(pin_count_);
        for (uint16_t i = 0; i < pin_count_; ++i) {
            const char* pin_name = pins()[i].get_name();
            if (pin_name != nullptr) it->second.try_emplace(pin_name, i);
        }
    }
    auto found = it->second.find(name);
    return found == it->second.end() ? HX_NO_INDEX : found->second;
}

bool HX_BLOCK::check_pins(uint8_t require_names) const {
    // With require_names, any null or empty pin name fails.
    if (require_names) {
        for (uint16_t i = 0; i < pin_count_; ++i) {
            const char* name = pins()[i].get_name();
            if (name == nullptr || *name == '\0') return false;
        }
    }
    // Primitive pins come from fixed layouts, so only other blocks are checked for duplicates. For
    // pins "a","b","a", find_pin("a") gives 0 for pin 2, so the check fails.
    if (is_primitive()) return true;
    // A name shared by two pins is the first pin found for it by another index.
    for (uint16_t i = 0; i < pin_count_; ++i) {
        const char* name = pins()[i].get_name();
        if (name != nullptr && *name != '\0' && find_pin(name, 0) != i) return false;
    }
    return true;
}

// Deleted signals stay in the block's list, so a block whose listed signals are all dead counts as
// empty.
bool HX_BLOCK::isempty() const {
    if (lists_ == nullptr) return true;
    if (!lists_->children.empty()) return false;
    return std::all_of(lists_->signals.begin(), lists_->signals.end(), [this](uint32_t s) {
        return HX_DESIGN::live_signal(design_, s) == nullptr;
    });
}

// The list holds positions, and block_of_position turns each into a block through the design.
UT_BLIST_ITER<HX_BLOCK>* HX_BLOCK::create_child_iter() const {
    return new UT_BLIST_ITER<HX_BLOCK>(lists_ ? lists_->children : kNoChildren,
                                       &HX_DESIGN::block_of_position, design_);
}

// Ids pass through live_signal, which gives null for signals that were deleted.
UT_BLISTS_ITER<HX_SIGNAL>* HX_BLOCK::create_signal_iter() const {
    return new UT_BLISTS_ITER<HX_SIGNAL>(lists_ ? lists_->signals : kNoSignals,
                                         &HX_DESIGN::live_signal, design_);
}

// Gathers the globals that reach this block: each child pin's outer signal, plus this block's own
// inner signals when own_pins is set. The set drops repeats while the list keeps first-seen order.
// The caller frees the result with delete_global_siglist.
UT_BLIST_ITER<HX_SIGNAL>* HX_BLOCK::create_global_siglist(uint8_t own_pins) const {
    std::vector<HX_SIGNAL*> list;
    std::unordered_set<const HX_SIGNAL*> seen;
    auto note = [&](HX_SIGNAL* s) {
        if (s != nullptr && s->is_global() && seen.insert(s).second) list.push_back(s);
    };
    if (lists_ != nullptr) {
        for (uint32_t position : lists_->children) {
            const HX_BLOCK* child = design_->blocks_[position];
            for (uint16_t i = 0; i < child->pin_count_; ++i)
                note(child->pins()[i].get_outer_signal());
        }
    }
    if (own_pins) {
        for (uint16_t i = 0; i < pin_count_; ++i)
            note(pins()[i].get_inner_signal());
    }
    return new UT_BLIST_ITER<HX_SIGNAL>(std::move(list));
}

void HX_BLOCK::delete_global_siglist(UT_BLIST_ITER<HX_SIGNAL>* iter) const {
    delete iter;
}

HX_MAPSIGNAL* HX_BASEPHYSBLOCK::create_map_signal(uint16_t index, const char* name) {
    // An index past the pins gives null. make_mapsignal also refuses a pin that already has a map
    // signal.
    if (index >= get_pin_count()) return nullptr;
    return get_design()->make_mapsignal(this, index, name);
}

// Logical children are recorded only by set_block_phys_parent.
UT_BLIST_ITER<HX_BLOCK>* HX_BASEPHYSBLOCK::create_log_child_iter() const {
    const auto& map = get_design()->log_children_;
    auto it = map.find(this);
    return new UT_BLIST_ITER<HX_BLOCK>(it == map.end() ? kNoBlocks : it->second);
}

// --- primitives --------------------------------------------------------------

HX_BLOCK* HX_PRIMITIVE::get_block() {
    // physical_ chooses which concrete class to cast through, for the same pointer adjustment as
    // HX_BLOCK::get_primitive.
    if (physical_) return static_cast<HX_PHYSPRIM*>(this);
    return static_cast<HX_LOGPRIM*>(this);
}

const HX_BLOCK* HX_PRIMITIVE::get_block() const {
    return const_cast<HX_PRIMITIVE*>(this)->get_block();
}

uint16_t HX_PRIMITIVE::get_pin_count() const {
    return get_block()->get_pin_count();
}

HX_PIN_PRIMITIVE* HX_PRIMITIVE::get_prim_pin(uint16_t index) const {
    return get_block()->get_pin(index);
}

// Looked up in the primitive tables from type, width, role and ordinal; nothing is stored per
// block.
uint16_t HX_PRIMITIVE::get_prim_index(int32_t role, uint16_t ordinal) const {
    return hx_prim_pin_index(type_, width_, role, ordinal);
}

bool HX_PRIMITIVE::is_param_pin(int32_t role) const {
    return hx_prim_role_repeats(type_, role);
}

bool HX_PRIMITIVE::type_has_width(int32_t type) {
    return hx_prim_takes_width(type);
}

uint32_t HX_PRIMITIVE::pin_count_for(int32_t type, uint16_t width) {
    return hx_prim_pin_count(type, width);
}

// --- signals, connections, networks, map signals ----------------------------

void HX_SIGNAL::set_name(const char* name) {
    HX_DESIGN* design = get_design();
    // A global also has to move in the design's by-name map, so its rename goes through the
    // design.
    if (is_global()) {
        design->rename_global(this, name);
    } else {
        name_ = design->intern(name);
    }
}

HX_SIGNAL::CONN_ITER* HX_SIGNAL::create_conn_iter() const {
    // The iterator holds a pointer to last_conn_, not its value, so every step sees the list's
    // current end.
    return new CONN_ITER(get_design(), &last_conn_);
}

void HX_SIGNAL::delete_conn_iter(CONN_ITER* iter) const {
    delete iter;
}

// The list is circular with last pointing to first, so the walk starts at next-of-last. With 4→7→9
// (last 9), it yields 4, 7, 9. If 12 is appended after 7 was returned, the next step reads 9
// (9≠12) and the one after yields 12 and stops. An empty list (last 0) gives null.
HX_CONN* HX_CONN_LIST_ITER::l_next() {
    const uint32_t last = *last_;
    if (done_ || last == 0) return nullptr;
    const uint32_t item = design_->conn_at(prev_ == 0 ? last : prev_)->next_;
    // Stop after the list's current last, so appends made meanwhile are seen.
    if (item == last) done_ = true;
    prev_ = item;
    return design_->conn_at(item);
}

// Named after its highest signal: a global's name as is, otherwise the block's path, "/" and the
// signal name, e.g. "top/u1" and "n3" give "top/u1/n3".
const char* HX_NETWORK::get_name() const {
    const HX_SIGNAL* top = highest_;
    if (top == nullptr || top->get_name() == nullptr) return nullptr;
    HX_DESIGN* design = top->get_design();
    if (top->is_global()) {
        design->name_buffer_ = top->get_name();
    } else {
        // Copied out first, because get_hiername writes the same name_buffer_ that is filled
        // below.
        std::string name = top->get_block()->get_hiername();
        name += '/';
        name += top->get_name();
        design->name_buffer_ = std::move(name);
    }
    return design->name_buffer_.c_str();
}

// Snapshot of the ring, starting from next-of-last (the first member) and ending at last_member_.
UT_BLIST_ITER<HX_SIGNAL>* HX_NETWORK::create_signal_iter() const {
    std::vector<HX_SIGNAL*> members;
    members.reserve(members_);
    if (last_member_ != 0) {
        const HX_DESIGN* design = highest_->get_design();
        uint32_t s = last_member_;
        do {
            s = design->signal_at(s)->next_member_;
            members.push_back(design->signal_at(s));
        } while (s != last_member_);
    }
    return new UT_BLIST_ITER<HX_SIGNAL>(std::move(members));
}

void HX_NETWORK::delete_signal_iter(UT_BLIST_ITER<HX_SIGNAL>* iter) const {
    delete iter;
}

void HX_MAPSIGNAL::set_name(const char* name) {
    name_ = block_->get_design()->intern(name);
}

HX_CONN* HX_MAPSIGNAL::create_mapconn(HX_BLOCK* block, uint16_t index) {
    HX_DESIGN* design = block_->get_design();
    // Only an owned logical block's pin in range may join a map signal.
    if (!design->owns(block) || block->is_physical() || index >= block->get_pin_count())
        return nullptr;
    HX_PIN* pin = block->get_pin(index);
    // A pin belongs to at most one map signal; a second request gives null.
    if (!design->mapsignal_of_pin_.try_emplace(pin, this).second) return nullptr;
    const uint32_t conn = design->make_conn(pin);
    design->append_conn(last_conn_, conn);
    return design->conn_at(conn);
}

HX_SIGNAL::CONN_ITER* HX_MAPSIGNAL::create_conn_iter() const {
    return new HX_SIGNAL::CONN_ITER(block_->get_design(), &last_conn_);
}

void HX_MAPSIGNAL::delete_conn_iter(HX_SIGNAL::CONN_ITER* iter) const {
    delete iter;
}

// --- the design: construction and destruction ------------------------------

HX_DESIGN::HX_DESIGN(HX_LIBRARY* library, const char* name)
    : HX_OBJECT(Kind::kDesign), library_(library), store_(std::make_unique<HX_DESIGN_STORAGE>()) {
    // store_ is built in the initializer list, so its text arena exists before the name is
    // interned.
    name_ = intern(name);
}

// Pins, signals, networks and map signals keep nothing beyond their place
// in the arena (their property lists sit in the design's table), so only
// the blocks, which own their lists of children, signals and properties,
// are walked at the end.
static_assert(std::is_trivially_destructible_v<HX_PIN> &&
              std::is_trivially_destructible_v<HX_SIGNAL> &&
              std::is_trivially_destructible_v<HX_NETWORK> &&
              std::is_trivially_destructible_v<HX_MAPSIGNAL>);

// Blocks were built in the arena by placement new, so each destructor is called by hand, chosen by
// the flags: 0 is a logical block, physical alone, primitive alone, and both a physical primitive.
// The arena is freed afterwards with store_.
HX_DESIGN::~HX_DESIGN() {
    for (HX_BLOCK* block : blocks_) {
        switch (block->get_flags()) {
            case 0:
                static_cast<HX_LOGBLOCK*>(block)->~HX_LOGBLOCK();
                break;
            case HX_BLK_PHYSICAL:
                static_cast<HX_PHYSBLOCK*>(block)->~HX_PHYSBLOCK();
                break;
            case HX_BLK_PRIMITIVE:
                static_cast<HX_LOGPRIM*>(block)->~HX_LOGPRIM();
                break;
            default:
                static_cast<HX_PHYSPRIM*>(block)->~HX_PHYSPRIM();
                break;
        }
    }
}

// Sizes only guide reservations and list_in; a design may still grow past them.
void HX_DESIGN::expect(std::size_t blocks, std::size_t signals) {
    expected_blocks_ = blocks;
    expected_signals_ = signals;
    blocks_.reserve(blocks);
    // Each signal starts a network; joins leave its place behind.
    networks_.reserve(signals);
    store_->tags.expect(signals);
}

// The supply only pays off with a second hardware thread, and hardware_concurrency may return 0.
// If building it throws std::system_error, the arena keeps allocating alone and false is returned.
// A second call returns true.
bool HX_DESIGN::supply_objects_ahead() {
    if (store_->objects_supply != nullptr) return true;
    if (std::thread::hardware_concurrency() < 2) return false;
    try {
        store_->objects_supply = std::make_unique<UT_PAGE_SUPPLY>(HX_ARENA::kLargestChunk,
                                                                  HX_DESIGN_STORAGE::kSupplyAhead);
    } catch (const std::system_error&) {
        return false;
    }
    // The arena takes whole chunks from it when their size matches the supply's chunk size.
    store_->objects.supply_from(store_->objects_supply.get());
    return true;
}

// Halts the supply but leaves it attached.
void HX_DESIGN::stop_objects_supply() {
    if (store_->objects_supply != nullptr) store_->objects_supply->stop();
}

// Detaches the supply from the arena before destroying it, so the arena never holds a pointer to a
// gone supply.
void HX_DESIGN::end_objects_supply() {
    store_->objects.supply_from(nullptr);
    store_->objects_supply.reset();
}

// A flat design keeps nearly all of its blocks and signals in its root's
// two lists, and growing those by doublings copies them and touches twice
// their memory. So a full list that holds half of those made so far takes
// room for all those still expected: at most a few lists ever do, and room
// that stays unused costs address space only; where even that is short,
// the list doubles as any other.
void HX_DESIGN::list_in(std::vector<uint32_t>& list, uint32_t item, std::size_t made,
                        std::size_t expected) {
    constexpr std::size_t kLongList = 1024;
    const std::size_t size = list.size();
    // Example: a full list of 1024 with 2000 made and 100000 expected reserves max(2048, 1024 + 1
    // + 98000) = 99025. Lists under 1024, lists holding under half of those made, and designs
    // already past the expected count skip this.
    if (size == list.capacity() && size >= kLongList && 2 * size >= made && expected > made) {
        try {
            // A failed reserve is ignored, and push_back then grows the list as usual.
            list.reserve(std::max(2 * size, size + 1 + (expected - made)));
        } catch (const std::bad_alloc&) {
        }
    }
    list.push_back(item);
}

void HX_DESIGN::set_name(const char* name) {
    name_ = intern(name);
}

const char* HX_DESIGN::intern(const char* text) {
    return text == nullptr ? nullptr : intern(text, std::strlen(text));
}

const char* HX_DESIGN::intern(const char* text, std::size_t length) {
    // Empty text gives a static "" that uses no arena memory.
    if (length == 0) return "";
    if (starts_invented_form(text, length)) invented_form_ = true;
    // Each call makes a new copy in the text arena; equal texts are not shared.
    char* copy = static_cast<char*>(store_->text->alloc(length + 1, 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Takes shared ownership of every text arena the source uses, so strings interned there stay valid
// here. The source's own arena and those it shares each appear at most once, and this design's own
// arena is never added.
void HX_DESIGN::share_text_of(const HX_DESIGN& source) {
    auto hold = [&](const std::shared_ptr<HX_ARENA>& arena) {
        auto& held = store_->shared_text;
        if (arena != store_->text && std::find(held.begin(), held.end(), arena) == held.end())
            held.push_back(arena);
    };
    hold(source.store_->text);
    for (const auto& arena : source.store_->shared_text)
        hold(arena);
    invented_form_ = invented_form_ || source.invented_form_;
}

// --- the design: blocks ------------------------------------------------------

// Makes a block of kind T under `parent`, or the root of T's kind when the
// parent is null. Null when that root exists already, or when the parent is
// a primitive below a root or belongs to another design. A root primitive
// takes children: the text makes every later block of its design one.
template <class T, class... Args>
T* HX_DESIGN::make_block(HX_BLOCK* parent, uint16_t pin_count, const HX_PRIM_PINS* layout,
                         const char* name, Args&&... args) {
    constexpr bool physical = std::is_base_of_v<HX_BASEPHYSBLOCK, T>;
    constexpr bool primitive = std::is_base_of_v<HX_PRIMITIVE, T>;
    // At most one root per kind: the physical and the logical root.
    HX_BLOCK* root = physical ? static_cast<HX_BLOCK*>(phys_root_) : log_root_;
    // With a null parent, an existing root refuses. Otherwise the parent must be owned here, and
    // it must not be a primitive unless it is the root. Positions must stay below UINT32_MAX - 1,
    // since parent_ stores position + 1.
    if (parent == nullptr ? root != nullptr
                          : !owns(parent) || (parent->is_primitive() && parent != root))
        return nullptr;
    // Positions are u32, with the parent's stored plus one.
    if (blocks_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
    // Block and pins in one allocation; sizeof(T) equals kSize by the static_assert, so the pins
    // land where make_pins puts them.
    void* memory = store_->objects.alloc(sizeof(T) + pin_count * sizeof(HX_PIN), alignof(T));
    T* block = new (memory) T(std::forward<Args>(args)...);
    block->design_ = this;
    // 0 means no parent, which is why the parent's position is stored plus one.
    block->parent_ = parent != nullptr ? parent->position_ + 1 : 0;
    block->position_ = static_cast<uint32_t>(blocks_.size());
    block->name_ = intern(name);
    block->set_own_bits((physical ? HX_BLK_PHYSICAL : 0) | (primitive ? HX_BLK_PRIMITIVE : 0));
    block->pin_count_ = pin_count;
    // Pins are set up before the block is listed.
    make_pins(block, pin_count, layout);
    blocks_.push_back(block);
    // A child is listed under its parent, while a parentless block becomes the root of its kind.
    if (parent != nullptr) {
        list_child(parent, block->position_);
    } else if constexpr (physical) {
        phys_root_ = block;
    } else {
        log_root_ = block;
    }
    return block;
}

void HX_DESIGN::make_pins(HX_BLOCK* block, uint16_t count, const HX_PRIM_PINS* layout) {
    auto* memory = reinterpret_cast<std::byte*>(block) + HX_BLOCK::kSize;
    for (uint16_t i = 0; i < count; ++i) {
        // Pins start default-built with only their index. Primitive pins also take their name id
        // and direction from the layout.
        HX_PIN* pin = new (memory + i * sizeof(HX_PIN)) HX_PIN();
        pin->index_ = i;
    }
    if (layout == nullptr) return;
    const uint32_t* names = layout->names->data();
    const uint8_t* dirs = layout->dirs->data();
    HX_PIN* pins = block->pins();
    for (uint16_t i = 0; i < count; ++i) {
        pins[i].name_ = names[i];
        pins[i].dir_ = dirs[i];
    }
}

const HX_PRIM_PINS* HX_DESIGN::prim_layout(int32_t type, uint16_t width) {
    // Types are u8 and widths u16: one word tells what was asked.
    const uint64_t asked = uint64_t{static_cast<uint32_t>(type)} << 16 | width;
    HX_DESIGN_STORAGE& store = *store_;
    // Only the single most recent layout is cached. last_prim is rewritten by the next different
    // request, so callers use the result at once.
    if (asked == store.last_prim_asked) return &store.last_prim;
    return learn_prim_layout(type, width);
}

const HX_PRIM_PINS* HX_DESIGN::learn_prim_layout(int32_t type, uint16_t width) {
    const uint64_t asked = uint64_t{static_cast<uint32_t>(type)} << 16 | width;
    // Types without a width share one entry under HX_NO_INDEX, while `asked` keeps the original
    // width so that a repeat request still hits the cache.
    if (!hx_prim_takes_width(type)) width = HX_NO_INDEX;
    // A pin count of 0 gives null, and make_prim then makes no block.
    if (hx_prim_pin_count(type, width) == 0) return nullptr;
    HX_DESIGN_STORAGE& store = *store_;
    const uint32_t key = static_cast<uint32_t>(type) << 16 | width;
    auto names = store.prim_pin_names.find(key);
    if (names == store.prim_pin_names.end()) {
        // Filled aside, so that running out of memory midway leaves no
        // partial entry behind.
        std::vector<uint32_t> made;
        std::vector<uint8_t> dirs;
        hx_prim_for_each_pin(type, width, [&](int32_t role, uint16_t ordinal, bool repeated) {
            made.push_back(pin_name_id(hx_prim_pin_name(role, repeated ? ordinal : HX_NO_INDEX)));
            dirs.push_back(static_cast<uint8_t>(hx_prim_pin_dir(type, role)));
        });
        // Directions go in first and names last. The names entry is the one checked above, so an
        // insert that throws midway lets the next call refill, and try_emplace keeps any
        // directions already stored.
        store.prim_pin_dirs.try_emplace(key, std::move(dirs));
        names = store.prim_pin_names.try_emplace(key, std::move(made)).first;
    }
    // The cached view points into the maps' entries.
    store.last_prim.names = &names->second;
    store.last_prim.dirs = &store.prim_pin_dirs.find(key)->second;
    store.last_prim.width = width;
    store.last_prim_asked = asked;
    return &store.last_prim;
}

uint32_t HX_DESIGN::pin_name_id(const char* text) {
    // Null is id 0, and find returns 0 for a name not yet known.
    if (text == nullptr) return 0;
    const std::string_view key(text);
    if (const uint32_t id = store_->pin_name_ids.find(pin_names_, key)) return id;
    // Ids are positions in pin_names_, and running out of u32 ids throws std::bad_alloc.
    if (pin_names_.size() > UINT32_MAX - 1) throw std::bad_alloc();
    const auto id = static_cast<uint32_t>(pin_names_.size());
    pin_names_.push_back(intern(text));
    store_->pin_name_ids.insert(key, id);
    return id;
}

// Pin count and width both come from the layout, which is null for an unknown type or width.
template <class T>
T* HX_DESIGN::make_prim(HX_BLOCK* parent, int32_t type, uint16_t width, const char* name) {
    const HX_PRIM_PINS* layout = prim_layout(type, width);
    if (layout == nullptr) return nullptr;
    const auto count = static_cast<uint16_t>(layout->names->size());
    return make_block<T>(parent, count, layout, name, static_cast<uint8_t>(type), layout->width);
}

HX_LOGBLOCK* HX_DESIGN::create_logblock(HX_BASELOGBLOCK* parent, uint16_t width, const char* name) {
    // For a non-primitive block the width is its pin count, and its pins start unnamed.
    return make_block<HX_LOGBLOCK>(parent, width, nullptr, name);
}

HX_PHYSBLOCK* HX_DESIGN::create_physblock(HX_BASEPHYSBLOCK* parent, uint16_t width,
                                          const char* name) {
    return make_block<HX_PHYSBLOCK>(parent, width, nullptr, name);
}

HX_LOGPRIM* HX_DESIGN::create_logprim(HX_BASELOGBLOCK* parent, int32_t type, uint16_t width,
                                      const char* name) {
    return make_prim<HX_LOGPRIM>(parent, type, width, name);
}

HX_PHYSPRIM* HX_DESIGN::create_physprim(HX_BASEPHYSBLOCK* parent, int32_t type, uint16_t width,
                                        const char* name) {
    return make_prim<HX_PHYSPRIM>(parent, type, width, name);
}

UT_BLIST_ITER<HX_BLOCK>* HX_DESIGN::create_block_iter() const {
    return new UT_BLIST_ITER<HX_BLOCK>(blocks_);
}

UT_BLISTS_ITER<HX_NETWORK>* HX_DESIGN::create_network_iter() const {
    return new UT_BLISTS_ITER<HX_NETWORK>(networks_, &HX_DESIGN::network_of_id, this);
}

UT_BLIST_ITER<HX_MAPSIGNAL>* HX_DESIGN::create_mapsignal_iter() const {
    return new UT_BLIST_ITER<HX_MAPSIGNAL>(mapsignals_);
}

UT_BLIST_ITER<HX_SIGNAL>* HX_DESIGN::create_global_iter() const {
    return new UT_BLIST_ITER<HX_SIGNAL>(globals_);
}

// --- the design: signals and networks ---------------------------------------

HX_SIGNAL* HX_DESIGN::make_signal(const char* name) {
    // signals_ takes new chunks from the object arena through the lambda. The id is
    // signals_.total() right after the add.
    auto* signal = new (signals_.add([this](std::size_t bytes) {
        return store_->objects.alloc(bytes, alignof(HX_SIGNAL));
    })) HX_SIGNAL();
    signal->index_ = signals_.total();
    signal->name_ = intern(name);
    return signal;
}

// A signal is made only for a block this design owns. It starts alone in a new network with a
// fresh tag.
HX_SIGNAL* HX_DESIGN::create_signal(HX_BLOCK* block, const char* name) {
    if (!owns(block)) return nullptr;
    HX_SIGNAL* signal = make_signal(name);
    // owner_ holds the block's address, whereas a global stores the design's address with the low
    // bit set.
    signal->owner_ = reinterpret_cast<uintptr_t>(block);
    list_signal(block, signal->index_);
    make_network(signal, next_tag());
    return signal;
}

HX_SIGNAL* HX_DESIGN::create_global_signal(const char* name) {
    // A null name, or one that another global holds, gives null.
    if (name == nullptr || global_by_name_.contains(name)) return nullptr;
    HX_SIGNAL* signal = make_signal(name);
    signal->owner_ = reinterpret_cast<uintptr_t>(this) | 1;
    globals_.push_back(signal);
    global_by_name_.emplace(signal->name_, signal);
    make_network(signal, next_tag());
    return signal;
}

HX_SIGNAL* HX_DESIGN::find_global_signal(const char* name) const {
    if (name == nullptr) return nullptr;
    auto it = global_by_name_.find(name);
    return it == global_by_name_.end() ? nullptr : it->second;
}

void HX_DESIGN::rename_global(HX_SIGNAL* signal, const char* name) {
    // The entry is removed only if it maps to this signal, since a rename may have left it
    // unindexed behind another global of the same name.
    auto it = signal->name_ ? global_by_name_.find(signal->name_) : global_by_name_.end();
    if (it != global_by_name_.end() && it->second == signal) global_by_name_.erase(it);
    signal->name_ = intern(name);
    // try_emplace leaves an existing holder of the name in place, and a null name leaves this
    // signal unindexed.
    if (signal->name_ != nullptr) global_by_name_.try_emplace(signal->name_, signal);
}

// Example: with last_tag_ 41 and max tag 41, 42 is returned at once. If a file brought in tag 100,
// 42 is probed upward until a free tag is found. 0 is never returned.
uint32_t HX_DESIGN::next_tag() {
    ++last_tag_;
    // Tags are handed out in rising order, so a free one is found without a
    // lookup until the numbers wrap or a file brought in larger tags.
    if (last_tag_ != 0 && last_tag_ > store_->tags.max_tag()) return last_tag_;
    while (last_tag_ == 0 || store_->tags.find(last_tag_) != 0)
        ++last_tag_;
    return last_tag_;
}

// Takes the design as void so that iterators can call it through a plain function pointer.
HX_SIGNAL* HX_DESIGN::live_signal(const void* design, uint32_t index) {
    HX_SIGNAL* signal = static_cast<const HX_DESIGN*>(design)->signal_at(index);
    return signal->is_dead() ? nullptr : signal;
}

HX_BLOCK* HX_DESIGN::block_of_position(const void* design, uint32_t position) {
    return static_cast<const HX_DESIGN*>(design)->blocks_[position];
}

HX_NETWORK* HX_DESIGN::network_of_id(const void* design, uint32_t id) {
    return static_cast<const HX_DESIGN*>(design)->net_at(id);
}

HX_NETWORK* HX_DESIGN::make_network(HX_SIGNAL* first, uint32_t tag) {
    // Freed network slots form a list: spare_networks holds the first id, and each freed object's
    // first bytes hold the next id, as written by drop_network.
    uint32_t id = store_->spare_networks;
    void* memory = nullptr;
    if (id != 0) {
        memory = net_at(id);
        std::memcpy(&store_->spare_networks, memory, sizeof id);
    } else {
        memory = nets_.add([this](std::size_t bytes) {
            return store_->objects.alloc(bytes, alignof(HX_NETWORK));
        });
        id = nets_.total();
    }
    // A new network has a ring of one, with the signal's next being itself. slot_ is its place in
    // networks_, and the tag maps to its id.
    auto* net = new (memory) HX_NETWORK();
    net->tag_ = tag;
    net->highest_ = first;
    net->last_member_ = first->index_;
    net->members_ = 1;
    first->next_member_ = first->index_;
    first->network_ = id;
    net->slot_ = static_cast<uint32_t>(networks_.size());
    networks_.push_back(id);
    ++network_count_;
    store_->tags.insert(tag, id);
    return net;
}

HX_NETWORK* HX_DESIGN::find_net_tag(uint32_t tag) const {
    return net_at(store_->tags.find(tag));
}

// Dropped tags are never handed out again (new tags rise past them), so a
// chain of joins ends at a live network or at a tag nothing took over.
HX_NETWORK* HX_DESIGN::follow_net_tag(uint32_t tag) const {
    // A live network holding the tag is returned directly. Otherwise joined_tags is indexed lazily
    // from joined_indexed on, mapping each dropped tag to the one kept.
    HX_DESIGN_STORAGE& store = *store_;
    if (HX_NETWORK* net = net_at(store.tags.find(tag))) return net;
    if (store.joined_tags.empty()) return nullptr;
    for (; store.joined_indexed < store.joined_tags.size(); ++store.joined_indexed) {
        const auto& [gone, kept] = store.joined_tags[store.joined_indexed];
        store.joined_index[gone] = kept;
    }
    // Example: A joined into B, then B into C. A and B are not live, A leads to B, B leads to C,
    // and C's network is returned. The walk is bounded by the number of joins.
    for (std::size_t step = 0; step < store.joined_tags.size(); ++step) {
        auto next = store.joined_index.find(tag);
        if (next == store.joined_index.end()) return nullptr;
        tag = next->second;
        if (HX_NETWORK* net = net_at(store.tags.find(tag))) return net;
    }
    return nullptr;
}

HX_NETWORK* hx_find_net_tag(const HX_DESIGN* design, uint32_t tag) {
    return design ? design->find_net_tag(tag) : nullptr;
}

void HX_DESIGN::join_networks(HX_NETWORK* a, HX_NETWORK* b) {
    if (a == b) return;
    // The network holding the higher signal survives, with its tag and its
    // properties; ties go to `a`, the caller's outer side.
    HX_NETWORK* keep = a;
    HX_NETWORK* gone = b;
    // b wins only when strictly higher, so ties keep a.
    if (signal_rank(b->highest_) < signal_rank(a->highest_)) std::swap(keep, gone);
    // Walk the smaller ring: the larger one's object takes on the survivor's
    // identity, so that joining nets one by one stays linear.
    if (gone->members_ > keep->members_) {
        exchange_identity(keep, gone);
        std::swap(keep, gone);
    }
    // Member signals name their network by id, so each of gone's members takes keep's id.
    const uint32_t keep_id = net_id(keep);
    HX_SIGNAL* member = signal_at(gone->last_member_);
    do {
        member = signal_at(member->next_member_);
        member->network_ = keep_id;
    } while (member->index_ != gone->last_member_);
    // After the splice the ring runs through keep's members, then gone's, so gone's last becomes
    // the last of all.
    splice_rings(signal_at(keep->last_member_)->next_member_,
                 signal_at(gone->last_member_)->next_member_);
    keep->last_member_ = gone->last_member_;
    keep->members_ += gone->members_;
    keep->copy_properties(gone->get_props(), 0);
    // Recorded so that follow_net_tag can still lead from the dropped tag to the kept one.
    store_->joined_tags.emplace_back(gone->tag_, keep->tag_);
    drop_network(gone);
}

void HX_DESIGN::exchange_identity(HX_NETWORK* x, HX_NETWORK* y) {
    // Ids stay with the objects, because members refer to them, while tag, slot, highest signal
    // and properties swap. The tag map and networks_ are then rewritten to match.
    const uint32_t x_id = net_id(x);
    const uint32_t y_id = net_id(y);
    store_->tags.erase(x->tag_);
    store_->tags.erase(y->tag_);
    std::swap(x->tag_, y->tag_);
    std::swap(x->slot_, y->slot_);
    std::swap(x->highest_, y->highest_);
    HX_OBJECT::exchange_props(*x, *y);
    networks_[x->slot_] = x_id;
    networks_[y->slot_] = y_id;
    store_->tags.insert(x->tag_, x_id);
    store_->tags.insert(y->tag_, y_id);
}

void HX_DESIGN::drop_network(HX_NETWORK* net) {
    // networks_ keeps a 0 in the slot instead of shifting later entries, whose slot_ would go
    // stale.
    const uint32_t id = net_id(net);
    store_->tags.erase(net->tag_);
    networks_[net->slot_] = 0;
    --network_count_;
    net->drop_props();
    // The destructor runs before the free-list link overwrites the object's first bytes.
    net->~HX_NETWORK();
    // Joins drop a network for each pin that links two sides; the next new
    // network takes its place (and id) in the chunks.
    std::memcpy(static_cast<void*>(net), &store_->spare_networks, sizeof id);
    store_->spare_networks = id;
}

// Two circular lists become one: each last element's link ("next of last",
// the first) is swapped, so `a`'s ring continues into `b`'s and ends where
// `b`'s ended.
void HX_DESIGN::splice_rings(uint32_t& a_last_next, uint32_t& b_last_next) {
    // Example: ring 1→2→1 (last 2) and ring 5→6→5 (last 6). Swapping 2.next and 6.next gives
    // 1→2→5→6→1.
    std::swap(a_last_next, b_last_next);
}

void HX_DESIGN::unlink_member(HX_SIGNAL* signal) {
    HX_NETWORK* net = net_at(signal->network_);
    HX_SIGNAL* prev = signal;
    // The ring is singly linked, so the predecessor is found by walking it.
    while (prev->next_member_ != signal->index_)
        prev = signal_at(prev->next_member_);
    // The only member leaving drops the network.
    if (prev == signal) {
        drop_network(net);
    } else {
        prev->next_member_ = signal->next_member_;
        if (net->last_member_ == signal->index_) net->last_member_ = prev->index_;
        --net->members_;
        // A new highest signal is chosen by scanning all remaining members. The scan starts at the
        // last member and replaces it only on a strictly lower rank.
        if (net->highest_ == signal) {
            HX_SIGNAL* last = signal_at(net->last_member_);
            HX_SIGNAL* best = last;
            for (HX_SIGNAL* s = signal_at(last->next_member_); s != last;
                 s = signal_at(s->next_member_)) {
                if (signal_rank(s) < signal_rank(best)) best = s;
            }
            net->highest_ = best;
        }
    }
    // The signal is then in no network, so the caller must give it one or delete it.
    signal->network_ = 0;
    signal->next_member_ = 0;
}

void HX_DESIGN::append_conn(uint32_t& last, uint32_t conn) {
    HX_CONN* made = conn_at(conn);
    // The new conn becomes the last. Its next is the old first, or itself in an empty list.
    if (last == 0) {
        made->next_ = conn;
    } else {
        HX_CONN* tail = conn_at(last);
        made->next_ = tail->next_;
        tail->next_ = conn;
    }
    last = conn;
}

// The id is conns_.total() right after the add.
uint32_t HX_DESIGN::make_conn(HX_PIN* pin) {
    add_conn(pin);
    return conns_.total();
}

HX_CONN* HX_DESIGN::add_conn(HX_PIN* pin) {
    auto* conn = new (conns_.add([this](std::size_t bytes) {
        return store_->objects.alloc(bytes, alignof(HX_CONN));
    })) HX_CONN();
    conn->set_pin(pin);
    return conn;
}

HX_CONN* HX_DESIGN::create_conn(HX_SIGNAL* signal, HX_BLOCK* block, uint16_t index) {
    if (signal == nullptr || !owns(block) || index >= block->pin_count_ ||
        signal->get_design() != this)
        return nullptr;
    HX_PIN* pin = &block->pins()[index];
    uint32_t* side = nullptr;
    // A signal of the pin's own block goes on the inner side, while a global or a signal of the
    // parent goes on the outer side. Any other signal, or a side already set, gives null.
    if (signal->get_block() == block) {
        side = &pin->inner_;
    } else if (signal->is_global() || signal->get_block() == block->get_parent()) {
        side = &pin->outer_;
    }
    if (side == nullptr || *side != 0) return nullptr;
    *side = signal->index_;
    const uint32_t conn = make_conn(pin);
    append_conn(signal->last_conn_, conn);
    // Once both sides are set, the outer network is passed first, so it wins ties in
    // join_networks.
    if (pin->inner_ != 0 && pin->outer_ != 0)
        join_networks(net_at(signal_at(pin->outer_)->network_),
                      net_at(signal_at(pin->inner_)->network_));
    return conn_at(conn);
}

bool HX_DESIGN::merge_signals(HX_SIGNAL* global, HX_SIGNAL*& signal, uint8_t keep_signal,
                              uint8_t drop_props) {
    if (global == nullptr || signal == nullptr || global == signal || !global->is_global() ||
        global->get_design() != this || signal->get_design() != this)
        return false;
    HX_SIGNAL* old = signal;
    // Each pin side that held the old signal's index is rewritten to the global's. The old conn
    // ring is then spliced after the global's, or simply becomes the global's ring if it had none.
    if (old->last_conn_ != 0) {
        uint32_t c = old->last_conn_;
        do {
            c = conn_at(c)->next_;
            HX_PIN* pin = conn_at(c)->get_pin();
            (pin->inner_ == old->index_ ? pin->inner_ : pin->outer_) = global->index_;
        } while (c != old->last_conn_);
        if (global->last_conn_ != 0)
            splice_rings(conn_at(global->last_conn_)->next_, conn_at(old->last_conn_)->next_);
        global->last_conn_ = old->last_conn_;
        old->last_conn_ = 0;
    }
    // The old signal leaves its network, and what is left joins the global's network.
    leave_network_for(old, net_at(global->network_));
    if (!drop_props) global->copy_properties(old->get_props(), 0);
    // A kept signal needs a fresh network because unlink_member left it in none. The caller's
    // pointer is then turned to the global.
    if (keep_signal) {
        make_network(old, next_tag());
    } else {
        delete_signal(old);
    }
    signal = global;
    return true;
}

// Takes `signal` out of its network and joins what is left of that network
// to `net`. The signal leaves its own network before the join, so that the
// walk to its place in the member ring covers only that network, not the
// one it joins (a global net may gather thousands of merged signals).
void HX_DESIGN::leave_network_for(HX_SIGNAL* signal, HX_NETWORK* net) {
    HX_NETWORK* own = net_at(signal->network_);
    // If the signal already shares the network, for example after a join through pins, it only
    // leaves it. A lone member's properties are copied before its network is dropped. Otherwise
    // the rest of its network is joined with `net` as the tie winner.
    if (own == net) {
        unlink_member(signal);
    } else if (own->members_ == 1) {
        net->copy_properties(own->get_props(), 0);
        unlink_member(signal);  // drops `own`
    } else {
        unlink_member(signal);
        join_networks(net, own);
    }
}

void HX_DESIGN::delete_signal(HX_SIGNAL* signal) {
    // A signal left networkless by merge_signals skips unlinking.
    if (signal->network_ != 0) unlink_member(signal);
    if (signal->is_global()) {
        // Renaming to null removes the global from the by-name map; its entry in the globals list
        // is then erased.
        rename_global(signal, nullptr);
        globals_.erase(std::find(globals_.begin(), globals_.end(), signal));
    }
    // A block's list keeps the id, which now names a dead signal.
    const uint32_t index = signal->index_;
    signal->drop_props();
    signal->~HX_SIGNAL();
    // A default object is rebuilt at the same index, so ids held elsewhere resolve to a dead
    // signal rather than to freed memory.
    new (signal) HX_SIGNAL();
    signal->index_ = index;
}

// --- the design: mapping -----------------------------------------------------

HX_MAPSIGNAL* HX_DESIGN::make_mapsignal(HX_BASEPHYSBLOCK* block, uint16_t index, const char* name) {
    HX_PIN* pin = block->get_pin(index);
    // One map signal per pin; it is built in the arena and starts with a single conn for that pin.
    if (mapsignal_of_pin_.contains(pin)) return nullptr;
    auto* m =
        new (store_->objects.alloc(sizeof(HX_MAPSIGNAL), alignof(HX_MAPSIGNAL))) HX_MAPSIGNAL();
    m->block_ = block;
    m->pin_ = index;
    m->name_ = intern(name);
    mapsignal_of_pin_.emplace(pin, m);
    append_conn(m->last_conn_, make_conn(pin));
    mapsignals_.push_back(m);
    return m;
}

bool HX_DESIGN::set_block_phys_parent(HX_BLOCK* log, HX_BASEPHYSBLOCK* phys) {
    if (!owns(log) || !owns(phys) || log->is_physical() || !phys->is_physical()) return false;
    // A logical block gets at most one physical parent, so log_children_ never lists it twice.
    if (!phys_parent_.try_emplace(log, phys).second) return false;
    log_children_[phys].push_back(log);
    return true;
}
