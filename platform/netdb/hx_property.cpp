/*
 * Holds typed property values, the per-object lists that own them, and the ways an object reaches
 * its list. A property keeps a name and one value whose kind decides which accessors respond. A
 * list keeps owned pointers in insertion order and leaves null holes on removal. It compacts them
 * away only when no iterator is open, and adds a name index once it grows past sixteen slots. An
 * object's list lives either in a slot of the block that holds it or in its home table keyed by
 * address, and a flag bit records whether one exists.
 */
#include "hx_property.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ut_str.h"

namespace {

struct PredefinedName {
    std::string_view name;
    HX_PROP_TYPE kind;
};

// The names the database knows, with the kind of value each takes.
constexpr PredefinedName kPredefined[] = {
    {"TRANSPARENT", HX_PROP_FLAG},
    {"UNUSED", HX_PROP_FLAG},
    {"CREATE_TIMESTAMP", HX_PROP_INT},
    {"MERGEDTO", HX_PROP_INT},
    {"MERGEDFROM", HX_PROP_INT},
    {"JOINED", HX_PROP_INT},
    {"DRIVE", HX_PROP_INT},
    {"FANOUT", HX_PROP_INT},
    {"LOAD", HX_PROP_FLOAT},
    {"CAP", HX_PROP_FLOAT},
    {"MAXDELAY", HX_PROP_TIMING},
    {"MINDELAY", HX_PROP_TIMING},
    {"SETUP", HX_PROP_TIMING},
    {"HOLD", HX_PROP_TIMING},
    {"CLK2OUT", HX_PROP_TIMING},
    {"CLKREF", HX_PROP_PINREF},
    {"SETUPREF", HX_PROP_PINREF},
    {"HOLDREF", HX_PROP_PINREF},
    {"TIMESPEC", HX_PROP_TIMINGSTR},
    {"PERIOD", HX_PROP_TIMINGSTR},
};

// The three kinds whose value is text; get_text, set_text and make_text test this.
bool holds_text(HX_PROP_TYPE kind) {
    return kind == HX_PROP_STRING || kind == HX_PROP_PARAM || kind == HX_PROP_TIMINGSTR;
}

}  // namespace

// --- HX_PROPERTY -------------------------------------------------------------

