// Pin property rules: the reserved names that name a pin, connect it, set its
// direction or toggle its inversion flags; everything else goes through the
// generic rule with pin-reference and timing properties allowed.
#include "vx_builder.h"
#include "vx_typenames.h"

namespace {

// The pin properties with rules of their own. A pin statement has several
// properties: each is told apart by its first byte and one compare, rather
// than a compare per rule.
enum PinProp { kName, kConn, kType, kInv, kMapInv, kRcsId, kOther };

// Whether `name` from its second byte on is `keyword` from its second on.
bool rest_is(const char* name, const char* keyword) {
    std::size_t i = 1;
    while (keyword[i] != '\0' && name[i] == keyword[i])
        ++i;
    return keyword[i] == '\0' && name[i] == '\0';
}

PinProp pin_prop(const char* name) {
    switch (name[0]) {
        case 'N':
            return rest_is(name, "NAME") ? kName : kOther;
        case 'C':
            return rest_is(name, "CONN") ? kConn : kOther;
        case 'T':
            return rest_is(name, "TYPE") ? kType : kOther;
        case 'I':
            return rest_is(name, "INV") ? kInv : kOther;
        case 'M':
            return rest_is(name, "MAPINV") ? kMapInv : kOther;
        case 'R':
            return rest_is(name, "RCSID") ? kRcsId : kOther;
        default:
            return kOther;
    }
}

}  // namespace

void VX_BUILDER::preview_pin_key(uint64_t key) {
    (physical ? phys_signals : log_signals).prefetch_word(key);
}

void VX_BUILDER::assign_signal(HX_BLOCK* block, uint16_t index, const VX_PROP& prop) {
    if (prop.value[0] == '\0') {
        parse_warning("ignoring CONN property without name on PIN");
        return;
    }
    HX_SIGNAL* signal = physical ? phys_signals.find_or_create(prop.value, 1, prop.key)
                                 : log_signals.find_or_create(prop.value, 0, prop.key);
    if (signal != nullptr) design->create_conn(signal, block, index);
}
void VX_BUILDER::set_pin_type(HX_PIN* pin, const char* value) {
    const VX_TYPE_ROW* row = vx_find_pin_type(value);
    if (row == nullptr)
        vx_error("unrecognized pin TYPE name: %s", value);
    else
        pin->set_dir(static_cast<uint8_t>(row->value));
}

namespace {

// A bare flag toggles; false for a flag given a value, which is ignored.
bool toggle_flag(uint8_t (HX_PIN::*get)() const, void (HX_PIN::*set)(uint8_t), HX_PIN* pin,
                 const VX_PROP& prop) {
    if (prop.value[0] != '\0') return false;
    (pin->*set)((pin->*get)() ? 0 : 1);
    return true;
}

}  // namespace

void VX_BUILDER::do_pin_props(HX_BLOCK* block, uint16_t index, VX_PROP_ARRAY* props) {
    HX_PIN* pin = block->get_pin(index);
    if (props == nullptr || pin == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        const VX_PROP& prop = props->entries[i];
        switch (pin_prop(prop.name)) {
            case kName:
                pin->set_name(prop.value);
                break;
            case kConn:
                assign_signal(block, index, prop);
                break;
            case kType:
                if (grafting)
                    parse_warning("Ignoring pin TYPE property on hierarchical block.");
                else
                    set_pin_type(pin, prop.value);
                break;
            case kMapInv:
                if (!toggle_flag(&HX_PIN::get_mapinv, &HX_PIN::set_mapinv, pin, prop))
                    parse_warning("ignoring MAPINV property value on PIN");
                break;
            case kRcsId:
                break;
            case kInv:
            case kOther:
                assign_hxb_prop(pin, prop, 1);
                break;
        }
    }
}

void VX_BUILDER::do_primpin_props(HX_PRIMITIVE* prim, uint16_t index, VX_PROP_ARRAY* props) {
    HX_PIN_PRIMITIVE* pin = prim->get_prim_pin(index);
    if (props == nullptr || pin == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        const VX_PROP& prop = props->entries[i];
        switch (pin_prop(prop.name)) {
            case kName:
                pin->set_name(prop.value);
                break;
            case kConn:
                assign_signal(prim->get_block(), index, prop);
                break;
            case kInv:
                if (!toggle_flag(&HX_PIN::get_inverted, &HX_PIN::set_inverted, pin, prop))
                    parse_warning("ignoring INV property value on PIN");
                break;
            case kMapInv:
                if (!toggle_flag(&HX_PIN::get_mapinv, &HX_PIN::set_mapinv, pin, prop))
                    parse_warning("ignoring MAPINV property value on PIN");
                break;
            case kType:
                set_pin_type(pin, prop.value);
                break;
            case kRcsId:
            case kOther:
                assign_hxb_prop(pin, prop, 1);
                break;
        }
    }
}
