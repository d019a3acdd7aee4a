// The primitives that the JSON netlist carries as cells of a small library
// of black-box modules (those the gate library has no cell for): each module
// bears the attribute `hx_primitive` ("TYPE" or "TYPE WIDTH"), its ports are
// the primitive's pins by name, and a cell's inverted pins are listed in its
// attribute `hx_inverted`, separated by spaces.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr const char* kJsonPrimAttr = "hx_primitive";
inline constexpr const char* kJsonInvAttr = "hx_inverted";

/// The keyword of a primitive type ("AND", "RAMS"...), or null.
const char* json_prim_keyword(int32_t prim);
/// The primitive type of a keyword, or -1.
int32_t json_prim_of(std::string_view keyword);