HX_PROPERTY::HX_PROPERTY(const char* name, HX_PROP_TYPE kind)
    : name_(name ? name : ""), kind_(kind) {}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_flag(const char* name) {
    return std::make_unique<HX_PROPERTY>(name, HX_PROP_FLAG);
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_int(const char* name, int32_t value) {
    auto prop = std::make_unique<HX_PROPERTY>(name, HX_PROP_INT);
    prop->int_ = value;
    return prop;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_float(const char* name, double value) {
    auto prop = std::make_unique<HX_PROPERTY>(name, HX_PROP_FLOAT);
    prop->float_ = value;
    return prop;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_text(const char* name, HX_PROP_TYPE kind,
                                                    const char* text) {
    // A kind that holds no text is stored as HX_PROP_STRING, so make_text always yields a property
    // that get_text answers.
    auto prop = std::make_unique<HX_PROPERTY>(name, holds_text(kind) ? kind : HX_PROP_STRING);
    prop->text_ = text ? text : "";
    return prop;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_object(const char* name, HX_OBJECT* target) {
    auto prop = std::make_unique<HX_PROPERTY>(name, HX_PROP_OBJECT);
    prop->object_ = target;
    return prop;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_timing(const char* name,
                                                      const HX_PROP_TIMING_DATA& record) {
    auto prop = std::make_unique<HX_PROPERTY>(name, HX_PROP_TIMING);
    prop->record_.min = record.min;
    prop->record_.max = record.max;
    prop->record_.unit = record.unit;
    return prop;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::make_pinref(const char* name,
                                                      const HX_PROP_PINREF_DATA& record) {
    auto prop = std::make_unique<HX_PROPERTY>(name, HX_PROP_PINREF);
    prop->record_ = record;
    return prop;
}

bool HX_PROPERTY::get_pinref(HX_PROP_PINREF_DATA& record) const {
    if (kind_ != HX_PROP_PINREF) return false;
    record = record_;
    return true;
}

bool HX_PROPERTY::get_timing(HX_PROP_TIMING_DATA& record) const {
    if (kind_ != HX_PROP_TIMING) return false;
    record.min = record_.min;
    record.max = record_.max;
    record.unit = record_.unit;
    return true;
}

const char* HX_PROPERTY::get_text() const {
    return holds_text(kind_) ? text_.c_str() : nullptr;
}

void HX_PROPERTY::set_int(int32_t value) {
    // Other kinds ignore the call without a report; set_text behaves the same for kinds without
    // text.
    if (kind_ == HX_PROP_INT) int_ = value;
}

void HX_PROPERTY::set_text(const char* text) {
    if (holds_text(kind_)) text_ = text ? text : "";
}

bool HX_PROPERTY::get_type(const char* name, HX_PROP_TYPE& kind) {
    if (name == nullptr) return false;
    for (const PredefinedName& entry : kPredefined) {
        // string_view compares contents exactly, so "drive" is not found; on a miss kind is left
        // as it was.
        if (entry.name == name) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

std::unique_ptr<HX_PROPERTY> HX_PROPERTY::clone(const char* name) const {
    // A full copy, so the clone has the same kind and value; only the name may change.
    auto copy = std::make_unique<HX_PROPERTY>(*this);
    if (name != nullptr) copy->name_ = name;
    return copy;
}

bool HX_PROPERTY::same_value(const HX_PROPERTY& other) const {
    // Kinds must match first; after that a flag carries no value, so any two flags are equal, and
    // the default case compares the text of the text kinds.
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case HX_PROP_FLAG:
            return true;
        case HX_PROP_INT:
            return int_ == other.int_;
        case HX_PROP_FLOAT:
            // Bitwise, so that NaN equals itself after a round trip.
            return std::memcmp(&float_, &other.float_, sizeof float_) == 0;
        case HX_PROP_OBJECT:
            return object_ == other.object_;
        case HX_PROP_TIMING:
            return record_.min == other.record_.min && record_.max == other.record_.max &&
                   record_.unit == other.record_.unit;
        case HX_PROP_PINREF:
            return record_ == other.record_;
        default:
            return text_ == other.text_;
    }
}

// --- HX_PROPLIST -------------------------------------------------------------

HX_PROPLIST::~HX_PROPLIST() {
    for (HX_PROPERTY* prop : items_)
        delete prop;
}

namespace {
// Lists longer than this are indexed by name.
constexpr std::size_t kIndexedLength = 16;
}  // namespace

// Returns the position in items_, skipping holes; below the index threshold this is a linear
// strcmp scan in list order.
std::size_t HX_PROPLIST::slot_of(const char* name) const {
    if (name == nullptr) return kNoSlot;
    if (index_ != nullptr) {
        auto it = index_->find(name);
        return it == index_->end() ? kNoSlot : it->second;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] != nullptr && std::strcmp(items_[i]->get_name(), name) == 0) return i;
    }
    return kNoSlot;
}

HX_PROPERTY* HX_PROPLIST::find(const char* name) const {
    const std::size_t slot = slot_of(name);
    return slot == kNoSlot ? nullptr : items_[slot];
}

HX_PROPERTY* HX_PROPLIST::put(std::unique_ptr<HX_PROPERTY> prop) {
    const std::size_t slot = slot_of(prop->get_name());
    if (slot != kNoSlot) {
        // Index keys view the name held by the property, so the entry must go before the old
        // property is freed and be re-entered for the new one; the slot, and so the list order, is
        // kept.
        if (index_ != nullptr) index_->erase(items_[slot]->get_name());
        delete items_[slot];
        items_[slot] = prop.release();
        if (index_ != nullptr) index_->emplace(items_[slot]->get_name(), slot);
        return items_[slot];
    }
    // Compaction shifts positions, so it waits while iterators are open; with 10 slots and 6
    // holes, 12 > 10 triggers it before the append.
    if (iterators_ == 0 && holes_ * 2 > items_.size()) compact();
    items_.push_back(prop.release());
    ++live_;
    if (index_ != nullptr) {
        index_->emplace(items_.back()->get_name(), items_.size() - 1);
    } else if (items_.size() > kIndexedLength) {
        // The index is built once items_, holes included, passes 16 slots, and is then kept up to
        // date entry by entry.
        build_index();
    }
    return items_.back();
}

bool HX_PROPLIST::remove(const HX_PROPERTY* prop) {
    if (prop == nullptr) return false;
    const std::size_t slot = slot_of(prop->get_name());
    // The slot must hold this very pointer, so a property already replaced under the same name is
    // refused.
    if (slot == kNoSlot || items_[slot] != prop) return false;
    // Erased before the delete, since the key views the property's own name.
    if (index_ != nullptr) index_->erase(prop->get_name());
    delete items_[slot];
    items_[slot] = nullptr;
    --live_;
    ++holes_;
    // Compacting at most when half the list is holes keeps removal cheap.
    if (iterators_ == 0 && holes_ * 2 > items_.size()) compact();
    return true;
}

void HX_PROPLIST::compact() {
    // Removing holes shifts positions, so any index is rebuilt to match.
    std::erase(items_, nullptr);
    holes_ = 0;
    if (index_ != nullptr) build_index();
}

void HX_PROPLIST::build_index() {
    index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    index_->reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] != nullptr) index_->emplace(items_[i]->get_name(), i);
    }
}

UT_BLISTS_ITER<HX_PROPERTY>* HX_PROPLIST::create_iter() const {
    // iterators_ is counted even through a const list, and while it is above zero removals leave
    // holes in place.
    ++iterators_;
    return new UT_BLISTS_ITER<HX_PROPERTY>(items_);
}

void HX_PROPLIST::delete_iter(UT_BLISTS_ITER<HX_PROPERTY>* iter) const {
    if (iter == nullptr) return;
    delete iter;
    // The compaction held back while iterators were open happens when the last one closes.
    if (--iterators_ == 0 && holes_ * 2 > items_.size()) const_cast<HX_PROPLIST*>(this)->compact();
}

// --- HX_OBJECT ---------------------------------------------------------------

HX_PROPLIST& HX_PROP_TABLE::make(const HX_OBJECT* object) {
    // The address index maps an object to a position in lists_; a new object gets a new list at
    // the end.
    uint32_t at = index_.find(object);
    if (at == UT_ADDRESS_INDEX::kAbsent) {
        at = static_cast<uint32_t>(lists_.size());
        lists_.push_back(std::make_unique<HX_PROPLIST>());
        index_.put(object, at);
    }
    return *lists_[at];
}

void HX_PROP_TABLE::drop(const HX_OBJECT* object) {
    const uint32_t at = index_.erase(object);
    // The position stays in lists_ as an empty pointer; only the address mapping is removed.
    if (at != UT_ADDRESS_INDEX::kAbsent) lists_[at].reset();
}

void HX_PROP_TABLE::exchange(const HX_OBJECT* a, const HX_OBJECT* b) {
    // Both mappings are removed before either is re-entered, so the objects trade lists without
    // moving them; if one had no list, the other ends up without one.
    const uint32_t at_a = index_.erase(a);
    const uint32_t at_b = index_.erase(b);
    if (at_b != UT_ADDRESS_INDEX::kAbsent) index_.put(a, at_b);
    if (at_a != UT_ADDRESS_INDEX::kAbsent) index_.put(b, at_a);
}

HX_PROPLIST& HX_OBJECT::props() {
    HX_PROPLIST* list = nullptr;
    // Objects held by a block keep their list in that block's slot; the rest go through their home
    // table, keyed by address.
    if (held_by_block()) {
        std::unique_ptr<HX_PROPLIST>& slot = held_slot();
        if (slot == nullptr) slot = std::make_unique<HX_PROPLIST>();
        list = slot.get();
    } else {
        list = &home().make(this);
    }
    // The bit records that a list now exists; drop_props tests it before touching storage.
    bits_ |= kHasList;
    return *list;
}

void HX_OBJECT::drop_props() {
    if (!has_list()) return;
    if (held_by_block()) {
        held_slot().reset();
    } else {
        home().drop(this);
    }
    bits_ &= static_cast<uint8_t>(~kHasList);
}

// Networks only: both sides keep their lists in the same table.
void HX_OBJECT::exchange_props(HX_OBJECT& a, HX_OBJECT& b) {
    if (!a.has_list() && !b.has_list()) return;
    // exchange swaps the mappings in a's table, then the has-list bits follow them: if only a had
    // a list, afterwards only b does.
    a.home().exchange(&a, &b);
    const uint8_t a_bit = a.bits_ & kHasList;
    a.bits_ = static_cast<uint8_t>((a.bits_ & ~kHasList) | (b.bits_ & kHasList));
    b.bits_ = static_cast<uint8_t>((b.bits_ & ~kHasList) | a_bit);
}

HX_PROPERTY* HX_OBJECT::create_prop(const char* name, HX_PROP_TYPE kind) {
    if (name == nullptr) return nullptr;
    // Each kind starts from its empty value, and put replaces any existing property of that name.
    // A kind outside these cases gives null.
    switch (kind) {
        case HX_PROP_INT:
            return props().put(HX_PROPERTY::make_int(name, 0));
        case HX_PROP_STRING:
        case HX_PROP_PARAM:
        case HX_PROP_TIMINGSTR:
            return props().put(HX_PROPERTY::make_text(name, kind, ""));
        case HX_PROP_TIMING:
            return props().put(HX_PROPERTY::make_timing(name, {}));
        case HX_PROP_PINREF:
            return props().put(HX_PROPERTY::make_pinref(name, {}));
        case HX_PROP_FLOAT:
        case HX_PROP_OBJECT:
        case HX_PROP_FLAG:
            return props().put(std::make_unique<HX_PROPERTY>(name, kind));
    }
    return nullptr;
}

HX_PROPERTY* HX_OBJECT::create_prop(const char* name, int32_t value) {
    if (name == nullptr) return nullptr;
    return props().put(HX_PROPERTY::make_int(name, value));
}

HX_PROPERTY* HX_OBJECT::create_prop(const char* name, const char* text, uint8_t /*copy*/) {
    if (name == nullptr) return nullptr;
    return props().put(HX_PROPERTY::make_text(name, HX_PROP_STRING, text));
}

HX_PROPERTY* HX_OBJECT::create_prop(const HX_PROPERTY* prop, const char* name) {
    if (prop == nullptr) return nullptr;
    return props().put(prop->clone(name));
}

HX_PROPERTY* HX_OBJECT::create_prop(std::unique_ptr<HX_PROPERTY> prop, const char* name) {
    if (prop == nullptr) return nullptr;
    // With a new name the given property is cloned, and the original is freed when prop is
    // reassigned.
    if (name != nullptr) prop = prop->clone(name);
    return props().put(std::move(prop));
}

HX_PROPERTY* HX_OBJECT::find_prop(const char* name) const {
    const HX_PROPLIST* props = list();
    return props ? props->find(name) : nullptr;
}

bool HX_OBJECT::delete_prop(HX_PROPERTY* prop) {
    HX_PROPLIST* props = list();
    return props && props->remove(prop);
}

bool HX_OBJECT::delete_prop(const char* name, uint8_t ignore_case) {
    HX_PROPLIST* props = list();
    if (props == nullptr || name == nullptr) return false;
    // remove accepts the null that find returns for an unknown name.
    if (!ignore_case) return props->remove(props->find(name));
    // Only the first match in list order is removed, even when several names differ only in case.
    for (HX_PROPERTY* prop : props->items()) {
        if (prop != nullptr && UT_STR::EqualNoCase(prop->get_name(), name))
            return props->remove(prop);
    }
    return false;
}

void HX_OBJECT::copy_properties(const HX_PROPLIST* list, uint8_t replace) {
    // Copying a list onto itself is skipped, since put would replace each entry while the loop
    // reads it.
    if (list == nullptr || list == this->list()) return;
    for (const HX_PROPERTY* prop : list->items()) {
        if (prop == nullptr) continue;
        if (!replace && find_prop(prop->get_name()) != nullptr) continue;
        props().put(prop->clone());
    }
}

UT_BLISTS_ITER<HX_PROPERTY>* HX_OBJECT::create_prop_iter() const {
    const HX_PROPLIST* props = list();
    // An empty or missing list gives null and counts no iterator; a non-null iterator must go back
    // through delete_prop_iter so held-back compaction can run.
    return props && props->count() > 0 ? props->create_iter() : nullptr;
}

void HX_OBJECT::delete_prop_iter(UT_BLISTS_ITER<HX_PROPERTY>* iter) const {
    const HX_PROPLIST* props = list();
    if (iter != nullptr && props != nullptr) props->delete_iter(iter);
}

bool HX_PROPERTY::names_network_tag() const {
    const char* name = get_name();
    // Tests the three predefined names that the table gives an INT kind, and checks the kind too.
    return kind_ == HX_PROP_INT &&
           (std::strcmp(name, "MERGEDTO") == 0 || std::strcmp(name, "MERGEDFROM") == 0 ||
            std::strcmp(name, "JOINED") == 0);
}
