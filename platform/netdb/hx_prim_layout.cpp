/*
 * Describes the pin order of each primitive type as a table of roles ended by role -1, where a
 * repeated role stands for one pin per width bit. Each query walks that table, counting one pin
 * for a plain role and width pins for a repeated one. Names for numbered pins are built on first
 * request and kept for the life of the process.
 */
#include "hx_prim_layout.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Role -1 ends every table below; each walker stops there.
constexpr HX_PRIM_ROLE kEnd{-1, false};
#define ROLE(r)            \
    HX_PRIM_ROLE {         \
        HX_PPIN_##r, false \
    }
#define REPEAT(r)         \
    HX_PRIM_ROLE {        \
        HX_PPIN_##r, true \
    }

constexpr HX_PRIM_ROLE kBuf[] = {ROLE(IN), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kGate[] = {REPEAT(IN), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kMux[] = {ROLE(INA), ROLE(INB), ROLE(SEL), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kTri[] = {ROLE(IN), ROLE(CTL), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kSff[] = {ROLE(IN),   ROLE(CLK),  ROLE(CE),  ROLE(SET), ROLE(RST),
                                 ROLE(SSET), ROLE(SRST), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kFf[] = {ROLE(IN),  ROLE(CLK), ROLE(CE), ROLE(SET),
                                ROLE(RST), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kLatch[] = {ROLE(IN), ROLE(CTL), ROLE(SET), ROLE(RST), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kPad[] = {ROLE(PAD), kEnd};
constexpr HX_PRIM_ROLE kSource[] = {ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kRam[] = {ROLE(IN), REPEAT(ADR), ROLE(CE), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kRams[] = {ROLE(IN), REPEAT(ADR), ROLE(CLK), ROLE(CE), ROLE(OUT), kEnd};
constexpr HX_PRIM_ROLE kRamd[] = {ROLE(IN), REPEAT(WADR), REPEAT(RADR), ROLE(CLK),
                                  ROLE(CE), ROLE(OUT),    kEnd};
constexpr HX_PRIM_ROLE kRom[] = {REPEAT(ADR), ROLE(OUT), kEnd};

#undef ROLE
#undef REPEAT

// Indexed by role number, so the entries must follow the HX_PPIN_ numbering; valid_role keeps
// lookups in range.
constexpr const char* kRoleNames[HX_PIN_PRIMITIVE_TYPE_COUNT] = {
    "IN",  "OUT",  "CTL",  "CLK", "CE",  "SET", "RST",  "PAD",
    "ADR", "RADR", "WADR", "SEL", "INA", "INB", "SSET", "SRST",
};

bool valid_role(int32_t role) {
    return role >= 0 && role < HX_PIN_PRIMITIVE_TYPE_COUNT;
}

}  // namespace

const HX_PRIM_ROLE* hx_prim_roles(int32_t type) {
    switch (type) {
        case HX_PRIM_BUF:
        case HX_PRIM_CKBUF:
            return kBuf;
        case HX_PRIM_AND:
        case HX_PRIM_OR:
        case HX_PRIM_XOR:
            return kGate;
        case HX_PRIM_MUX:
            return kMux;
        case HX_PRIM_TRI:
            return kTri;
        case HX_PRIM_SFF:
            return kSff;
        case HX_PRIM_FF:
            return kFf;
        case HX_PRIM_LATCH:
            return kLatch;
        case HX_PRIM_PAD:
            return kPad;
        case HX_PRIM_ONE:
        case HX_PRIM_ZERO:
        case HX_PRIM_PULLUP:
        case HX_PRIM_PULLDOWN:
            return kSource;
        case HX_PRIM_RAM:
            return kRam;
        case HX_PRIM_RAMS:
            return kRams;
        case HX_PRIM_RAMD:
            return kRamd;
        case HX_PRIM_ROM:
            return kRom;
        default:
            return nullptr;
    }
}

bool hx_prim_takes_width(int32_t type) {
    const HX_PRIM_ROLE* roles = hx_prim_roles(type);
    for (; roles != nullptr && roles->role >= 0; ++roles) {
        if (roles->repeated) return true;
    }
    return false;
}

bool hx_prim_role_repeats(int32_t type, int32_t role) {
    const HX_PRIM_ROLE* roles = hx_prim_roles(type);
    for (; roles != nullptr && roles->role >= 0; ++roles) {
        if (roles->role == role) return roles->repeated;
    }
    return false;
}

uint32_t hx_prim_pin_count(int32_t type, uint16_t width) {
    const HX_PRIM_ROLE* roles = hx_prim_roles(type);
    if (roles == nullptr) return 0;
    bool needs_width = hx_prim_takes_width(type);
    // A width is needed only when the table has a repeated role; otherwise it is ignored. Example:
    // AND of width 3 gives 3 IN pins plus OUT, 4 pins; RAMD of width 4 gives IN, 4 WADR, 4 RADR,
    // CLK, CE and OUT, 12 pins.
    if (needs_width && (width == 0 || width == HX_NO_INDEX)) return 0;
    uint32_t count = 0;
    for (; roles->role >= 0; ++roles)
        count += roles->repeated ? width : 1;
    // Counts above 65535 cannot be indexed by a uint16_t, so they are reported as 0 like any
    // refused layout.
    return count <= 0xFFFF ? count : 0;
}

uint16_t hx_prim_pin_index(int32_t type, uint16_t width, int32_t role, uint16_t ordinal) {
    const HX_PRIM_ROLE* roles = hx_prim_roles(type);
    uint32_t index = 0;
    for (; roles != nullptr && roles->role >= 0; ++roles) {
        uint32_t run = roles->repeated ? width : 1;
        if (roles->role == role) {
            // An absent ordinal means the first pin. Example: RAM of width 2 puts IN at 0, ADR at
            // 1 and 2, CE at 3; asking for ADR ordinal 2, or CE ordinal 1, gives HX_NO_INDEX.
            uint32_t n = ordinal == HX_NO_INDEX ? 0 : ordinal;
            return n < run ? static_cast<uint16_t>(index + n) : HX_NO_INDEX;
        }
        index += run;
    }
    return HX_NO_INDEX;
}

int32_t hx_prim_pin_role(int32_t type, uint16_t width, uint16_t index) {
    const HX_PRIM_ROLE* roles = hx_prim_roles(type);
    uint32_t left = index;
    for (; roles != nullptr && roles->role >= 0; ++roles) {
        const uint32_t run = roles->repeated ? width : 1;
        // Subtracts each run until the index falls inside one. Example: AND of width 3, index 3
        // passes the three IN pins and lands on OUT.
        if (left < run) return roles->role;
        left -= run;
    }
    return 0;
}

HX_PIN_TYPE hx_prim_pin_dir(int32_t type, int32_t role) {
    // Only OUT and PAD differ from input; the type matters just to make a TRI output tri-state.
    if (role == HX_PPIN_OUT) return type == HX_PRIM_TRI ? HX_PIN_TRI : HX_PIN_OUT;
    if (role == HX_PPIN_PAD) return HX_PIN_BI;
    return HX_PIN_IN;
}

const char* hx_prim_pin_name(int32_t role, uint16_t ordinal) {
    if (!valid_role(role)) return nullptr;
    if (ordinal == HX_NO_INDEX) return kRoleNames[role];
    // Names of repeated roles are made once per process and shared by every
    // primitive, so a million gates cost no name storage of their own.
    static std::unordered_map<uint32_t, std::unique_ptr<char[]>> names;
    // Role in the high half, ordinal in the low half, so each pair gets its own entry: role 8,
    // whose name is ADR, with ordinal 3 gives key 0x80003 and name ADR3.
    uint32_t key = static_cast<uint32_t>(role) << 16 | ordinal;
    auto [it, made] = names.try_emplace(key);
    if (made) {
        char text[16];
        int length = std::snprintf(text, sizeof text, "%s%u", kRoleNames[role], ordinal);
        // Each name gets its own heap block, which does not move when the map rehashes, so
        // returned pointers stay valid.
        it->second = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
        std::memcpy(it->second.get(), text, static_cast<std::size_t>(length) + 1);
    }
    return it->second.get();
}
