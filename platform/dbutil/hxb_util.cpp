/*
 * Turns property values from text into database properties and back, plus lookups on blocks and
 * designs that return nothing for null input. parse_prop asks HX_PROPERTY whether the name is
 * predefined and, if it is, dispatches on its kind to a parser built on parse_int32, parse_double
 * and parse_timing; any other name gets a flag, parameter or string by the shape of its value.
 * Parsers report Syntax or Range through NumResult, and bad_value turns that into the caller's
 * message. The form_* functions write the same forms, sharing kUnitNames with parse_unit.
 */
#include "hxb_util.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "pm_device.h"
#include "port_msg.h"
#include "ut_str.h"

namespace {

constexpr const char* kModule = "Hxb";
constexpr const char* kRevision = "$Revision: 1.0 $";

enum class NumResult { Ok, Syntax, Range };

// from_chars takes a minus sign but no plus sign; accept either, once.
bool strip_plus(std::string_view& text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    return !text.empty() && text.front() != '+' && !(plus && text.front() == '-');
}

// Plain decimal with an optional sign; the unset marker is out of range, so a
// parsed number can never read back as "unset".
NumResult parse_int32(std::string_view text, int32_t& out) {
    if (!strip_plus(text)) return NumResult::Syntax;
    int64_t value = 0;
    // Parsing into 64 bits lets a value such as 3000000000 be refused as Range instead of
    // wrapping; a number too large even for 64 bits is Range as well.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return NumResult::Range;
    if (ec != std::errc() || end != text.data() + text.size()) return NumResult::Syntax;
    // Example: "-2147483648" parses but equals the unset marker, so it is Range.
    if (value <= HX_TIME_UNSET || value > INT32_MAX) return NumResult::Range;
    out = static_cast<int32_t>(value);
    return NumResult::Ok;
}

NumResult parse_double(std::string_view text, double& out) {
    if (!strip_plus(text)) return NumResult::Syntax;
    double value = 0.0;
    // An overflow such as "1e999" comes back as result_out_of_range and is reported as Range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return NumResult::Range;
    if (ec != std::errc() || end != text.data() + text.size()) return NumResult::Syntax;
    if (!std::isfinite(value)) return NumResult::Syntax;  // "inf", "nan"
    out = value;
    return NumResult::Ok;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; other bytes compare as they are.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The index of each name is its unit code: ps 0, ns 1, us 2. parse_unit and form_timing both rely
// on this order.
constexpr const char* kUnitNames[] = {"ps", "ns", "us"};

bool parse_unit(std::string_view text, int32_t& unit) {
    // Missing unit text leaves the record without a unit instead of refusing it.
    if (text.empty()) {
        unit = HX_UNIT_NONE;
        return true;
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (equals_nocase(text, kUnitNames[i])) {
            unit = i;
            return true;
        }
    }
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional number; an empty text leaves the field unset.
NumResult parse_time_number(std::string_view text, int32_t& out) {
    if (text.empty()) return NumResult::Ok;
    return parse_int32(text, out);
}

// MIN:MAXUNIT
NumResult parse_timing(std::string_view text, HX_PROP_TIMING_DATA& record) {
    // Only the first colon splits the text; a second one lands in the unit text and fails there.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return NumResult::Syntax;
    const std::string_view min_text = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    size_t digits = 0;
    // The maximum is an optional sign and the digits after it; whatever follows is the unit.
    // Example: rest "5ns" gives max "5" and unit "ns"; rest "-ns" gives max "-", which parse_int32
    // then refuses.
    if (digits < rest.size() && (rest[digits] == '-' || rest[digits] == '+')) ++digits;
    while (digits < rest.size() && is_digit(rest[digits]))
        ++digits;
    const std::string_view max_text = rest.substr(0, digits);
    // A local record leaves the caller's record unchanged on failure. A field whose text is empty
    // keeps its default-constructed value.
    HX_PROP_TIMING_DATA parsed;
    if (!parse_unit(rest.substr(digits), parsed.unit)) return NumResult::Syntax;
    const NumResult min_result = parse_time_number(min_text, parsed.min);
    if (min_result != NumResult::Ok) return min_result;
    const NumResult max_result = parse_time_number(max_text, parsed.max);
    if (max_result != NumResult::Ok) return max_result;
    record = parsed;
    return NumResult::Ok;
}

// Empty fields are kept: "" gives one empty field and "CLK," gives "CLK" and "". So fields[0]
// always exists.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// The fields after the pin name: [R|F][,TIMING][,INV], each optional, in this order.
NumResult parse_pinref_tail(const std::vector<std::string_view>& fields,
                            HX_PROP_PINREF_DATA& record) {
    // Field 0 is the pin name. Each optional field is taken only in its place, so "CLK,INV,R"
    // fails: the R is left over after INV, and i stops short of the field count.
    size_t i = 1;
    if (i < fields.size() && (equals_nocase(fields[i], "R") || equals_nocase(fields[i], "F"))) {
        record.edge = equals_nocase(fields[i], "R") ? HX_EDGE_RISING : HX_EDGE_FALLING;
        ++i;
    }
    // A field counts as a timing by its colon alone; parse_timing then decides whether it is
    // valid.
    if (i < fields.size() && fields[i].find(':') != std::string_view::npos) {
        HX_PROP_TIMING_DATA timing;
        const NumResult result = parse_timing(fields[i], timing);
        if (result != NumResult::Ok) return result;
        record.min = timing.min;
        record.max = timing.max;
        record.unit = timing.unit;
        ++i;
    }
    if (i < fields.size() && equals_nocase(fields[i], "INV")) {
        record.inverted = 1;
        ++i;
    }
    return i == fields.size() ? NumResult::Ok : NumResult::Syntax;
}

std::string bad_value(const char* name, const char* value, NumResult result, const char* form) {
    if (result == NumResult::Range)
        return UT_STR::Format("property %s: '%s' is out of range", name, value);
    return UT_STR::Format("property %s: '%s' is not %s", name, value, form);
}

std::unique_ptr<HX_PROPERTY> parse_int_prop(const char* name, const char* value,
                                            std::string& message) {
    int32_t number = 0;
    const NumResult result = parse_int32(value, number);
    if (result == NumResult::Ok) return HX_PROPERTY::make_int(name, number);
    message = bad_value(name, value, result, "an integer");
    return nullptr;
}

std::unique_ptr<HX_PROPERTY> parse_float_prop(const char* name, const char* value,
                                              std::string& message) {
    double number = 0.0;
    const NumResult result = parse_double(value, number);
    if (result == NumResult::Ok) return HX_PROPERTY::make_float(name, number);
    message = bad_value(name, value, result, "a number");
    return nullptr;
}

std::unique_ptr<HX_PROPERTY> parse_timing_prop(const char* name, const char* value,
                                               std::string& message) {
    HX_PROP_TIMING_DATA record;
    const NumResult result = parse_timing(value, record);
    if (result == NumResult::Ok) return HX_PROPERTY::make_timing(name, record);
    message = bad_value(name, value, result, "a timing of the form MIN:MAXUNIT");
    return nullptr;
}

std::unique_ptr<HX_PROPERTY> parse_pinref_prop(const char* name, const char* value,
                                               std::string& message, const HX_BLOCK* block) {
    const std::vector<std::string_view> fields = split_commas(value);
    HX_PROP_PINREF_DATA record;
    // The syntax is checked before the block, so a malformed value is reported as such even with
    // no block.
    NumResult result = fields[0].empty() ? NumResult::Syntax : parse_pinref_tail(fields, record);
    if (result != NumResult::Ok) {
        message = bad_value(name, value, result,
                            "a pin reference of the form PIN[,R|F][,MIN:MAXUNIT][,INV]");
        return nullptr;
    }
    const std::string pin_name(fields[0]);
    if (block == nullptr) {
        message =
            UT_STR::Format("property %s: pin '%s' named outside a block", name, pin_name.c_str());
        return nullptr;
    }
    // Pin names are matched with case counting.
    record.pin = Hxb_Util::find_pin(block, pin_name.c_str(), 0);
    if (record.pin == HX_NO_INDEX) {
        const char* block_name = block->get_name();
        message = UT_STR::Format("property %s: no pin '%s' on block '%s'", name, pin_name.c_str(),
                                 block_name ? block_name : "");
        return nullptr;
    }
    return HX_PROPERTY::make_pinref(name, record);
}

std::unique_ptr<HX_PROPERTY> parse_flag_prop(const char* name, const char* value,
                                             std::string& message) {
    // The flag is still returned; the message only says that the value was dropped.
    if (*value != '\0')
        message = UT_STR::Format("property %s is a flag: value '%s' ignored", name, value);
    return HX_PROPERTY::make_flag(name);
}

std::unique_ptr<HX_PROPERTY> parse_predefined(const char* name, HX_PROP_TYPE kind,
                                              const char* value, std::string& message,
                                              const HX_BLOCK* block) {
    switch (kind) {
        case HX_PROP_FLAG:
            return parse_flag_prop(name, value, message);
        case HX_PROP_INT:
            return parse_int_prop(name, value, message);
        case HX_PROP_FLOAT:
            return parse_float_prop(name, value, message);
        case HX_PROP_TIMING:
            return parse_timing_prop(name, value, message);
        case HX_PROP_PINREF:
            return parse_pinref_prop(name, value, message, block);
        case HX_PROP_STRING:
        case HX_PROP_PARAM:
        case HX_PROP_TIMINGSTR:
            return HX_PROPERTY::make_text(name, kind, value);
        // Object values, and any kind that no case names, fall through to the message below.
        case HX_PROP_OBJECT:
            break;
    }
    message = UT_STR::Format("property %s: a value of this kind cannot be given as text", name);
    return nullptr;
}

std::unique_ptr<HX_PROPERTY> parse_free(const char* name, const char* value) {
    // Example: "" gives a flag, "@clk" a parameter holding "clk", "@" a parameter holding "", and
    // "5" a string. Numbers are not recognized for a name that is not predefined.
    if (*value == '\0') return HX_PROPERTY::make_flag(name);
    if (*value == '@') return HX_PROPERTY::make_text(name, HX_PROP_PARAM, value + 1);
    return HX_PROPERTY::make_text(name, HX_PROP_STRING, value);
}

}  // namespace

std::unique_ptr<HX_PROPERTY> Hxb_Util::parse_prop(const char* name, const char* value,
                                                  std::string& message, HX_BLOCK* block) {
    if (name == nullptr || *name == '\0') {
        message = "property without a name";
        return nullptr;
    }
    if (value == nullptr) value = "";
    HX_PROP_TYPE kind = HX_PROP_STRING;
    // When get_type reports the name as predefined, kind holds the kind used for dispatch.
    if (HX_PROPERTY::get_type(name, kind))
        return parse_predefined(name, kind, value, message, block);
    return parse_free(name, value);
}

void Hxb_Util::written_label(const HX_BLOCK* block, std::string& out) {
    // block is dereferenced without a check, so callers must pass a non-null block. A null
    // hierarchical name gives an empty label.
    const char* hiername = block->get_hiername();
    out.assign(hiername != nullptr ? hiername : "");
    if (block->find_prop("TRANSPARENT") != nullptr) out += ".TRANSPARENT";
}

uint16_t Hxb_Util::find_pin(const HX_BLOCK* block, const char* name, uint8_t ignore_case) {
    if (block == nullptr || name == nullptr) return HX_NO_INDEX;
    return block->find_pin(name, ignore_case);
}

HX_SIGNAL* Hxb_Util::find_global_sig(const HX_DESIGN* design, const char* name) {
    if (design == nullptr || name == nullptr) return nullptr;
    return design->find_global_signal(name);
}

const char* Hxb_Util::get_string_prop(const HX_OBJECT* object, const char* name) {
    if (object == nullptr || name == nullptr) return nullptr;
    const HX_PROPERTY* prop = object->find_prop(name);
    // A property of any other kind gives null, even one that holds text.
    if (prop == nullptr || prop->get_kind() != HX_PROP_STRING) return nullptr;
    return prop->get_text();
}

bool Hxb_Util::set_physical_prop(HX_BLOCK* block, const PM_PIC* pic) {
    // A block that is already physical is left as it is and gives false.
    if (block == nullptr || pic == nullptr || block->is_physical()) return false;
    return block->create_prop("PHYSICAL", pic->get_device(), 1) != nullptr;
}

namespace {

std::string pin_label(uint16_t index, const HX_BLOCK* block) {
    const HX_PIN* pin = block ? block->get_pin(index) : nullptr;
    // There are three cases. A named pin gives its name. An existing pin without a name gives the
    // placeholder without a message. An index with no pin behind it warns and gives the
    // placeholder. Example: index 3 gives "**UNDEFINED.3**".
    if (pin != nullptr && pin->get_name() != nullptr && *pin->get_name() != '\0')
        return pin->get_name();
    if (pin == nullptr) {
        const char* block_name = block ? block->get_name() : nullptr;
        PORT_MSG(kModule, kRevision)
            .issueWarning("pin reference to pin %u, which block '%s' does not have",
                          unsigned(index), block_name ? block_name : "");
    }
    return UT_STR::Format("**UNDEFINED.%u**", unsigned(index));
}

bool timing_is_set(const HX_PROP_PINREF_DATA& record) {
    // The timing field is written when any one of min, max or unit is set, so a record with only
    // the ns unit gives ":ns".
    return record.min != HX_TIME_UNSET || record.max != HX_TIME_UNSET ||
           record.unit != HX_UNIT_NONE;
}

}  // namespace

std::string Hxb_Util::form_pinref(const HX_PROP_PINREF_DATA& record, const HX_BLOCK* block) {
    std::string text = pin_label(record.pin, block);
    // Edge letters are written in upper case; parse_pinref_tail reads either case.
    if (record.edge == HX_EDGE_RISING) text += ",R";
    if (record.edge == HX_EDGE_FALLING) text += ",F";
    if (timing_is_set(record)) {
        text += ',';
        // The timing fields of the pin reference are copied into a timing record, so both forms
        // share one writer.
        text += form_timing({record.min, record.max, record.unit});
    }
    if (record.inverted != 0) text += ",INV";
    return text;
}

std::string Hxb_Util::form_timing(const HX_PROP_TIMING_DATA& record) {
    std::string text;
    // Example: {2, 5, ns} gives "2:5ns". Both numbers unset with no unit gives ":", which
    // parse_timing reads back with both numbers unset. A unit outside 0..2 adds no suffix.
    if (record.min != HX_TIME_UNSET) text += std::to_string(record.min);
    text += ':';
    if (record.max != HX_TIME_UNSET) text += std::to_string(record.max);
    if (record.unit >= 0 && record.unit < 3) text += kUnitNames[record.unit];
    return text;
}

std::string Hxb_Util::form_timingstr(const HX_PROPERTY* prop) {
    // A null prop and a property whose text is null both give an empty string.
    const char* text = prop ? prop->get_text() : nullptr;
    return text ? text : "";
}
