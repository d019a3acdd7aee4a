// Instances of other designs and grafting their contents.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"

namespace {

// Two null texts count as equal, while a null and a non-null text never do; pins_match relies on
// this to compare pin names that may be absent.
bool same_text(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

/// Source objects to their copies: open addressing over pointer keys
/// (linear probing, at most half full, nothing removed). A graft maps every
/// block and signal it copies, so this is leaner and quicker than a map
/// with a node per entry.
template <class Key, class Value>
class COPY_MAP {
  public:
    // Rounds up to the first power of two, starting at 16, that is at least twice `count`, so
    // `count` entries keep the table at most half full. Example: count 10 gives 16, then 32, since
    // 16 < 20. The table only ever grows here.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        if (capacity > slots_.size()) rehash(capacity);
    }
    // Grows the table by doubling (16 when it is empty) before the insert would make it more than
    // half full. A key that is already present keeps its first value: the later one is dropped.
    void emplace(const Key* key, Value* value) {
        if (2 * (used_ + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
        Slot& slot = slots_[locate(key)];
        if (slot.key == nullptr) {
            slot = {key, value};
            ++used_;
        }
    }
    /// The copy of `key`, or null.
    Value* find(const Key* key) const {
        // An empty table has no slots to probe. An unused slot holds a null value, so a key that
        // is absent reads as null.
        return slots_.empty() ? nullptr : slots_[locate(key)].value;
    }
    // Depends on every stored value being non-null, since a null value cannot be told apart from a
    // missing key.
    bool contains(const Key* key) const { return find(key) != nullptr; }

  private:
    // An empty slot has a null key, so null can never be used as a key.
    struct Slot {
        const Key* key = nullptr;
        Value* value = nullptr;
    };
    // The mask only works because the size is always a power of two (see reserve and emplace).
    // Multiplying and shifting mixes the high pointer bits into the index. The probe always ends,
    // because the table is never full.
    std::size_t locate(const Key* key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = (reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull >> 32) & mask;
        while (slots_[i].key != nullptr && slots_[i].key != key)
            i = (i + 1) & mask;
        return i;
    }
    // Swaps in a fresh table of `capacity` slots and reinserts every used slot. used_ stays the
    // same, since no entries are lost.
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.key != nullptr) slots_[locate(slot.key)] = slot;
        }
    }

    // Empty until the first reserve or emplace.
    std::vector<Slot> slots_;
    // The number of keys stored, used to keep the load at or below one half.
    std::size_t used_ = 0;
};

}  // namespace

/// One graft: copies the contents below a source root into an instance,
/// keeping maps from source objects to their copies.
class HX_GRAFT {
  public:
    // copy_props decides, for the whole graft, whether properties of blocks, pins, signals,
    // networks and map signals are copied along with them.
    HX_GRAFT(HX_DESIGN& target, const HX_DESIGN& source, bool copy_props)
        : target_(target), source_(source), copy_props_(copy_props) {}

    // The source root must already be mapped to `instance` and have the same pin count; graft_into
    // checks this before calling.
    void run(const HX_BLOCK* source_root, HX_BLOCK* instance, bool copy_maps,
             DARRAY_NAME* globals_out);
    /// Gives the pins of `to` the names of those of `from` without the
    /// checks of HX_PIN::set_name: `to` is new and has no pin name index yet.
    static void copy_pin_names(const HX_BLOCK* from, HX_BLOCK* to) {
        // Each pin's name is looked up in the design of `to`, because pin name ids belong to a
        // single design.
        HX_DESIGN* design = to->get_design();
        for (uint16_t i = 0; i < from->get_pin_count(); ++i)
            to->get_pin(i)->name_ = design->pin_name_id(from->get_pin(i)->get_name());
    }

  private:
    void copy_children(const HX_BLOCK* from, HX_BLOCK* to);
    HX_BLOCK* copy_block(const HX_BLOCK* from, HX_BLOCK* parent);
    void copy_signals(const HX_BLOCK* from, HX_BLOCK* to);
    HX_SIGNAL* target_global(HX_SIGNAL* global, DARRAY_NAME* globals_out);
    void copy_connections(const HX_BLOCK* source_root, DARRAY_NAME* globals_out);
    void connect_signal(HX_SIGNAL* from, HX_SIGNAL* to, const HX_BLOCK* source_root);
    void copy_network_props();
    bool source_has_network_props() const;
    void copy_maps();
    static void copy_pin_state(const HX_PIN& from, HX_PIN& to);
    // The flag 0 is passed to copy_properties unchanged.
    void copy_props(const HX_OBJECT& from, HX_OBJECT& to) const {
        if (copy_props_) to.copy_properties(from.get_props(), 0);
    }

