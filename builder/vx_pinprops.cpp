// Pin property rules: the reserved names that name a pin, connect it, set its
// direction or toggle its inversion flags; everything else goes through the
// generic rule with pin-reference and timing properties allowed.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vx_builder.h"
#include "vx_typenames.h"

namespace {

// The pin properties with rules of their own. A pin statement has several
// properties: each is told apart by its first byte and one compare of its
// first eight bytes, rather than a compare per rule.
enum PinProp { kName, kConn, kType, kInv, kMapInv, kRcsId, kOther };

// The spelling with its terminator, as eight bytes loaded from memory, and
// the mask over those bytes.
struct PinPropWord {
    uint64_t text;
    uint64_t mask;
};

template <std::size_t N>
constexpr PinPropWord pin_prop_word(const char (&spelling)[N]) {
    static_assert(N <= 8, "a spelling and its terminator fit in eight bytes");
    std::array<char, 8> text{};
    std::array<unsigned char, 8> mask{};
    for (std::size_t i = 0; i < N; ++i) {
        text[i] = spelling[i];
        mask[i] = 0xFF;
    }
    return {std::bit_cast<uint64_t>(text), std::bit_cast<uint64_t>(mask)};
}

// A property name's buffer holds far more than eight bytes; those behind its
// terminator are masked out.
bool name_is(const VX_PROP& prop, PinPropWord word) {
    static_assert(sizeof prop.name >= sizeof(uint64_t));
    uint64_t loaded;
    std::memcpy(&loaded, prop.name, sizeof loaded);
    return (loaded & word.mask) == word.text;
}

PinProp pin_prop(const VX_PROP& prop) {
    switch (prop.name[0]) {
        case 'N':
            return name_is(prop, pin_prop_word("NAME")) ? kName : kOther;
        case 'C':
            return name_is(prop, pin_prop_word("CONN")) ? kConn : kOther;
        case 'T':
            return name_is(prop, pin_prop_word("TYPE")) ? kType : kOther;
        case 'I':
            return name_is(prop, pin_prop_word("INV")) ? kInv : kOther;
        case 'M':
            return name_is(prop, pin_prop_word("MAPINV")) ? kMapInv : kOther;
        case 'R':
            return name_is(prop, pin_prop_word("RCSID")) ? kRcsId : kOther;
        default:
            return kOther;
    }
}

}  // namespace

void VX_BUILDER::preview_pin_key(uint64_t key) {
    (physical ? phys_signals : log_signals).preview(key);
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
        switch (pin_prop(prop)) {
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
        switch (pin_prop(prop)) {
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
