// Property rules on reading: the reserved names of the library, designs,
// blocks, primitives and map signals, and the generic rule that parses every
// other property into a typed database property.
#include <memory>
#include <string>

#include "hxb_util.h"
#include "port_msg.h"
#include "vx_builder.h"

// Set by do_library_props when the LOG_PM value fails validation, so that a later empty PHYSICAL
// flag in do_physical_flag becomes fatal instead of a warning. It lives at file scope, so the
// setting outlives the builder that set it.
uint8_t log_pm_invalid = 0;

// Formats printf-style arguments into one string before reporting, so parse_error and
// parse_warning always get a finished message.
void VX_BUILDER::vx_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = UT_STR::VFormat(format, args);
    va_end(args);
    parse_error(text.c_str());
}

void VX_BUILDER::vx_warning(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = UT_STR::VFormat(format, args);
    va_end(args);
    parse_warning(text.c_str());
}

// Stores one non-reserved property on `object`, dropping RCSID entries without a word. A PINREF
// property is kept as its raw string and only flagged here, since the pins it names may not exist
// yet. Every other property is parsed with `curr_block` as context. A null result is an error
// carrying the parser's message, and no property is stored. A result that comes with a message is
// stored, and the message is reported as a warning. TIMING, like PINREF, is refused unless
// `on_pin` is set.
void VX_BUILDER::assign_hxb_prop(HX_OBJECT* object, const VX_PROP& prop, uint8_t on_pin) {
    if (vx_is(prop.name, "RCSID")) return;
    HX_PROP_TYPE kind = HX_PROP_STRING;
    if (HX_PROPERTY::get_type(prop.name, kind) && kind == HX_PROP_PINREF) {
        if (on_pin) {
            // Parsed at the end of the block, once every pin it may name exists.
            object->create_prop(prop.name, prop.value, 0);
            // Tells the end-of-block step that raw PINREF strings are waiting to be parsed.
            pending_pinrefs = 1;
        } else {
            parse_error("PINREF properties are only allowed on pins");
        }
        return;
    }
    std::string message;
    std::unique_ptr<HX_PROPERTY> parsed =
        Hxb_Util::parse_prop(prop.name, prop.value, message, curr_block);
    if (parsed == nullptr) {
        parse_error(message.c_str());
        return;
    }
    if (!message.empty()) parse_warning(message.c_str());
    if (parsed->get_kind() == HX_PROP_TIMING && !on_pin) {
        parse_error("TIMING properties are only allowed on pins");
        return;
    }
    object->create_prop(std::move(parsed), nullptr);
}

// NAME and CASESENSE are reserved. CASESENSE turns case sensitivity on whatever its value is. With
// null props or no library, nothing happens, the LOG_PM check included.
void VX_BUILDER::do_library_props(VX_PROP_ARRAY* props) {
    if (props == nullptr || library == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        const VX_PROP& prop = props->entries[i];
        if (vx_is(prop.name, "NAME"))
            library->set_name(prop.value);
        else if (vx_is(prop.name, "CASESENSE"))
            library->set_casesense(1);
        else
            assign_hxb_prop(library, prop, 0);
    }
    // LOG_PM reaches the library through the generic rule in the loop and is read back afterwards,
    // so its place in the list does not matter. A valid device name builds picspec, which
    // do_physical_flag uses.
    const char* device = Hxb_Util::get_string_prop(library, "LOG_PM");
    if (device == nullptr) return;
    const PM_SPEC devices(nullptr, PM_BIND_DEVICE);
    if (devices.isvalidpmname(device, 1)) {
        picspec = std::make_unique<PM_PIC>(device, nullptr, nullptr);
    } else {
        log_pm_invalid = 1;
        vx_warning("invalid LOG_PM library property '%s' ignored\n", device);
    }
}

void VX_BUILDER::do_design_props(HX_DESIGN* target, VX_PROP_ARRAY* props) {
    if (props == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        const VX_PROP& prop = props->entries[i];
        // The design keeps its DESIGN statement name; the entry is reported and otherwise dropped.
        if (vx_is(prop.name, "NAME"))
            vx_warning(
                "NAME property on design '%s' ignored: a design keeps the name of its "
                "DESIGN statement",
                vx_text(target->get_name()));
        else
            assign_hxb_prop(target, prop, 0);
    }
}

// An empty PHYSICAL flag; true when it was handled here, false when the
// entry goes on to the generic rule.
bool VX_BUILDER::do_physical_flag(HX_BLOCK* block) {
    // With a picspec, a logical block becomes physical through it. A block that is already
    // physical keeps its state, and the flag is only warned about.
    if (picspec != nullptr) {
        if (!block->is_physical())
            Hxb_Util::set_physical_prop(block, picspec.get());
        else
            vx_warning("PHYSICAL flag on physical block '%s' ignored", vx_text(block->get_name()));
        return true;
    }
    // `design` may be null here, and then messages show an empty name.
    const char* design_name = design ? vx_text(design->get_name()) : "";
    if (log_pm_invalid) {
        vx_error(
            "Empty PHYSICAL property found in design '%s', but library's LOG_PM value could "
            "not be validated. If the LOG_PM value is valid, the problem is most likely "
            "that the <pmname>.acd file was not in place when the LOG_PM property was "
            "processed.\n",
            design_name);
        Port_MsgDispatcher::exit(2);
        return true;  // a host whose exit handler returns gets no PHYSICAL property
    }
    // Returning false sends the entry on to assign_hxb_prop in do_block_props, which stores it
    // like any other property.
    vx_warning("library has no picspec: creating empty PHYSICAL prop in design '%s'", design_name);
    return false;
}

void VX_BUILDER::do_block_props(HX_BLOCK* block, VX_PROP_ARRAY* props) {
    if (props == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        const VX_PROP& prop = props->entries[i];
        // assign_name gets the first look at each entry; when it returns true the entry is done.
        if (assign_name(block, prop)) continue;
        // Only an empty PHYSICAL value goes to do_physical_flag. A non-empty one, or one the flag
        // handler declines, falls through the USER and PHYSTYPE tests to the generic rule.
        if (vx_is(prop.name, "PHYSICAL") && prop.value[0] == '\0' && do_physical_flag(block))
            continue;
        if (vx_is(prop.name, "USER")) {
            if (!block->is_physical())
                block->set_user(1);
            else
                vx_warning("Ignoring USER flag on physical block %s", block->get_hiername());
        } else if (vx_is(prop.name, "PHYSTYPE")) {
            // The error is reported, and the loop goes on with the next entry.
            parse_error("PHYSTYPE keyword no longer supported");
        } else {
            assign_hxb_prop(block, prop, 0);
        }
    }
}

// Each entry is offered to assign_name first; the rest go through the generic rule.
void VX_BUILDER::do_mapsignal_props(HX_MAPSIGNAL* map, VX_PROP_ARRAY* props) {
    if (props == nullptr) return;
    for (int32_t i = 0; i < props->count; ++i) {
        if (!assign_name(map, props->entries[i])) assign_hxb_prop(map, props->entries[i], 0);
    }
}