    // target_ is the design that receives the copies; source_ is only read from.
    HX_DESIGN& target_;
    const HX_DESIGN& source_;
    bool copy_props_;
    // Filled by run and copy_block with every block copied, the source root included, before any
    // signal or connection is handled.
    COPY_MAP<HX_BLOCK, HX_BLOCK> blocks_;
    // Holds the signals of copied blocks, plus any global that target_global brings across.
    COPY_MAP<HX_SIGNAL, HX_SIGNAL> signals_;
};

void HX_GRAFT::run(const HX_BLOCK* source_root, HX_BLOCK* instance, bool copy_maps,
                   DARRAY_NAME* globals_out) {
    // Runs before any copy, since copy_block copies each block's name_ value unchanged rather than
    // looking it up in the target.
    target_.share_text_of(source_);
    // Sized for every block of the source so that copying never rehashes, even though only the
    // blocks below the root get copied.
    blocks_.reserve(source_.block_count());
    // Mapping the root to the instance lets its children find their parent copy, and lets
    // connections on the root map onto the instance.
    blocks_.emplace(source_root, instance);
    copy_children(source_root, instance);
    // Signals in source block order, so the copy's order is the source's.
    auto* iter = source_.create_block_iter();
    while (HX_BLOCK* block = iter->l_next()) {
        // Blocks that were not copied, outside the root or failed in copy_block, have no entry in
        // blocks_ and get no signals.
        if (HX_BLOCK* copy = blocks_.find(block)) copy_signals(block, copy);
    }
    source_.delete_block_iter(iter);
    // The order matters. Connections need both maps filled. Network properties come next, so that
    // globals mapped by target_global are known. Maps come last and need every block copy.
    copy_connections(source_root, globals_out);
    copy_network_props();
    if (copy_maps) this->copy_maps();
}

// Copies depth first, each block before the blocks below it, as the source
// was made. The walk keeps its own stack: a hierarchy may be far deeper
// than the call stack would allow.
void HX_GRAFT::copy_children(const HX_BLOCK* from, HX_BLOCK* to) {
    // Each level owns the iterator over one source block's children, along with the copy those
    // children are attached to.
    struct Level {
        HX_BLOCK* copy;
        std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>> children;
    };
    std::vector<Level> stack;
    stack.push_back({to, std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>>(from->create_child_iter())});
    while (!stack.empty()) {
        const HX_BLOCK* child = stack.back().children->l_next();
        if (child == nullptr) {
            stack.pop_back();
            continue;
        }
        // When copy_block fails, it returns null and the child's whole subtree is skipped.
        HX_BLOCK* copy = copy_block(child, stack.back().copy);
        // Leaves get no stack level, which saves making an iterator that would yield nothing.
        if (copy != nullptr && child->child_count() != 0)
            stack.push_back(
                {copy, std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>>(child->create_child_iter())});
    }
}

// Pin names are held once per text in each design, so the copy looks its
// name up in the target.
void HX_GRAFT::copy_pin_state(const HX_PIN& from, HX_PIN& to) {
    // The direction and the two inversion flags are copied as they stand.
    to.name_ = to.get_block()->get_design()->pin_name_id(from.get_name());
    to.dir_ = from.dir_;
    to.set_mapinv(from.get_mapinv());
    to.set_inverted(from.get_inverted());
}

