// The JSON netlist of synthesis tools (yosys's write_json) to modules.
//
// The text is read in two steps: each module into a raw record (ports,
// cells, net names, as written), then the raw modules into BR_MODULEs once
// every module's ports are known, so a cell may name a module defined after
// it. What maps to what:
//  - Nets: one per bit number, named after the port or net name that carries
//    it (ports first, then visible names, then hidden ones, each in file
//    order); bit i of a wider name is `name[index]`, the index following the
//    name's offset and direction. A bit nothing names gets an invented name.
//    The constants "0" and "1" are nets driven by a ZERO or ONE primitive
//    (one each per module); "x" and "z" leave a pin unconnected.
//  - Cells of the internal gate library become primitives, negated
//    polarities becoming inversion flags on inputs: NAND is OR of inverted
//    inputs, NOR AND of inverted inputs, XNOR XOR with B inverted, NOT an
//    inverting BUF, NMUX a MUX of inverted data. AOI3/OAI3/AOI4/OAI4 become
//    two or three gates (`name$a`, `name$b` driving `name$t`, `name$u`).
//  - Flip-flops and latches: FF (CLK, CE, asynchronous SET and RST), SFF
//    (with synchronous SSET and SRST), LATCH (CTL, SET, RST); a reset to 1 is
//    a set; an active-low pin is an inverted one. Reset wins over set, set
//    over the enable, as in the gate library. A synchronous reset that only
//    acts when enabled (SDFFCE) drives SRST or SSET through an AND with the
//    enable (`name$a`, `name$t`). An SR latch is a LATCH whose CTL is 0.
//  - Cells of another module: module cells, connected bit by bit by the
//    port bit's name. Cells of a black-box module carrying the attribute
//    `hx_primitive` (written by br_write_json) are that primitive, with the
//    inverted pins listed in the cell attribute `hx_inverted`.
//  - Attributes of modules, cells and nets: properties, integer when the
//    value is a constant of at most 32 bits 0 and 1, else text; `top` marks
//    the top module instead.
// Modules come out children first, the top last: the module marked `top`,
// else the only module no other instantiates.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <forward_list>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "br_names.h"
#include "br_netlist.h"
#include "hx_prim_layout.h"
#include "json_cells.h"
#include "json_scan.h"
#include "ut_pages.h"

