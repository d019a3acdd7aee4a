/*
 * Maps primitive type codes to the keywords written in the `hx_primitive` attribute and back,
 * scanning one table in both directions; an unknown code gives null, an unknown keyword -1.
 */
#include "json_cells.h"

#include "hx_types.h"

namespace {

struct Keyword {
    const char* text;
    int32_t prim;
};

// Both lookups take the first matching entry, so a duplicate code or keyword added here would be
// shadowed by the earlier one.
constexpr Keyword kKeywords[] = {
    {"BUF", HX_PRIM_BUF},     {"CKBUF", HX_PRIM_CKBUF},   {"AND", HX_PRIM_AND},
    {"OR", HX_PRIM_OR},       {"XOR", HX_PRIM_XOR},       {"MUX", HX_PRIM_MUX},
    {"TRI", HX_PRIM_TRI},     {"SFF", HX_PRIM_SFF},       {"FF", HX_PRIM_FF},
    {"LATCH", HX_PRIM_LATCH}, {"PAD", HX_PRIM_PAD},       {"ONE", HX_PRIM_ONE},
    {"ZERO", HX_PRIM_ZERO},   {"PULLUP", HX_PRIM_PULLUP}, {"PULLDOWN", HX_PRIM_PULLDOWN},
    {"RAM", HX_PRIM_RAM},     {"RAMS", HX_PRIM_RAMS},     {"RAMD", HX_PRIM_RAMD},
    {"ROM", HX_PRIM_ROM},
};

}  // namespace

const char* json_prim_keyword(int32_t prim) {
    for (const Keyword& k : kKeywords)
        if (k.prim == prim) return k.text;
    return nullptr;
}

int32_t json_prim_of(std::string_view keyword) {
    for (const Keyword& k : kKeywords)
        if (keyword == k.text) return k.prim;
    return -1;
}