HX_BLOCK* HX_GRAFT::copy_block(const HX_BLOCK* from, HX_BLOCK* parent) {
    HX_BLOCK* copy = nullptr;
    const HX_PRIMITIVE* prim = from->get_primitive();
    // The kind of copy follows the source block. The cast of `parent` assumes it has the same
    // kind, which holds because the root instance is checked against a source root of its own
    // kind.
    if (from->is_physical()) {
        auto* phys_parent = static_cast<HX_BASEPHYSBLOCK*>(parent);
        // A primitive is recreated from its type and width. Any other block is recreated with the
        // source's pin count. Names are left null here and set from name_ afterwards.
        copy = prim ? static_cast<HX_BLOCK*>(target_.create_physprim(phys_parent, prim->get_type(),
                                                                     prim->get_width(), nullptr))
                    : target_.create_physblock(phys_parent, from->get_pin_count(), nullptr);
    } else {
        auto* log_parent = static_cast<HX_BASELOGBLOCK*>(parent);
        copy = prim ? static_cast<HX_BLOCK*>(target_.create_logprim(log_parent, prim->get_type(),
                                                                    prim->get_width(), nullptr))
                    : target_.create_logblock(log_parent, from->get_pin_count(), nullptr);
    }
    if (copy == nullptr) return nullptr;
    copy->name_ = from->name_;
    copy->set_user(from->get_user());
    copy_props(*from, *copy);
    for (uint16_t i = 0; i < from->get_pin_count(); ++i) {
        copy_pin_state(*from->get_pin(i), *copy->get_pin(i));
        copy_props(*from->get_pin(i), *copy->get_pin(i));
    }
    // A block goes into the map only after it was made, so lookups never find a failed copy.
    blocks_.emplace(from, copy);
    return copy;
}

void HX_GRAFT::copy_signals(const HX_BLOCK* from, HX_BLOCK* to) {
    auto* iter = from->create_signal_iter();
    while (HX_SIGNAL* signal = iter->l_next()) {
        // The copy goes into the mapped block and keeps the source signal's name.
        HX_SIGNAL* copy = target_.create_signal(to, signal->get_name());
        copy_props(*signal, *copy);
        signals_.emplace(signal, copy);
    }
    from->delete_signal_iter(iter);
}

HX_SIGNAL* HX_GRAFT::target_global(HX_SIGNAL* global, DARRAY_NAME* globals_out) {
    // Each global is copied at most once per graft.
    if (HX_SIGNAL* found = signals_.find(global)) return found;
    // A global of the same name already in the target is reused rather than duplicated; it still
    // gets the source's properties and is still reported in globals_out.
    HX_SIGNAL* copy = target_.find_global_signal(global->get_name());
    if (copy == nullptr) copy = target_.create_global_signal(global->get_name());
    if (copy == nullptr) return nullptr;
    copy_props(*global, *copy);
    if (globals_out != nullptr) globals_out->add(global->get_name());
    signals_.emplace(global, copy);
    return copy;
}

void HX_GRAFT::copy_connections(const HX_BLOCK* source_root, DARRAY_NAME* globals_out) {
    // Block signals in block creation order, then globals; each copy makes
    // its connections in the source's order.
    std::vector<HX_SIGNAL*> ordered;
    auto* blocks = source_.create_block_iter();
    while (HX_BLOCK* block = blocks->l_next()) {
        // Only blocks that were copied contribute signals, and the source root is one of them.
        if (!blocks_.contains(block)) continue;
        auto* signals = block->create_signal_iter();
        while (HX_SIGNAL* s = signals->l_next())
            ordered.push_back(s);
        block->delete_signal_iter(signals);
    }
    source_.delete_block_iter(blocks);
    auto* globals = source_.create_global_iter();
    while (HX_SIGNAL* global = globals->l_next())
        ordered.push_back(global);
    source_.delete_global_iter(globals);
    for (HX_SIGNAL* s : ordered) {
        HX_SIGNAL* copy = s->is_global() ? nullptr : signals_.find(s);
        if (s->is_global()) {
            bool used = false;
            auto* conns = s->create_conn_iter();
            while (HX_CONN* c = conns->l_next()) {
                // A global is only brought across if some copied block other than the root uses
                // it. A global touching only the root's outer side stays out.
                used = used || (c->get_block() != source_root && blocks_.contains(c->get_block()));
            }
            s->delete_conn_iter(conns);
            if (!used) continue;
            copy = target_global(s, globals_out);
            if (copy == nullptr) continue;
        }
        connect_signal(s, copy, source_root);
    }
}