namespace {

// Bit values: a bit number up to kMaxBit, or one of the constants.
constexpr uint64_t kMaxBit = 0x7FFFFFFF;
constexpr uint32_t kBit0 = 0xFFFFFFF0u;
constexpr uint32_t kBit1 = 0xFFFFFFF1u;
constexpr uint32_t kBitX = 0xFFFFFFF2u;
constexpr uint32_t kBitZ = 0xFFFFFFF3u;
constexpr uint32_t kBitBad = 0xFFFFFFFFu;  // a connection in error

// The pools of a large module grow to hundreds of megabytes: on huge pages,
// where the system offers them, they cost a page fault per 2 MiB rather than
// one per 4 KiB.
template <class T>
using Pool = UT_PAGE_VECTOR<T>;

// Room for one more in `pool`. A large pool grows fourfold rather than
// twofold: each move copies it whole into freshly faulted pages, and room
// never written costs only address space.
template <class T>
Pool<T>& room_for_one(Pool<T>& pool) {
    constexpr std::size_t kLarge = (std::size_t{1} << 20) / sizeof(T);
    const std::size_t size = pool.size();
    if (size == pool.capacity() && size >= kLarge) pool.reserve(4 * size);
    return pool;
}

struct RawBits {
    uint32_t first = 0;  // into the module's bit pool
    uint32_t count = 0;
};

struct RawPort {
    std::string name;
    uint8_t dir = 0;
    RawBits bits;
    int64_t offset = 0;
    bool upto = false;
    JSON_POS pos;
};

struct RawConn {
    std::string_view port;  // into the text, or into the module's unescaped names
    RawBits bits;
    JSON_POS pos;
};

// Names are views into the text (or the module's unescaped names) and the
// connections and attributes sit in pools of the module: a million cells
// move as plain bytes while the list grows.
struct RawCell {
    std::string_view name;
    std::string_view type;
    JSON_POS pos;
    JSON_POS params;          // line 0: no parameters
    uint32_t first_conn = 0;  // into the module's pools
    uint32_t conn_count = 0;
    uint32_t first_attr = 0;
    uint32_t attr_count = 0;
};

struct RawNet {
    std::string_view name;  // into the text, or into the module's unescaped names
    bool hidden = false;
    RawBits bits;
    int64_t offset = 0;
    bool upto = false;
    std::vector<BR_ATTR> attrs;
};

struct RawModule {
    std::string name;
    JSON_POS pos;
    bool top = false;
    std::string primitive;  // hx_primitive: a primitive of the writer's library
    std::vector<BR_ATTR> attrs;
    std::vector<RawPort> ports;
    Pool<RawCell> cells;
    Pool<RawNet> nets;
    Pool<RawConn> conns;
    std::vector<BR_ATTR> cell_attrs;
    Pool<uint32_t> bits;
    std::forward_list<std::string> unescaped;              // names that had escapes: they stay put
    std::unordered_map<std::string, uint32_t> port_index;  // by port name
};
// The views into `unescaped` outlive a move of the list of modules only if
// it moves its modules rather than copy them.
static_assert(std::is_nothrow_move_constructible_v<RawModule>);

bool all_of(std::string_view text, const char* set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// An attribute value as a property: constants of up to 32 bits 0 and 1 are
// integers; a text that looks like a constant carries one trailing space.
BR_ATTR attr_of(std::string name, std::string value, bool is_string) {
    BR_ATTR attr{std::move(name), 3, std::move(value)};  // HX_PROP_STRING
    if (!is_string) {
        int32_t number = 0;
        const char* end = attr.value.data() + attr.value.size();
        if (std::from_chars(attr.value.data(), end, number).ptr == end) attr.kind = 1;
        return attr;
    }
    if (all_of(attr.value, "01") && attr.value.size() <= 32) {
        uint32_t bits = 0;
        for (const char c : attr.value)
            bits = bits << 1 | static_cast<uint32_t>(c - '0');
        attr.kind = 1;  // HX_PROP_INT
        attr.value = std::to_string(static_cast<int32_t>(bits));
    } else if (attr.value.size() > 1 && attr.value.back() == ' ' &&
               all_of(std::string_view(attr.value).substr(0, attr.value.size() - 1), "01xz")) {
        attr.value.pop_back();
    }
    return attr;
}

// The name of bit i of a name `width` bits wide, into `out`.
void bit_name(std::string_view base, uint32_t width, int64_t offset, bool upto, uint32_t i,
              std::string& out) {
    out.assign(base);
    if (width == 1 && offset == 0) return;
    const int64_t index = upto ? offset + width - 1 - i : offset + i;
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    out += '[';
    out.append(digits, static_cast<std::size_t>(end - digits));
    out += ']';
}

std::string bit_name(std::string_view base, uint32_t width, int64_t offset, bool upto, uint32_t i) {
    std::string name;
    bit_name(base, width, offset, upto, i, name);
    return name;
}

// --- Step one: the text to raw modules -----------------------------------------------------

class RawReader {
  public:
    RawReader(std::string_view text, BR_DIAGNOSTICS& diag)
        : text_(text), cur_(text, diag), diag_(diag) {}

    bool read(std::vector<RawModule>& modules) {
        std::string_view key;
        if (!cur_.begin_object()) return false;
        bool seen = false;
        while (cur_.next_member(key)) {
            if (key != "modules") {
                cur_.skip();
                continue;
            }
            seen = true;
            read_modules(modules);
        }
        if (!cur_.end()) return false;
        if (!seen) return error({1, 1}, "no \"modules\" in the netlist");
        return diag_.error_count() == 0;
    }

  private:
    bool error(JSON_POS pos, const std::string& text) {
        json_error(diag_, pos, text);
        return false;
    }
    bool stopped() const { return cur_.failed() || diag_.run_ended(); }

    // A name read as a view, made to last as long as the module.
    std::string_view kept(std::string_view name, RawModule& m) {
        const bool in_text =
            name.data() >= text_.data() && name.data() <= text_.data() + text_.size();
        return in_text ? name : m.unescaped.emplace_front(name);
    }

    void read_modules(std::vector<RawModule>& modules) {
        std::string_view name;
        if (!cur_.begin_object()) return;
        while (!stopped() && cur_.next_member(name)) {
            RawModule& m = modules.emplace_back();
            m.name = name;
            m.pos = cur_.pos();
            read_module(m);
        }
    }

    void read_module(RawModule& m) {
        std::string_view key;
        if (!cur_.begin_object()) return;
        while (!stopped() && cur_.next_member(key)) {
            if (key == "attributes") {
                read_module_attrs(m);
            } else if (key == "ports") {
                read_ports(m);
            } else if (key == "cells") {
                read_cells(m);
            } else if (key == "netnames") {
                read_nets(m);
            } else {
                cur_.skip();
            }
        }
        trim_pools(m);
    }

    void read_attrs(std::vector<BR_ATTR>& attrs) {
        std::string name, value;
        bool is_string = false;
        if (!cur_.begin_object()) return;
        while (cur_.next_member(name) && cur_.scalar(value, is_string))
            attrs.push_back(attr_of(name, value, is_string));
    }

    void read_module_attrs(RawModule& m) {
        std::vector<BR_ATTR> attrs;
        read_attrs(attrs);
        for (BR_ATTR& attr : attrs) {
            if (attr.name == "top") {
                m.top = attr.value != "0";
            } else if (attr.name == "hx_primitive") {
                m.primitive = attr.value;
            } else {
                m.attrs.push_back(std::move(attr));
            }
        }
    }

    // A list of bits; what it holds goes to the end of the module's pool.
    RawBits read_bits(RawModule& m) {
        RawBits bits{static_cast<uint32_t>(m.bits.size()), 0};
        std::string_view text;
        if (!cur_.begin_array()) return bits;
        while (cur_.next_element()) {
            if (cur_.peek() == '"') {
                if (!cur_.string(text)) break;
                static const char* const kConstants[] = {"0", "1", "x", "z"};
                uint32_t k = 0;
                while (k < 4 && text != kConstants[k])
                    ++k;
                if (k == 4) {
                    cur_.fail("bit \"" + std::string(text) +
                              "\" is neither a number nor \"0\", \"1\", \"x\", \"z\"");
                    break;
                }
                room_for_one(m.bits).push_back(kBit0 + k);
                continue;
            }
            uint64_t number = 0;
            if (!cur_.unsigned_number(kMaxBit, number)) break;
            room_for_one(m.bits).push_back(static_cast<uint32_t>(number));
        }
        if (m.bits.size() - bits.first > 0xFFFFFFu)
            cur_.fail("more than 16777215 bits in one list");
        bits.count = static_cast<uint32_t>(m.bits.size() - bits.first);
        return bits;
    }

    // "offset" and "upto" of a port or a net name.
    bool read_range_key(std::string_view key, int64_t& offset, bool& upto) {
        std::string value;
        bool is_string = false;
        if (key != "offset" && key != "upto") return false;
        if (!cur_.scalar(value, is_string)) return true;
        int32_t number = 0;
        const char* end = value.data() + value.size();
        if (is_string || std::from_chars(value.data(), end, number).ptr != end) {
            cur_.fail("\"" + std::string(key) + "\" is not a 32-bit integer");
            return true;
        }
        if (key == "offset") offset = number;
        if (key == "upto") upto = number != 0;
        return true;
    }

    void read_ports(RawModule& m) {
        std::string_view name, key, value;
        if (!cur_.begin_object()) return;
        while (!stopped() && cur_.next_member(name)) {
            RawPort& port = m.ports.emplace_back();
            port.name = name;
            port.pos = cur_.pos();
            JSON_POS dir_pos;
            if (!cur_.begin_object()) return;
            while (cur_.next_member(key)) {
                if (key == "direction") {
                    dir_pos = cur_.pos();
                    if (!cur_.string(value)) return;
                    port.dir = value == "input"    ? 1
                               : value == "output" ? 2
                               : value == "inout"  ? 4
                                                   : 0;
                    if (port.dir == 0)
                        error(dir_pos, "port '" + port.name + "' has the unknown direction '" +
                                           std::string(value) + "'");
                } else if (key == "bits") {
                    port.bits = read_bits(m);
                } else if (!read_range_key(key, port.offset, port.upto)) {
                    cur_.skip();
                }
            }
            if (dir_pos.line == 0) error(port.pos, "port '" + port.name + "' has no direction");
        }
    }

    // Room in the pools for the cells the rest of the text can hold at the
    // density of written netlists: a large module's pools then never move.
    // A guess short of the need only means growth; one far beyond it is
    // given back with the module (trim_pools), and ends the guessing, as a
    // file of many small modules would otherwise pay for it module by module.
    void reserve_pools(RawModule& m) {
        if (!guess_pools_) return;
        const std::size_t rest = cur_.remaining();
        m.cells.reserve(m.cells.size() + rest / 256);
        m.conns.reserve(m.conns.size() + rest / 64);
        m.bits.reserve(m.bits.size() + rest / 32);
    }

    template <class T>
    bool trim(Pool<T>& pool) {
        if (pool.size() >= pool.capacity() / 4) return false;
        pool.shrink_to_fit();
        return true;
    }
    void trim_pools(RawModule& m) {
        const bool cells = trim(m.cells);
        const bool conns = trim(m.conns);
        if (trim(m.bits) || cells || conns) guess_pools_ = false;
    }

    void read_cells(RawModule& m) {
        std::string_view name;
        if (m.cells.empty()) reserve_pools(m);
        if (!cur_.begin_object()) return;
        while (!stopped() && cur_.next_member(name)) {
            RawCell& cell = room_for_one(m.cells).emplace_back();
            cell.name = kept(name, m);
            cell.pos = cur_.pos();
            read_cell(m, cell);
        }
    }

    void read_cell(RawModule& m, RawCell& cell) {
        std::string_view key, type;
        if (!cur_.begin_object()) return;
        while (cur_.next_member(key)) {
            if (key == "type") {
                if (cur_.string(type)) cell.type = kept(type, m);
            } else if (key == "parameters") {
                read_params(cell);
            } else if (key == "attributes") {
                read_cell_attrs(m, cell);
            } else if (key == "connections") {
                read_conns(m, cell);
            } else {
                cur_.skip();
            }
        }
        if (!cur_.failed() && cell.type.empty())
            error(cell.pos, "cell '" + std::string(cell.name) + "' has no type");
    }

    // Like the connections, a second list adds to the first.
    void read_cell_attrs(RawModule& m, RawCell& cell) {
        if (cell.attr_count == 0) cell.first_attr = static_cast<uint32_t>(m.cell_attrs.size());
        read_attrs(m.cell_attrs);
        cell.attr_count = static_cast<uint32_t>(m.cell_attrs.size() - cell.first_attr);
    }

    void read_params(RawCell& cell) {
        std::string_view name;
        if (!cur_.begin_object()) return;
        while (cur_.next_member(name)) {
            if (cell.params.line == 0) cell.params = cur_.pos();
            cur_.skip();
        }
    }

    // A cell's connections follow each other in the module's pool (nothing
    // else adds to it while a cell is read, a second list included).
    void read_conns(RawModule& m, RawCell& cell) {
        std::string_view port;
        if (cell.conn_count == 0) cell.first_conn = static_cast<uint32_t>(m.conns.size());
        if (!cur_.begin_object()) return;
        while (cur_.next_member(port)) {
            RawConn& conn = room_for_one(m.conns).emplace_back();
            conn.port = kept(port, m);
            conn.pos = cur_.pos();
            conn.bits = read_bits(m);
            ++cell.conn_count;
        }
    }

    void read_nets(RawModule& m) {
        std::string_view name, key;
        std::string value;
        bool is_string = false;
        if (!cur_.begin_object()) return;
        while (!stopped() && cur_.next_member(name)) {
            RawNet& net = room_for_one(m.nets).emplace_back();
            net.name = kept(name, m);
            if (!cur_.begin_object()) return;
            while (cur_.next_member(key)) {
                if (key == "hide_name") {
                    if (cur_.scalar(value, is_string)) net.hidden = value != "0";
                } else if (key == "bits") {
                    net.bits = read_bits(m);
                } else if (key == "attributes") {
                    read_attrs(net.attrs);
                } else if (!read_range_key(key, net.offset, net.upto)) {
                    cur_.skip();
                }
            }
        }
    }

    std::string_view text_;
    JSON_CURSOR cur_;
    BR_DIAGNOSTICS& diag_;
    bool guess_pools_ = true;  // reserve_pools has not guessed far beyond a module yet
};

// --- Step two: raw modules to modules -----------------------------------------------------

/// How a cell of the gate library maps: the primitive, its pins in order
/// with the cell port each takes (null: unconnected) and which are inverted.
struct PinMap {
    const char* pin;
    std::string_view port;  // compared with the text's port names, cell after cell
    bool inverted;
};

struct GateMap {
    const char* type;
    int32_t prim;
    uint16_t width;
    PinMap pins[4];
};

constexpr uint16_t kNoWidth = 0xFFFF;

// The two-input gates and their kin, each one primitive.
const GateMap kGates[] = {
    {"$_BUF_", HX_PRIM_BUF, kNoWidth, {{"IN", "A", false}, {"OUT", "Y", false}}},
    {"$_NOT_", HX_PRIM_BUF, kNoWidth, {{"IN", "A", true}, {"OUT", "Y", false}}},
    {"$_AND_", HX_PRIM_AND, 2, {{"IN0", "A", false}, {"IN1", "B", false}, {"OUT", "Y", false}}},
    {"$_NAND_", HX_PRIM_OR, 2, {{"IN0", "A", true}, {"IN1", "B", true}, {"OUT", "Y", false}}},
    {"$_OR_", HX_PRIM_OR, 2, {{"IN0", "A", false}, {"IN1", "B", false}, {"OUT", "Y", false}}},
    {"$_NOR_", HX_PRIM_AND, 2, {{"IN0", "A", true}, {"IN1", "B", true}, {"OUT", "Y", false}}},
    {"$_XOR_", HX_PRIM_XOR, 2, {{"IN0", "A", false}, {"IN1", "B", false}, {"OUT", "Y", false}}},
    {"$_XNOR_", HX_PRIM_XOR, 2, {{"IN0", "A", false}, {"IN1", "B", true}, {"OUT", "Y", false}}},
    {"$_ANDNOT_", HX_PRIM_AND, 2, {{"IN0", "A", false}, {"IN1", "B", true}, {"OUT", "Y", false}}},
    {"$_ORNOT_", HX_PRIM_OR, 2, {{"IN0", "A", false}, {"IN1", "B", true}, {"OUT", "Y", false}}},
    {"$_MUX_",
     HX_PRIM_MUX,
     kNoWidth,
     {{"INA", "A", false}, {"INB", "B", false}, {"SEL", "S", false}, {"OUT", "Y", false}}},
    {"$_NMUX_",
     HX_PRIM_MUX,
     kNoWidth,
     {{"INA", "A", true}, {"INB", "B", true}, {"SEL", "S", false}, {"OUT", "Y", false}}},
    {"$_TBUF_",
     HX_PRIM_TRI,
     kNoWidth,
     {{"IN", "A", false}, {"CTL", "E", false}, {"OUT", "Y", false}}},
};

/// AOI3, OAI3, AOI4, OAI4: an inner gate or two, then the output gate of
/// their inverted outputs (with C inverted for the three-input ones).
struct GroupMap {
    const char* type;
    int32_t inner;
    int32_t outer;
    bool four;
};

const GroupMap kGroups[] = {
    {"$_AOI3_", HX_PRIM_AND, HX_PRIM_AND, false},
    {"$_OAI3_", HX_PRIM_OR, HX_PRIM_OR, false},
    {"$_AOI4_", HX_PRIM_AND, HX_PRIM_AND, true},
    {"$_OAI4_", HX_PRIM_OR, HX_PRIM_OR, true},
};

/// A flip-flop or latch family: the letters after the family name say, in
/// order, the polarity (P/N) of each port listed, or (0/1) the value a reset
/// gives. `R` is the reset port; `V` the value it gives.
struct SeqFamily {
    const char* family;
    int32_t prim;
    const char* letters;  // of C/E (clock or enable), R, V, S, G (gating enable)
    bool sync;            // R is synchronous
    bool gated;           // a synchronous reset acts only when enabled
};

const SeqFamily kSeqFamilies[] = {
    {"DFF", HX_PRIM_FF, "C", false, false},
    {"DFF", HX_PRIM_FF, "CRV", false, false},
    {"DFFE", HX_PRIM_FF, "CG", false, false},
    {"DFFE", HX_PRIM_FF, "CRVG", false, false},
    {"SDFF", HX_PRIM_SFF, "CRV", true, false},
    {"SDFFE", HX_PRIM_SFF, "CRVG", true, false},
    {"SDFFCE", HX_PRIM_SFF, "CRVG", true, true},
    {"DFFSR", HX_PRIM_FF, "CSR", false, false},
    {"DFFSRE", HX_PRIM_FF, "CSRG", false, false},
    {"DLATCH", HX_PRIM_LATCH, "E", false, false},
    {"DLATCH", HX_PRIM_LATCH, "ERV", false, false},
    {"DLATCHSR", HX_PRIM_LATCH, "ESR", false, false},
    {"SR", HX_PRIM_LATCH, "SR", false, false},
};

/// A parsed flip-flop or latch type.
struct SeqCell {
    const SeqFamily* family = nullptr;
    bool neg_c = false, neg_g = false, neg_r = false, neg_s = false;
    bool value = false;  // what R gives
};

bool parse_seq(std::string_view type, SeqCell& out) {
    if (type.size() < 5 || type.substr(0, 2) != "$_" || type.back() != '_') return false;
    type = type.substr(2, type.size() - 3);
    const std::size_t cut = type.rfind('_');
    if (cut == std::string_view::npos) return false;
    const std::string_view family = type.substr(0, cut);
    const std::string_view letters = type.substr(cut + 1);
    for (const SeqFamily& f : kSeqFamilies) {
        if (family != f.family || letters.size() != std::strlen(f.letters)) continue;
        bool ok = true;
        for (std::size_t k = 0; k < letters.size() && ok; ++k) {
            const char role = f.letters[k];
            const char c = letters[k];
            if (role == 'V') {
                ok = c == '0' || c == '1';
                out.value = c == '1';
                continue;
            }
            ok = c == 'P' || c == 'N';
            const bool neg = c == 'N';
            if (role == 'C' || role == 'E') out.neg_c = neg;
            if (role == 'G') out.neg_g = neg;
            if (role == 'R') out.neg_r = neg;
            if (role == 'S') out.neg_s = neg;
        }
        if (!ok) return false;
        out.family = &f;
        return true;
    }
    return false;
}

/// Where a bit number's net is found: directly for the dense numbers a
/// synthesis tool writes, through a hash table for any others.
class BitNets {
  public:
    void reserve_dense(uint32_t limit) { dense_.assign(limit, BR_NO_NET); }
    uint32_t* find(uint32_t bit) {
        if (bit < dense_.size()) return dense_[bit] == BR_NO_NET ? nullptr : &dense_[bit];
        auto it = sparse_.find(bit);
        return it == sparse_.end() ? nullptr : &it->second;
    }
    void set(uint32_t bit, uint32_t net) {
        if (bit < dense_.size()) {
            dense_[bit] = net;
        } else {
            sparse_[bit] = net;
        }
    }

  private:
    std::vector<uint32_t> dense_;
    std::unordered_map<uint32_t, uint32_t> sparse_;
};

class ModuleBuilder {
  public:
    // The cells of `raw` give up their names and attributes to the module.
    ModuleBuilder(RawModule& raw, const std::vector<RawModule>& all,
                  const std::unordered_map<std::string, uint32_t>& index, BR_MODULE& out,
                  BR_DIAGNOSTICS& diag)
        : raw_(raw), all_(all), index_(index), out_(out), diag_(diag) {}

    void run() {
        out_.name = raw_.name;
        out_.attrs = raw_.attrs;
        // Room for every net this module can have (a net per bit written, the
        // constants, two inner nets per cell): the nets are made without moving.
        out_.nets.reserve(raw_.bits.size() + 2 * raw_.cells.size() + 2);
        out_.cells.reserve(raw_.cells.size() + 2);  // most cells are one primitive
        size_bit_table();
        name_nets();
        add_ports();
        for (RawCell& cell : raw_.cells) {
            if (diag_.run_ended()) return;
            add_cell(cell);
        }
        add_constants();
        invent_names();
        names_.clear();
    }

  private:
    void error(JSON_POS pos, const std::string& text) { json_error(diag_, pos, text); }
    std::string cell_where(const RawCell& cell) const {
        return "cell '" + std::string(cell.name) + "' of type '" + std::string(cell.type) + "'";
    }

    // Bit numbers up to four times the bits written are looked up directly.
    void size_bit_table() {
        const uint64_t limit = 4 * static_cast<uint64_t>(raw_.bits.size()) + 64;
        uint32_t top = 0;
        for (const uint32_t bit : raw_.bits)
            if (bit <= kMaxBit && bit >= top) top = bit + 1;
        bit_nets_.reserve_dense(static_cast<uint32_t>(top <= limit ? top : limit));
    }

    // The net of a bit, made on first sight; BR_NO_NET for x and z.
    uint32_t net_of(uint32_t bit) {
        if (bit == kBitX || bit == kBitZ) return BR_NO_NET;
        if (bit == kBit0 || bit == kBit1) {
            uint32_t& net = bit == kBit0 ? zero_ : one_;
            if (net == BR_NO_NET) net = new_net();
            return net;
        }
        if (uint32_t* net = bit_nets_.find(bit)) return *net;
        const uint32_t net = new_net();
        bit_nets_.set(bit, net);
        return net;
    }

    uint32_t new_net() {
        out_.nets.emplace_back();
        return static_cast<uint32_t>(out_.nets.size() - 1);
    }

    // Gives `net` the name unless another net has it; one lookup.
    bool claim_name(uint32_t net, std::string_view name) {
        bool added = false;
        names_.find_or_add(
            name, net, [&](uint32_t n) { return std::string_view(out_.nets[n].name); }, added);
        if (added) out_.nets[net].name = name;
        return added;
    }

    // Gives bit i of a name to the net of its bit unless that net has a name
    // or the bit's name is taken. Most bits of a wide name are named before:
    // the name is only spelled out for a net that has none.
    bool offer_name(uint32_t bit, std::string_view base, uint32_t width, int64_t offset, bool upto,
                    uint32_t i) {
        const uint32_t net = net_of(bit);
        if (net == BR_NO_NET || !out_.nets[net].name.empty()) return false;
        if (width == 1 && offset == 0) return claim_name(net, base);
        bit_name(base, width, offset, upto, i, spelled_);
        return claim_name(net, spelled_);
    }

    void name_nets() {
        reserve_names();
        for (const RawPort& port : raw_.ports)
            for (uint32_t i = 0; i < port.bits.count; ++i)
                offer_name(raw_.bits[port.bits.first + i], port.name, port.bits.count, port.offset,
                           port.upto, i);
        for (const bool hidden : {false, true}) {
            for (const RawNet& net : raw_.nets) {
                if (net.hidden != hidden) continue;
                for (uint32_t i = 0; i < net.bits.count; ++i) {
                    const uint32_t bit = raw_.bits[net.bits.first + i];
                    if (offer_name(bit, net.name, net.bits.count, net.offset, net.upto, i) &&
                        !net.attrs.empty())
                        out_.nets[net_of(bit)].attrs = net.attrs;
                }
            }
        }
    }

    // A name per named bit at most: the index never rehashes while filled.
    void reserve_names() {
        std::size_t named = 0;
        for (const RawPort& port : raw_.ports)
            named += port.bits.count;
        for (const RawNet& net : raw_.nets)
            named += net.bits.count;
        names_.reserve(std::min(named, raw_.bits.size()));
    }

    void add_ports() {
        std::unordered_map<std::string, uint32_t> seen;
        for (const RawPort& port : raw_.ports) {
            for (uint32_t i = 0; i < port.bits.count; ++i) {
                BR_PORT& p = out_.ports.emplace_back();
                p.name = bit_name(port.name, port.bits.count, port.offset, port.upto, i);
                p.dir = port.dir;
                p.net = net_of(raw_.bits[port.bits.first + i]);
                if (!seen.emplace(p.name, 0).second)
                    error(port.pos, "port bit '" + p.name + "' is named twice");
            }
        }
    }

    std::span<const RawConn> conns_of(const RawCell& cell) const {
        return {raw_.conns.data() + cell.first_conn, cell.conn_count};
    }
    std::span<BR_ATTR> attrs_of(const RawCell& cell) const {
        return {raw_.cell_attrs.data() + cell.first_attr, cell.attr_count};
    }

    const RawConn* find_conn(const RawCell& cell, std::string_view port) const {
        for (const RawConn& conn : conns_of(cell))
            if (conn.port == port) return &conn;
        return nullptr;
    }

    // The one bit a gate library port connects, checking its width;
    // kBitBad after an error.
    uint32_t gate_bit(const RawCell& cell, std::string_view port, bool output) {
        const RawConn* conn = find_conn(cell, port);
        if (conn == nullptr) {
            error(cell.pos, cell_where(cell) + " has no connection '" + std::string(port) + "'");
            return kBitBad;
        }
        if (conn->bits.count != 1) {
            error(conn->pos, "connection '" + std::string(conn->port) + "' of " + cell_where(cell) +
                                 " has " + std::to_string(conn->bits.count) + " bits, expected 1");
            return kBitBad;
        }
        const uint32_t bit = raw_.bits[conn->bits.first];
        if (output && (bit == kBit0 || bit == kBit1)) {
            error(conn->pos, "output '" + std::string(conn->port) + "' of " + cell_where(cell) +
                                 " drives the constant \"" + (bit == kBit0 ? "0" : "1") + "\"");
            return kBitBad;
        }
        return bit;
    }

    // Every connection of a gate library cell names one of its ports.
    // The ports of a cell of the gate library: a few, known at compile time.
    struct PortList {
        std::string_view names[6];
        std::size_t count = 0;
        void add(std::string_view name) { names[count++] = name; }
    };

    bool check_ports(const RawCell& cell, std::initializer_list<std::string_view> ports) {
        PortList list;
        for (const std::string_view port : ports)
            list.add(port);
        return check_ports(cell, list);
    }
    bool check_ports(const RawCell& cell, const PortList& ports) {
        bool ok = true;
        for (const RawConn& conn : conns_of(cell)) {
            bool known = false;
            for (std::size_t k = 0; k < ports.count && !known; ++k)
                known = conn.port == ports.names[k];
            if (known) continue;
            error(conn.pos, cell_where(cell) + " has no port '" + std::string(conn.port) + "'");
            ok = false;
        }
        if (cell.params.line != 0) {
            error(cell.params, cell_where(cell) + " has parameters, which are not read");
            ok = false;
        }
        return ok;
    }

    BR_CELL& new_cell(std::string name, int32_t prim, uint16_t width) {
        BR_CELL& cell = out_.cells.emplace_back();
        cell.name = std::move(name);
        cell.prim = prim;
        cell.width = width;
        return cell;
    }

    // A net of a gate group, named after the cell.
    uint32_t inner_net(const std::string& cell, const char* suffix) {
        const uint32_t net = new_net();
        invented_.push_back({net, cell + suffix});
        return net;
    }

    void add_cell(RawCell& cell) {
        static const auto gates = [] {
            std::unordered_map<std::string_view, const GateMap*> map;
            for (const GateMap& gate : kGates)
                map.emplace(gate.type, &gate);
            return map;
        }();
        if (const auto it = gates.find(cell.type); it != gates.end())
            return add_gate(cell, *it->second);
        for (const GroupMap& group : kGroups) {
            if (cell.type == group.type) return add_group(cell, group);
        }
        SeqCell seq;
        if (parse_seq(cell.type, seq)) return add_seq(cell, seq);
        const auto it = index_.find(std::string(cell.type));
        if (it == index_.end()) {
            error(cell.pos, "cell '" + std::string(cell.name) + "' has the unknown type '" +
                                std::string(cell.type) + "'");
            return;
        }
        const RawModule& module = all_[it->second];
        if (!module.primitive.empty()) return add_library_cell(cell, module);
        add_instance(cell, module);
    }

    // The cell that takes the raw cell's name comes last: it takes the name
    // and the attributes over.
    BR_CELL& last_cell(RawCell& cell, int32_t prim, uint16_t width) {
        BR_CELL& out = new_cell(std::string(cell.name), prim, width);
        const std::span<BR_ATTR> attrs = attrs_of(cell);
        out.attrs = BR_ATTRS::List(std::make_move_iterator(attrs.begin()),
                                   std::make_move_iterator(attrs.end()));
        return out;
    }

    void add_gate(RawCell& cell, const GateMap& gate) {
        PortList ports;
        for (const PinMap& pin : gate.pins)
            if (pin.pin != nullptr) ports.add(pin.port);
        bool ok = check_ports(cell, ports);
        std::vector<BR_CONN> conns;
        conns.reserve(ports.count);
        for (const PinMap& pin : gate.pins) {
            if (pin.pin == nullptr) break;
            const uint32_t bit = gate_bit(cell, pin.port, std::strcmp(pin.pin, "OUT") == 0);
            ok = ok && bit != kBitBad;
            conns.push_back({pin.pin, net_of(bit), pin.inverted});
        }
        if (!ok) return;
        last_cell(cell, gate.prim, gate.width).conns = std::move(conns);
    }

    void add_group(RawCell& cell, const GroupMap& group) {
        const bool ok = group.four ? check_ports(cell, {"A", "B", "C", "D", "Y"})
                                   : check_ports(cell, {"A", "B", "C", "Y"});
        const uint32_t a = gate_bit(cell, "A", false), b = gate_bit(cell, "B", false),
                       c = gate_bit(cell, "C", false);
        const uint32_t d = group.four ? gate_bit(cell, "D", false) : kBit0;
        const uint32_t y = gate_bit(cell, "Y", true);
        if (!ok || a == kBitBad || b == kBitBad || c == kBitBad || d == kBitBad || y == kBitBad)
            return;
        const uint32_t t = inner_net(std::string(cell.name), "$t");
        new_cell(std::string(cell.name) + "$a", group.inner, 2).conns = {
            {"IN0", net_of(a), false}, {"IN1", net_of(b), false}, {"OUT", t, false}};
        uint32_t second = net_of(c);
        if (group.four) {
            second = inner_net(std::string(cell.name), "$u");
            new_cell(std::string(cell.name) + "$b", group.inner, 2).conns = {
                {"IN0", net_of(c), false}, {"IN1", net_of(d), false}, {"OUT", second, false}};
        }
        last_cell(cell, group.outer, 2).conns = {
            {"IN0", t, true}, {"IN1", second, true}, {"OUT", net_of(y), false}};
    }

    void add_seq(RawCell& cell, const SeqCell& seq) {
        const SeqFamily& f = *seq.family;
        const bool latch = f.prim == HX_PRIM_LATCH;
        const bool has_d = std::strcmp(f.family, "SR") != 0;
        const bool has_c = std::strchr(f.letters, 'C') != nullptr || f.letters[0] == 'E';
        const bool has_g = std::strchr(f.letters, 'G') != nullptr;
        const bool has_r = std::strchr(f.letters, 'R') != nullptr;
        const bool has_s = std::strchr(f.letters, 'S') != nullptr;
        PortList ports;
        ports.add("Q");
        if (has_d) ports.add("D");
        if (has_c) ports.add(latch ? "E" : "C");
        if (has_g) ports.add("E");
        if (has_r) ports.add("R");
        if (has_s) ports.add("S");
        bool ok = check_ports(cell, ports);
        uint32_t bits[6];  // Q D C G R S
        for (std::size_t k = 0; k < ports.count; ++k) {
            bits[k] = gate_bit(cell, ports.names[k], k == 0);
            ok = ok && bits[k] != kBitBad;
        }
        if (!ok) return;
        auto bit = [&](std::string_view port) {
            for (std::size_t k = 0; k < ports.count; ++k)
                if (ports.names[k] == port) return bits[k];
            return kBitBad;
        };
        std::vector<BR_CONN> conns;
        conns.reserve(8);
        auto set = [&](const char* pin, uint32_t net, bool inverted) {
            for (BR_CONN& conn : conns)
                if (conn.pin == pin) conn = {pin, net, inverted};
        };
        static const std::vector<const char*> kLatchPins{"IN", "CTL", "SET", "RST", "OUT"};
        static const std::vector<const char*> kSffPins{"IN",  "CLK",  "CE",   "SET",
                                                       "RST", "SSET", "SRST", "OUT"};
        static const std::vector<const char*> kFfPins{"IN", "CLK", "CE", "SET", "RST", "OUT"};
        for (const char* pin : latch ? kLatchPins : f.prim == HX_PRIM_SFF ? kSffPins : kFfPins)
            conns.push_back({pin, BR_NO_NET, false});
        set("OUT", net_of(bit("Q")), false);
        if (has_d) set("IN", net_of(bit("D")), false);
        if (latch) {
            set("CTL", has_c ? net_of(bit("E")) : net_of(kBit0), seq.neg_c && has_c);
        } else {
            set("CLK", net_of(bit("C")), seq.neg_c);
            if (has_g) set("CE", net_of(bit("E")), seq.neg_g);
        }
        if (has_s) set("SET", net_of(bit("S")), seq.neg_s);
        if (has_r && !f.sync && !has_s) set(seq.value ? "SET" : "RST", net_of(bit("R")), seq.neg_r);
        if (has_r && has_s) set("RST", net_of(bit("R")), seq.neg_r);
        if (has_r && f.sync && !f.gated)
            set(seq.value ? "SSET" : "SRST", net_of(bit("R")), seq.neg_r);
        if (has_r && f.gated) {
            const uint32_t t = inner_net(std::string(cell.name), "$t");
            new_cell(std::string(cell.name) + "$a", HX_PRIM_AND, 2).conns = {
                {"IN0", net_of(bit("R")), seq.neg_r},
                {"IN1", net_of(bit("E")), seq.neg_g},
                {"OUT", t, false}};
            set(seq.value ? "SSET" : "SRST", t, false);
        }
        last_cell(cell, f.prim, kNoWidth).conns = std::move(conns);
    }

    // A cell of the writer's primitive library: "TYPE" or "TYPE WIDTH".
    void add_library_cell(const RawCell& cell, const RawModule& module);
    void add_instance(const RawCell& cell, const RawModule& module);

    void add_constants() {
        if (zero_ != BR_NO_NET) {
            new_cell("$zero", HX_PRIM_ZERO, kNoWidth).conns = {{"OUT", zero_, false}};
            if (out_.nets[zero_].name.empty()) invented_.push_back({zero_, "$zero"});
        }
        if (one_ != BR_NO_NET) {
            new_cell("$one", HX_PRIM_ONE, kNoWidth).conns = {{"OUT", one_, false}};
            if (out_.nets[one_].name.empty()) invented_.push_back({one_, "$one"});
        }
    }

    // Names for nets no name carries: the suggested one, else "$bit<net>",
    // made unique with a suffix.
    void invent_names() {
        // Few nets have a suggestion (constants, inner nets of gate groups).
        std::unordered_map<uint32_t, std::string> suggested;
        for (auto& [net, name] : invented_)
            suggested.insert_or_assign(net, std::move(name));
        std::unordered_map<std::string, uint32_t> suffixes;
        for (uint32_t net = 0; net < out_.nets.size(); ++net) {
            BR_NET& n = out_.nets[net];
            if (!n.name.empty()) continue;
            const auto it = suggested.find(net);
            std::string base = it == suggested.end() || it->second.empty()
                                   ? "$net" + std::to_string(net)
                                   : it->second;
            // Suffixes go on from the last one a base was given, so that many
            // nets of one base cost no more than one each.
            std::string name = base;
            for (uint32_t& k = suffixes[base]; !claim_name(net, name);)
                name = base + "$" + std::to_string(++k);
            n.invented = true;
        }
    }

    RawModule& raw_;
    const std::vector<RawModule>& all_;
    const std::unordered_map<std::string, uint32_t>& index_;
    BR_MODULE& out_;
    BR_DIAGNOSTICS& diag_;
    BitNets bit_nets_;
    // The nets by the names given them.
    BR_NAME_INDEX names_;
    std::string spelled_;  // the name of a bit of a wide name
    std::vector<std::pair<uint32_t, std::string>> invented_;
    uint32_t zero_ = BR_NO_NET;
    uint32_t one_ = BR_NO_NET;
};

void ModuleBuilder::add_library_cell(const RawCell& cell, const RawModule& module) {
    const std::string& described = module.primitive;
    const std::size_t space = described.find(' ');
    const int32_t prim = json_prim_of(std::string_view(described).substr(0, space));
    uint32_t width = kNoWidth;
    if (space != std::string::npos) {
        const char* end = described.data() + described.size();
        if (std::from_chars(described.data() + space + 1, end, width).ptr != end) width = 0;
    }
    const bool wide = prim >= 0 && hx_prim_takes_width(prim);
    if (prim < 0 || wide != (width != kNoWidth) || (wide && width >= kNoWidth) ||
        hx_prim_pin_count(prim, static_cast<uint16_t>(width)) == 0) {
        error(module.pos,
              "module '" + module.name + "' has the unknown primitive \"" + described + "\"");
        return;
    }
    if (cell.params.line != 0) {
        error(cell.params, cell_where(cell) + " has parameters, which are not read");
        return;
    }
    BR_CELL& out = new_cell(std::string(cell.name), prim, static_cast<uint16_t>(width));
    hx_prim_for_each_pin(
        prim, static_cast<uint16_t>(width), [&](int32_t role, uint16_t ordinal, bool repeated) {
            out.conns.push_back(
                {hx_prim_pin_name(role, repeated ? ordinal : HX_NO_INDEX), BR_NO_NET, false});
        });
    // Pins by name: a memory has thousands.
    std::unordered_map<std::string_view, uint32_t> pins;
    for (uint32_t k = 0; k < out.conns.size(); ++k)
        pins.emplace(out.conns[k].pin, k);
    auto pin = [&](std::string_view name) -> BR_CONN* {
        const auto it = pins.find(name);
        return it == pins.end() ? nullptr : &out.conns[it->second];
    };
    for (const RawConn& conn : conns_of(cell)) {
        BR_CONN* target = pin(conn.port);
        if (target == nullptr) {
            error(conn.pos, cell_where(cell) + " has no port '" + std::string(conn.port) + "'");
        } else if (conn.bits.count != 1) {
            error(conn.pos, "connection '" + std::string(conn.port) + "' of " + cell_where(cell) +
                                " has " + std::to_string(conn.bits.count) + " bits, expected 1");
        } else {
            target->net = net_of(raw_.bits[conn.bits.first]);
        }
    }
    for (const BR_ATTR& attr : attrs_of(cell)) {
        if (attr.name != kJsonInvAttr) {
            out.attrs.push_back(attr);
            continue;
        }
        std::string_view list = attr.value;
        while (!list.empty()) {
            const std::size_t cut = std::min(list.find(' '), list.size());
            if (cut > 0) {
                BR_CONN* target = pin(list.substr(0, cut));
                if (target == nullptr) {
                    error(cell.pos, "cell '" + std::string(cell.name) +
                                        "' inverts the unknown pin '" +
                                        std::string(list.substr(0, cut)) + "'");
                } else {
                    target->inverted = true;
                }
            }
            list.remove_prefix(std::min(cut + 1, list.size()));
        }
    }
}

void ModuleBuilder::add_instance(const RawCell& cell, const RawModule& module) {
    if (cell.params.line != 0) {
        error(cell.params, "cell '" + std::string(cell.name) + "' of module '" + module.name +
                               "' has parameters, which are not read");
        return;
    }
    BR_CELL& out = out_.cells.emplace_back();
    out.name = cell.name;
    out.module = module.name;
    const std::span<const BR_ATTR> attrs = attrs_of(cell);
    out.attrs = BR_ATTRS::List(attrs.begin(), attrs.end());
    for (const RawConn& conn : conns_of(cell)) {
        const auto it = module.port_index.find(std::string(conn.port));
        if (it == module.port_index.end()) {
            error(conn.pos,
                  "module '" + module.name + "' has no port '" + std::string(conn.port) + "'");
            continue;
        }
        const RawPort& port = module.ports[it->second];
        // An empty list leaves the port unconnected.
        if (conn.bits.count != port.bits.count && conn.bits.count != 0) {
            error(conn.pos, "connection '" + std::string(conn.port) + "' of cell '" +
                                std::string(cell.name) + "' has " +
                                std::to_string(conn.bits.count) + " bits, the port " +
                                std::to_string(port.bits.count));
            continue;
        }
        for (uint32_t i = 0; i < conn.bits.count; ++i) {
            const uint32_t net = net_of(raw_.bits[conn.bits.first + i]);
            if (net == BR_NO_NET) continue;
            out.conns.push_back(
                {bit_name(port.name, port.bits.count, port.offset, port.upto, i), net, false});
        }
    }
}

using ModuleIndex = std::unordered_map<std::string, uint32_t>;

class ModuleOrder {
  public:
    ModuleOrder(const std::vector<RawModule>& modules, const ModuleIndex& index,
                BR_DIAGNOSTICS& diag)
        : modules_(modules), index_(index), diag_(diag) {}

    // Modules children first, the top last; false after an error.
    bool run(std::vector<uint32_t>& order) {
        const uint32_t top = find_top();
        if (top == kNone) return false;
        state_.assign(modules_.size(), 0);
        for (uint32_t m = 0; m < modules_.size(); ++m) {
            if (m == top || !modules_[m].primitive.empty()) continue;
            if (!visit(m, top, order)) return false;
        }
        return visit(top, kNone, order);
    }

  private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // The module a cell instantiates, or kNone.
    uint32_t child(const RawCell& cell) const {
        const auto it = index_.find(std::string(cell.type));
        if (it == index_.end() || !modules_[it->second].primitive.empty()) return kNone;
        return it->second;
    }

    uint32_t find_top() {
        std::vector<bool> used(modules_.size(), false);
        for (const RawModule& m : modules_)
            for (const RawCell& cell : m.cells)
                if (child(cell) != kNone) used[child(cell)] = true;
        uint32_t marked = kNone, unused = kNone, unused_count = 0;
        std::string names;
        for (uint32_t m = 0; m < modules_.size(); ++m) {
            const RawModule& module = modules_[m];
            if (!module.primitive.empty()) continue;
            if (module.top) {
                if (marked != kNone) {
                    json_error(diag_, module.pos,
                               "modules '" + modules_[marked].name + "' and '" + module.name +
                                   "' are both marked top");
                    return kNone;
                }
                marked = m;
            }
            if (used[m]) continue;
            unused = m;
            names += (unused_count++ == 0 ? "'" : ", '") + module.name + "'";
        }
        if (marked != kNone) return marked;
        if (unused_count == 1) return unused;
        if (unused_count == 0) {
            // Only a cycle of instances leaves no module uninstantiated: the
            // walk reports it.
            std::vector<uint32_t> order;
            state_.assign(modules_.size(), 0);
            for (uint32_t m = 0; m < modules_.size(); ++m)
                if (modules_[m].primitive.empty() && !visit(m, kNone, order)) return kNone;
            json_error(diag_, {}, "the netlist holds no module");
        } else {
            json_error(diag_, {},
                       "no module is marked top and several are not instantiated (" + names + ")");
        }
        return kNone;
    }

    // Appends `root` and what it instantiates, children first; `avoid` (the
    // top) may not be reached.
    bool visit(uint32_t root, uint32_t avoid, std::vector<uint32_t>& order) {
        if (state_[root] == 2) return true;
        std::vector<std::pair<uint32_t, std::size_t>> stack{{root, 0}};
        state_[root] = 1;
        while (!stack.empty()) {
            auto& [m, next] = stack.back();
            const auto& cells = modules_[m].cells;
            if (next == cells.size()) {
                state_[m] = 2;
                order.push_back(m);
                stack.pop_back();
                continue;
            }
            const RawCell& cell = cells[next++];
            const uint32_t c = child(cell);
            if (c == kNone || state_[c] == 2) continue;
            if (state_[c] == 1 || c == avoid) {
                json_error(diag_, cell.pos,
                           "cell '" + std::string(cell.name) + "' of module '" + modules_[m].name +
                               "' instantiates '" + std::string(cell.type) +
                               (c == avoid ? "', the top module" : "', which contains it"));
                return false;
            }
            state_[c] = 1;
            stack.emplace_back(c, 0);
        }
        return true;
    }

    const std::vector<RawModule>& modules_;
    const ModuleIndex& index_;
    BR_DIAGNOSTICS& diag_;
    std::vector<uint8_t> state_;  // 0 unseen, 1 on the path, 2 done
};

bool index_modules(std::vector<RawModule>& modules, ModuleIndex& index, BR_DIAGNOSTICS& diag) {
    for (uint32_t m = 0; m < modules.size(); ++m) {
        RawModule& module = modules[m];
        if (!index.emplace(module.name, m).second)
            json_error(diag, module.pos, "module '" + module.name + "' is defined twice");
        for (uint32_t p = 0; p < module.ports.size(); ++p)
            if (!module.port_index.emplace(module.ports[p].name, p).second)
                json_error(diag, module.ports[p].pos,
                           "port '" + module.ports[p].name + "' of module '" + module.name +
                               "' is defined twice");
    }
    return diag.error_count() == 0;
}

}  // namespace

bool br_read_json(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag) {
    std::vector<RawModule> modules;
    if (!RawReader(text, diag).read(modules)) return false;
    ModuleIndex index;
    std::vector<uint32_t> order;
    if (!index_modules(modules, index, diag) || !ModuleOrder(modules, index, diag).run(order))
        return false;
    netlist.modules.clear();
    netlist.modules.reserve(order.size());
    for (const uint32_t m : order) {
        if (diag.run_ended()) return false;
        ModuleBuilder(modules[m], modules, index, netlist.modules.emplace_back(), diag).run();
    }
    return diag.error_count() == 0;
}