void HX_GRAFT::connect_signal(HX_SIGNAL* from, HX_SIGNAL* to, const HX_BLOCK* source_root) {
    auto* conns = from->create_conn_iter();
    while (HX_CONN* c = conns->l_next()) {
        const HX_BLOCK* block = c->get_block();
        HX_BLOCK* mapped = blocks_.find(block);
        if (mapped == nullptr) continue;
        // On the source root only the inner side belongs to the contents.
        if (block == source_root && c->get_pin()->get_inner_signal() != from) continue;
        // The connection index is kept, so the copy connects to the same pin position.
        target_.create_conn(to, mapped, c->get_index());
    }
    from->delete_conn_iter(conns);
}

bool HX_GRAFT::source_has_network_props() const {
    auto* iter = source_.create_network_iter();
    bool found = false;
    // Stops at the first network with properties.
    while (HX_NETWORK* net = iter->l_next()) {
        if (net->get_props() != nullptr) {
            found = true;
            break;
        }
    }
    source_.delete_network_iter(iter);
    return found;
}

void HX_GRAFT::copy_network_props() {
    // Without properties to copy, the walk over every member is not needed.
    if (!copy_props_ || !source_has_network_props()) return;
    std::unordered_map<uint32_t, uint32_t> tags;
    std::vector<std::pair<const HX_NETWORK*, HX_NETWORK*>> pairs;
    auto* iter = source_.create_network_iter();
    while (HX_NETWORK* net = iter->l_next()) {
        auto* members = net->create_signal_iter();
        HX_NETWORK* copy = nullptr;
        // A source network's copy is found through its first member that has a copy. Networks with
        // no copied member are skipped.
        while (HX_SIGNAL* s = members->l_next()) {
            if (HX_SIGNAL* found = signals_.find(s)) {
                copy = found->get_network();
                break;
            }
        }
        net->delete_signal_iter(members);
        if (copy == nullptr) continue;
        // emplace keeps the first mapping of each source tag.
        tags.emplace(net->get_tag(), copy->get_tag());
        pairs.emplace_back(net, copy);
    }
    source_.delete_network_iter(iter);
    for (auto& [from, to] : pairs) {
        const HX_PROPLIST* props = from->get_props();
        if (props == nullptr) continue;
        for (const HX_PROPERTY* prop : props->items()) {
            // A property the copy already has by that name is kept. If several source networks
            // share one copy, the first one's property wins.
            if (prop == nullptr || to->find_prop(prop->get_name()) != nullptr) continue;
            HX_PROPERTY* copy = to->create_prop(prop, nullptr);
            // Tag properties name networks of the source; point them at the copies.
            if (!copy->names_network_tag()) continue;
            // A tag of a network joined away in the source stands for the survivor.
            const HX_NETWORK* named =
                source_.follow_net_tag(static_cast<uint32_t>(copy->get_int()));
            // When the source tag resolves to no network, or its network has no copy, the value
            // stays as it was copied.
            if (named == nullptr) continue;
            auto found = tags.find(named->get_tag());
            if (found != tags.end()) copy->set_int(static_cast<int32_t>(found->second));
        }
    }
}

void HX_GRAFT::copy_maps() {
    auto* iter = source_.create_mapsignal_iter();
    while (HX_MAPSIGNAL* m = iter->l_next()) {
        // Only map signals on copied blocks are recreated. The cast assumes the map signal's block
        // is physical.
        HX_BLOCK* block = blocks_.find(m->get_block());
        if (block == nullptr) continue;
        auto* phys = static_cast<HX_BASEPHYSBLOCK*>(block);
        HX_MAPSIGNAL* copy = phys->create_map_signal(m->get_pin_index(), m->get_name());
        if (copy == nullptr) continue;
        copy_props(*m, *copy);
        auto* conns = m->create_conn_iter();
        conns->l_next();  // the physical pin itself
        while (HX_CONN* c = conns->l_next()) {
            // Connections to blocks that were not copied are dropped; the index of each kept
            // connection is preserved.
            if (HX_BLOCK* log = blocks_.find(c->get_block()))
                copy->create_mapconn(log, c->get_index());
        }
        m->delete_conn_iter(conns);
    }
    source_.delete_mapsignal_iter(iter);
    auto* blocks = source_.create_block_iter();
    while (HX_BLOCK* block = blocks->l_next()) {
        HX_BASEPHYSBLOCK* parent = block->get_phys_parent();
        HX_BLOCK* log = blocks_.find(block);
        HX_BLOCK* phys = parent ? blocks_.find(parent) : nullptr;
        // A physical parent link is only made when both the block and its physical parent were
        // copied.
        if (log != nullptr && phys != nullptr)
            target_.set_block_phys_parent(log, static_cast<HX_BASEPHYSBLOCK*>(phys));
    }
    source_.delete_block_iter(blocks);
}

// --- HX_DESIGN entry points ----------------------------------------------------

namespace {

template <class Block>
bool pins_match(const HX_BLOCK* instance, const Block* root) {
    // A matching pin count and pin-by-pin names are required. Directions are not compared.
    if (instance->get_pin_count() != root->get_pin_count()) return false;
    for (uint16_t i = 0; i < root->get_pin_count(); ++i) {
        if (!same_text(instance->get_pin(i)->get_name(), root->get_pin(i)->get_name()))
            return false;
    }
    return true;
}

template <class Made>
Made* finish_instance(Made* made, const HX_BLOCK* root, const HX_DESIGN* other,
                      uint8_t omit_type_prop) {
    // A null from the create call is passed on.
    if (made == nullptr) return nullptr;
    HX_GRAFT::copy_pin_names(root, made);
    for (uint16_t i = 0; i < root->get_pin_count(); ++i)
        made->get_pin(i)->set_dir(root->get_pin(i)->get_dir());
    // The TYPE property holds the other design's name. The meaning of the third argument, 1, is
    // not shown here.
    if (!omit_type_prop) made->create_prop("TYPE", other->get_name(), 1);
    return made;
}

}  // namespace

HX_LOGBLOCK* HX_DESIGN::instantiate(HX_BASELOGBLOCK* root, HX_DESIGN* other,
                                    uint8_t omit_type_prop) {
    // The other design needs a root of the matching kind. The new block takes that root's pin
    // count and the other design's name.
    if (other == nullptr || other->log_root_ == nullptr) return nullptr;
    const HX_BLOCK* source = other->log_root_;
    return finish_instance(create_logblock(root, source->get_pin_count(), other->get_name()),
                           source, other, omit_type_prop);
}

HX_PHYSBLOCK* HX_DESIGN::instantiate(HX_BASEPHYSBLOCK* root, HX_DESIGN* other,
                                     uint8_t omit_type_prop) {
    if (other == nullptr || other->phys_root_ == nullptr) return nullptr;
    const HX_BLOCK* source = other->phys_root_;
    return finish_instance(create_physblock(root, source->get_pin_count(), other->get_name()),
                           source, other, omit_type_prop);
}

namespace {

template <class Block>
Block* graft_into(HX_DESIGN& target, Block* instance, HX_DESIGN* other, const HX_BLOCK* source,
                  uint8_t omit_props, uint8_t omit_maps, DARRAY_NAME* globals_out,
                  uint8_t check_only) {
    // A graft needs an empty instance in this design, a different source design, and pins that
    // match the source root by count and name.
    if (instance == nullptr || other == nullptr || other == &target || source == nullptr ||
        instance->get_design() != &target || !instance->isempty() || !pins_match(instance, source))
        return nullptr;
    // With check_only set, the same checks run but nothing is copied, so callers can test whether
    // a graft would succeed.
    if (check_only) return instance;
    // The omit flags are inverted into the copy switches.
    HX_GRAFT graft(target, *other, !omit_props);
    graft.run(source, instance, !omit_maps, globals_out);
    return instance;
}

}  // namespace

HX_LOGBLOCK* HX_DESIGN::graft(HX_LOGBLOCK* instance, HX_DESIGN* other, uint8_t omit_props,
                              uint8_t omit_maps, DARRAY_NAME* globals_out, uint8_t check_only) {
    // The logical overload grafts from the other design's logical root, and passes null when
    // `other` is null.
    return graft_into(*this, instance, other, other ? other->log_root_ : nullptr, omit_props,
                      omit_maps, globals_out, check_only);
}

HX_PHYSBLOCK* HX_DESIGN::graft(HX_PHYSBLOCK* instance, HX_DESIGN* other, uint8_t omit_props,
                               uint8_t omit_maps, DARRAY_NAME* globals_out, uint8_t check_only) {
    // The physical overload does the same with the physical root.
    return graft_into(*this, instance, other, other ? other->phys_root_ : nullptr, omit_props,
                      omit_maps, globals_out, check_only);
}
