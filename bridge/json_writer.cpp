// Modules to the JSON netlist of synthesis tools, as yosys's read_json reads
// it. What maps to what (the reverse of json_reader.cpp where it can be):
//  - Net k is bit k + 2; a net driven by a ONE or ZERO primitive is the
//    constant "1" or "0" wherever it is used. Invented names are hidden.
//  - Ports are one bit each, except that a run of ports `a[i]`, `a[i+1]`...
//    (or downwards) of one direction becomes the port `a` with its offset,
//    so buses keep their shape; module cells connect such ports as a whole.
//  - Primitives become cells of the internal gate library where one fits,
//    their inversion flags the negated variants: OR of two inverted inputs is
//    NAND, AND of them NOR, XOR with one inverted input XNOR, a two-input AND
//    or OR with one inverted input ANDNOT or ORNOT (the inverted input
//    second), an inverted output the dual gate. Gates of more than two inputs
//    become chains of two-input gates; an inverted input no variant takes, or
//    an inverted flip-flop output, gets a `$_NOT_` cell. FF, SFF and LATCH
//    become the $_DFF_/$_DFFE_/$_DFFSR_/$_DFFSRE_, $_SDFF_/$_SDFFE_ and
//    $_DLATCH_/$_DLATCHSR_ families; an unconnected clock or enable is "x".
//  - CKBUF, PAD, PULLUP, PULLDOWN, the memories, and SFFs with asynchronous
//    pins or both synchronous ones become cells of the black-box library of
//    json_cells.h, which the output defines first; their inversion flags go
//    into the cell attribute `hx_inverted`.
//  - Attributes: integer properties as 32-bit constants, text as text (with
//    one trailing space when it would read as a constant); other kinds are
//    counted as lost.
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "br_netlist.h"
#include "hx_prim_layout.h"
#include "json_cells.h"
#include "json_scan.h"
#include "port_file.h"

namespace {

// Bit values: a bit number, or a constant.
using Bit = int64_t;
// Constants are negative so they can never clash with a net's bit, since net bits start at 2;
// append_bit writes kBit0, kBit1 and kBitX as the strings "0", "1" and "x".
constexpr Bit kBit0 = -1;
constexpr Bit kBit1 = -2;
constexpr Bit kBitX = -3;

// The output buffer is written out once it holds 65536 bytes or more, checked after each module,
// after each cell and after each netname.
constexpr std::size_t kFlushAt = 1 << 16;

// One port of a gate cell written by emit. Name and direction are written unquoted, so they must
// be plain text with nothing to escape.
struct CellPort {
    const char* name;
    const char* dir;  // "input" or "output"
    Bit bit;
};

/// A port of the written module: a run of the view's ports.
struct PortGroup {
    std::string name;
    // Same codes as BR_PORT::dir: 1 is input, 2 and 3 are output, anything else is inout (see
    // direction).
    uint8_t dir = 0;
    std::vector<uint32_t> ports;  // view port indexes, bit 0 first
    // Lowest index of the run. With upto set, bit 0 holds the highest index: a[7], a[6], a[5],
    // a[4] gives offset 4, and bit 0 is 4 + 4 - 1 - 0 = 7.
    int64_t offset = 0;
    bool upto = false;
};

/// How a module's view ports were grouped, for the cells that instantiate it.
struct ModuleShape {
    std::vector<PortGroup> groups;
    // Every view port name, bus members included, maps to its group and its bit in that group;
    // write_instance finds a connection's place through this map.
    std::unordered_map<std::string, std::pair<uint32_t, uint32_t>> pin_at;  // group, bit
};

// Both 2 and 3 are written as outputs.
const char* direction(uint8_t dir) {
    switch (dir) {
        case 1:
            return "input";
        case 2:
        case 3:
            return "output";
        default:
            return "inout";
    }
}

// "name[index]" split into its parts; false for other names.
bool split_index(const std::string& name, std::string& base, int64_t& index) {
    // A name needs a base, a '[' and at least one digit, so four characters at the least. rfind
    // takes the last bracket: "m[1][2]" gives base "m[1]" and index 2.
    if (name.size() < 4 || name.back() != ']') return false;
    const std::size_t open = name.rfind('[');
    if (open == std::string::npos || open == 0 || open + 2 >= name.size()) return false;
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    // At most nine digits, so stoll cannot overflow.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A leading zero keeps the name whole: "a[01]" is not index 1, so two names never map to one
    // bit.
    if (digits.size() > 1 && digits[0] == '0') return false;
    base = name.substr(0, open);
    index = std::stoll(digits);
    return true;
}

// Groups runs of consecutive view ports into buses, in port order. A run needs one base name, one
// direction and indexes stepping by exactly one in a single direction. A run shorter than two
// stays a single port under its full name.
ModuleShape shape_of(const BR_MODULE& m) {
    ModuleShape shape;
    std::unordered_set<std::string> names;
    for (const BR_PORT& port : m.ports)
        names.insert(port.name);
    // `names` holds every port name and every base already taken by a bus. A run whose base is
    // already a name is never formed, so no two groups share a name.
    for (uint32_t p = 0; p < m.ports.size();) {
        PortGroup group;
        std::string base, next_base;
        int64_t first = 0, index = 0, step = 0;
        uint32_t end = p + 1;
        if (split_index(m.ports[p].name, base, first) && !names.count(base)) {
            for (; end < m.ports.size(); ++end) {
                if (!split_index(m.ports[end].name, next_base, index) || next_base != base ||
                    m.ports[end].dir != m.ports[p].dir)
                    break;
                // The second port fixes the direction, and every later port must keep it. For
                // a[3], a[4], a[5] the step is 1. For a[3], a[5], want is -1, so 5 must equal 2;
                // it does not, the run stops at one port, and a[3] stays a single port.
                const int64_t want = step != 0 ? step : index == first + 1 ? 1 : -1;
                if (index != first + want * (end - p)) break;
                step = want;
            }
        }
        // Runs of one port fall through to the else branch, which resets end in case the loop
        // never advanced.
        if (end - p >= 2) {
            // Bit i of the port is index offset + i, or offset + width - 1 - i
            // when the indexes fall.
            group.name = base;
            group.upto = step < 0;
            group.offset = group.upto ? first - (end - p) + 1 : first;
            // Later ports with the same base can no longer form a bus. With a[0], a[1], b, a[2],
            // a[3], the last two are written as the single ports "a[2]" and "a[3]".
            names.insert(base);
        } else {
            end = p + 1;
            group.name = m.ports[p].name;
        }
        group.dir = m.ports[p].dir;
        for (uint32_t k = p; k < end; ++k) {
            shape.pin_at.emplace(m.ports[k].name,
                                 std::make_pair(static_cast<uint32_t>(shape.groups.size()), k - p));
            group.ports.push_back(k);
        }
        shape.groups.push_back(std::move(group));
        p = end;
    }
    return shape;
}

// Builds the whole JSON text in text_ and writes it to the stream in chunks. Per-module state
// (module_, constant_, inverted_, next_bit_ and the name sets) is reset by start_module before
// each module is written.
class JsonWriter {
  public:
    JsonWriter(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses)
        : netlist_(netlist), out_(out), losses_(losses) {}

    // Every module's index and port shape is computed before any output. Instances look up the
    // shape of the module they instantiate, and that module may come later in the netlist.
    bool run() {
        for (uint32_t m = 0; m < netlist_.modules.size(); ++m) {
            module_index_.emplace(netlist_.modules[m].name, m);
            shapes_.push_back(shape_of(netlist_.modules[m]));
        }
        text_ += "{\n  \"creator\": \"vrx\",\n  \"modules\": {\n";
        bool first = true;
        // `first` is shared with the module loop, so the comma between members is right whether or
        // not any library module was written.
        write_library(first);
        for (uint32_t m = 0; m < netlist_.modules.size(); ++m) {
            if (!first) text_ += ",\n";
            first = false;
            write_module(m);
            // Returns false as soon as a flush reports failure. The closing braces are then never
            // written.
            if (!flush()) return false;
        }
        text_ += "\n  }\n}\n";
        // The final flush writes whatever remains, whatever its size.
        return flush(true);
    }

  private:
    bool flush(bool all = false) {
        // Below the threshold nothing is written, and only the stream's state is reported. The
        // buffer is cleared after each write.
        if (!all && text_.size() < kFlushAt) return !out_.failed();
        const bool ok = out_.write(text_.data(), text_.size());
        text_.clear();
        return ok;
    }

    // --- the black-box library ------------------------------------------------------------

    static bool library_prim(const BR_CELL& cell) {
        // These primitives have no gate-library cell and are written as black boxes.
        switch (cell.prim) {
            case HX_PRIM_CKBUF:
            case HX_PRIM_PAD:
            case HX_PRIM_PULLUP:
            case HX_PRIM_PULLDOWN:
            case HX_PRIM_RAM:
            case HX_PRIM_RAMS:
            case HX_PRIM_RAMD:
            case HX_PRIM_ROM:
                return true;
            case HX_PRIM_SFF:
                // An SFF goes to the black-box library only when write_sequential cannot express
                // it.
                return !sff_fits(cell);
            default:
                return false;
        }
    }

    // The connection of a primitive's pin of `role` (the first of a repeated
    // one), by position: a pin may have been renamed.
    static const BR_CONN* conn(const BR_CELL& cell, int32_t role) {
        // HX_NO_INDEX asks for the first pin of a repeated role. A cell with fewer connections
        // than the index yields nullptr, which callers treat as unconnected.
        const uint16_t index = hx_prim_pin_index(cell.prim, cell.width, role, HX_NO_INDEX);
        return index < cell.conns.size() ? &cell.conns[index] : nullptr;
    }
    static bool connected(const BR_CELL& cell, int32_t pin) {
        const BR_CONN* c = conn(cell, pin);
        return c != nullptr && c->net != BR_NO_NET;
    }
    // An SFF that the gate library has a cell for.
    static bool sff_fits(const BR_CELL& cell) {
        // An SFF fits when it has no asynchronous set or reset and at most one of its synchronous
        // set and reset. An SFF with only SSET connected becomes an $_SDFF_ cell with reset value
        // 1.
        return !connected(cell, HX_PPIN_SET) && !connected(cell, HX_PPIN_RST) &&
               !(connected(cell, HX_PPIN_SSET) && connected(cell, HX_PPIN_SRST));
    }

    static std::string library_name(const BR_CELL& cell) {
        std::string name = std::string("hx_") + json_prim_keyword(cell.prim);
        // The width is part of the name for primitives that take one. Two cells of the same
        // primitive with widths 4 and 8 then get two library modules, ending in "_4" and "_8".
        if (hx_prim_takes_width(cell.prim)) name += "_" + std::to_string(cell.width);
        return name;
    }

    // Writes one black-box module per distinct library name across all modules. The first cell met
    // under each name supplies the pin list; cells whose primitive has no pins are skipped.
    void write_library(bool& first) {
        std::unordered_set<std::string> done;
        for (const BR_MODULE& m : netlist_.modules) {
            for (const BR_CELL& cell : m.cells) {
                if (cell.prim < 0 || !library_prim(cell) ||
                    hx_prim_pin_count(cell.prim, cell.width) == 0)
                    continue;
                const std::string name = library_name(cell);
                if (!done.insert(name).second) continue;
                if (!first) text_ += ",\n";
                first = false;
                write_library_module(name, cell);
            }
        }
    }

    // Ports are numbered from bit 2, one bit each, in the primitive's pin order. `bit == 2` marks
    // the first port, which needs no leading comma.
    void write_library_module(const std::string& name, const BR_CELL& cell) {
        std::string described = json_prim_keyword(cell.prim);
        if (hx_prim_takes_width(cell.prim)) described += " " + std::to_string(cell.width);
        text_ += "    ";
        json_quote(name, text_);
        // The blackbox attribute is the 32-bit constant 1, written the way write_attr_members
        // writes integers.
        text_ += ": {\n      \"attributes\": {\"blackbox\": \"00000000000000000000000000000001\", ";
        json_quote(kJsonPrimAttr, text_);
        text_ += ": ";
        json_quote(described, text_);
        text_ += "},\n      \"ports\": {";
        Bit bit = 2;
        hx_prim_for_each_pin(cell.prim, cell.width, [&](int32_t role, uint16_t ordinal, bool rep) {
            text_ += bit == 2 ? "\n        " : ",\n        ";
            // Pins of a repeated role carry their ordinal in the name, so each gets a distinct
            // key.
            json_quote(hx_prim_pin_name(role, rep ? ordinal : HX_NO_INDEX), text_);
            text_ += ": {\"direction\": \"";
            text_ += direction(static_cast<uint8_t>(hx_prim_pin_dir(cell.prim, role)));
            text_ += "\", \"bits\": [" + std::to_string(bit++) + "]}";
        });
        text_ += "\n      },\n      \"cells\": {},\n      \"netnames\": {}\n    }";
    }

    // --- one module -------------------------------------------------------------------------

    void write_module(uint32_t index) {
        const BR_MODULE& m = netlist_.modules[index];
        module_ = &m;
        // Only the last module of the netlist is marked top.
        const bool top = index + 1 == netlist_.modules.size();
        // Must come before anything calls bit_of or inverse, which read constant_ and inverted_
        // sized here.
        start_module();
        text_ += "    ";
        json_quote(m.name, text_);
        text_ += ": {\n      \"attributes\": {";
        bool first = true;
        if (top) {
            text_ += "\"top\": \"00000000000000000000000000000001\"";
            first = false;
        }
        write_attr_members(m.attrs, first);
        text_ += "},\n      \"ports\": {";
        write_ports(shapes_[index]);
        text_ += "\n      },\n      \"cells\": {";
        // Reset per module so the first cell of each module gets no leading comma.
        first_cell_ = true;
        for (uint32_t c = 0; c < m.cells.size(); ++c) {
            write_cell(m.cells[c], c);
            // Flushing between cells keeps the buffer bounded for large modules.
            if (text_.size() >= kFlushAt) flush();
        }
        text_ += "\n      },\n      \"netnames\": {";
        write_netnames(shapes_[index]);
        text_ += "\n      }\n    }";
    }

    void start_module() {
        const BR_MODULE& m = *module_;
        constant_.assign(m.nets.size(), 0);
        inverted_.assign(m.nets.size(), -1);
        // Nets take bits 2 to size + 1, so invented bits start just past them. With 10 nets, net
        // bits are 2 to 11 and the first new_bit is 12.
        next_bit_ = static_cast<Bit>(m.nets.size()) + 2;
        cell_names_.clear();
        name_suffixes_.clear();
        for (const BR_CELL& cell : m.cells) {
            if (cell.prim != HX_PRIM_ONE && cell.prim != HX_PRIM_ZERO) continue;
            // Only the first connection is read. A constant cell whose first connection is missing
            // or outside the net list marks nothing.
            if (cell.conns.empty() || cell.conns[0].net >= m.nets.size()) continue;
            // An inverted output flips the constant: a ZERO with an inverted output makes its net
            // "1".
            const bool one = (cell.prim == HX_PRIM_ONE) != cell.conns[0].inverted;
            constant_[cell.conns[0].net] = one ? 2 : 1;
        }
    }

    // Net n is bit n + 2, unless a ONE or ZERO cell drives it. Net 5 is bit 7; net 5 driven by ONE
    // is "1"; an index past the net list is "x".
    Bit bit_of(uint32_t net) const {
        if (net >= module_->nets.size()) return kBitX;
        if (constant_[net] != 0) return constant_[net] == 2 ? kBit1 : kBit0;
        return static_cast<Bit>(net) + 2;
    }

    static void append_bit(Bit bit, std::string& text) {
        if (bit >= 0) {
            text += std::to_string(bit);
        } else {
            text += bit == kBit0 ? "\"0\"" : bit == kBit1 ? "\"1\"" : "\"x\"";
        }
    }

    // Each group's bits are listed bit 0 first, each port's net read through bit_of, so constant
    // nets appear as "0" or "1".
    void write_ports(const ModuleShape& shape) {
        const BR_MODULE& m = *module_;
        bool first = true;
        for (const PortGroup& group : shape.groups) {
            text_ += first ? "\n        " : ",\n        ";
            first = false;
            json_quote(group.name, text_);
            text_ += ": {\"direction\": \"";
            text_ += direction(group.dir);
            text_ += "\", \"bits\": [";
            for (std::size_t k = 0; k < group.ports.size(); ++k) {
                if (k > 0) text_ += ", ";
                append_bit(bit_of(m.ports[group.ports[k]].net), text_);
            }
            text_ += "]";
            write_range(group);
            text_ += "}";
        }
    }

    void write_range(const PortGroup& group) {
        // An offset of 0 and rising indexes are the defaults, so those members are left out.
        if (group.offset != 0) text_ += ", \"offset\": " + std::to_string(group.offset);
        if (group.upto) text_ += ", \"upto\": 1";
    }

    // Bus groups come first, under the bus name. Then each net not yet described gets its own
    // entry. `written` holds views into names owned by shapes_ and the module, which live through
    // the whole call.
    void write_netnames(const ModuleShape& shape) {
        const BR_MODULE& m = *module_;
        bool first = true;
        std::vector<bool> covered(m.nets.size(), false);
        std::unordered_set<std::string_view> written;
        for (const PortGroup& group : shape.groups) {
            // Single-port groups get no entry here; their nets are named by the net loop.
            if (group.ports.size() < 2) continue;
            written.insert(group.name);
            text_ += first ? "\n        " : ",\n        ";
            first = false;
            json_quote(group.name, text_);
            text_ += ": {\"hide_name\": 0, \"bits\": [";
            for (std::size_t k = 0; k < group.ports.size(); ++k) {
                const BR_PORT& port = m.ports[group.ports[k]];
                if (k > 0) text_ += ", ";
                append_bit(bit_of(port.net), text_);
                // A port's net is covered only when the net carries exactly the port's name and no
                // attributes. Otherwise the net keeps its own entry, so its name or attributes are
                // not lost.
                if (port.net < m.nets.size() && m.nets[port.net].name == port.name &&
                    m.nets[port.net].attrs.empty())
                    covered[port.net] = true;
            }
            text_ += "]";
            write_range(group);
            text_ += ", \"attributes\": {}}";
        }
        for (uint32_t n = 0; n < m.nets.size(); ++n) {
            const BR_NET& net = m.nets[n];
            // Invented nets driven by a constant are dropped: every use already reads "0" or "1".
            if (covered[n] || (net.invented && constant_[n] != 0)) continue;
            // A name given twice would be one wire: the second net goes unnamed.
            if (!written.insert(net.name).second) {
                losses_.add("duplicate net names");
                continue;
            }
            text_ += first ? "\n        " : ",\n        ";
            first = false;
            json_quote(net.name, text_);
            text_ += ": {\"hide_name\": ";
            // The name is hidden when the net is invented, unnamed, or starts with '$'.
            text_ += net.invented || net.name.empty() || net.name[0] == '$' ? "1" : "0";
            text_ += ", \"bits\": [";
            append_bit(bit_of(n), text_);
            text_ += "], \"attributes\": {";
            bool first_attr = true;
            write_attr_members(net.attrs, first_attr);
            text_ += "}}";
            if (text_.size() >= kFlushAt) flush();
        }
    }

    // Only kinds 1 (integer) and 3 (text) are written. Every other kind adds one loss per
    // attribute, and `first` is left untouched for them.
    void write_attr_members(const std::vector<BR_ATTR>& attrs, bool& first) {
        static const char* const kKinds[] = {"flag",   "float",         "",          "object",
                                             "timing", "pin reference", "parameter", "timing text"};
        for (const BR_ATTR& attr : attrs) {
            if (attr.kind != 1 && attr.kind != 3) {
                // Kind 0 reads kKinds[0] and kind n ≥ 2 reads kKinds[n - 1]: kind 2 is "float" and
                // kind 8 is "timing text". Negative kinds and kinds past 8 count as "other".
                const int32_t k = attr.kind == 0 ? 0 : attr.kind - 1;
                losses_.add(std::string(k >= 0 && k < 8 ? kKinds[k] : "other") + " properties");
                continue;
            }
            if (!first) text_ += ", ";
            first = false;
            json_quote(attr.name, text_);
            text_ += ": ";
            if (attr.kind == 1) {
                // strtol stops at the first non-digit. The cast keeps the low 32 bits, so "-1"
                // becomes 32 ones and "5" becomes 29 zeros followed by "101", most significant bit
                // first.
                const auto value =
                    static_cast<uint32_t>(std::strtol(attr.value.c_str(), nullptr, 10));
                std::string bits(32, '0');
                for (int k = 0; k < 32; ++k)
                    if (value >> k & 1u) bits[31 - k] = '1';
                json_quote(bits, text_);
            } else if (!attr.value.empty() &&
                       attr.value.find_first_not_of("01xz") == std::string::npos) {
                json_quote(attr.value + " ", text_);
            } else {
                json_quote(attr.value, text_);
            }
        }
    }

    // --- cells ------------------------------------------------------------------------------

    std::string unique_cell_name(const std::string& wanted, uint32_t index) {
        // An empty name becomes "$cell" plus the cell's index. A taken name gets "$k", with k
        // counted per base: a third "u1" becomes "u1$2" without trying "u1$1" again.
        std::string name = wanted.empty() ? "$cell" + std::to_string(index) : wanted;
        const std::string base = name;
        // Suffixes go on from the last one the base was given.
        for (uint32_t& k = name_suffixes_[base]; !cell_names_.insert(name).second;)
            name = base + "$" + std::to_string(++k);
        return name;
    }

    // Lets callers pass a braced list of ports; it forwards to the span form.
    void emit(const std::string& name, std::string_view type, std::initializer_list<CellPort> ports,
              const std::vector<BR_ATTR>* attrs = nullptr, const std::string* extra = nullptr) {
        emit(name, type, std::span<const CellPort>(ports.begin(), ports.size()), attrs, extra);
    }

    // Parameters are always empty. `extra` is appended raw after the attributes, so it must bring
    // its own separating comma when attributes come before it.
    void emit(const std::string& name, std::string_view type, std::span<const CellPort> ports,
              const std::vector<BR_ATTR>* attrs = nullptr, const std::string* extra = nullptr) {
        emit_head(name, type);
        text_ += ", \"parameters\": {}, \"attributes\": {";
        bool first = true;
        if (attrs != nullptr) write_attr_members(*attrs, first);
        if (extra != nullptr) text_ += *extra;
        text_ += "}, \"port_directions\": {";
        for (const CellPort& port : ports) {
            // The first port is found by address, as the span gives no index.
            if (&port != ports.data()) text_ += ", ";
            text_ += "\"";
            text_ += port.name;
            text_ += "\": \"";
            text_ += port.dir;
            text_ += "\"";
        }
        text_ += "}, \"connections\": {";
        for (const CellPort& port : ports) {
            if (&port != ports.data()) text_ += ", ";
            text_ += "\"";
            text_ += port.name;
            text_ += "\": [";
            append_bit(port.bit, text_);
            text_ += "]";
        }
        text_ += "}}";
    }

    // Leaves the cell object open. The caller appends parameters, attributes, port_directions and
    // connections, then closes it with "}}".
    void emit_head(const std::string& name, std::string_view type) {
        text_ += first_cell_ ? "\n        " : ",\n        ";
        first_cell_ = false;
        json_quote(name, text_);
        text_ += ": {\"hide_name\": ";
        text_ += name.empty() || name[0] == '$' ? "1" : "0";
        text_ += ", \"type\": ";
        json_quote(type, text_);
    }

    Bit new_bit() { return next_bit_++; }

    // The inverse of a net's bit: a constant flipped, else the output of one
    // $_NOT_ cell per net.
    Bit inverse(uint32_t net) {
        const Bit bit = bit_of(net);
        if (bit == kBit0) return kBit1;
        if (bit == kBit1) return kBit0;
        if (bit == kBitX) return kBitX;
        if (inverted_[net] >= 0) return inverted_[net];
        const Bit out = new_bit();
        inverted_[net] = out;
        emit(unique_cell_name(module_->nets[net].name + "$not", 0), "$_NOT_",
             {{"A", "input", bit}, {"Y", "output", out}});
        return out;
    }

    Bit input(const BR_CONN* c, bool inverted) {
        // A missing pin, or one with no net, reads as "x" whatever its inversion.
        if (c == nullptr || c->net == BR_NO_NET) return kBitX;
        return inverted ? inverse(c->net) : bit_of(c->net);
    }

    void write_cell(const BR_CELL& cell, uint32_t index) {
        // Negative primitive codes mark instances of modules.
        if (cell.prim < 0) return write_instance(cell, index);
        // Renamed pins are counted for every primitive, including ONE and ZERO, which are then
        // left out: their nets already read as constants.
        count_renamed(cell, pin_names(cell));
        if (cell.prim == HX_PRIM_ONE || cell.prim == HX_PRIM_ZERO) return;
        // Library cells take their name from unique_cell_name themselves, so none is made here for
        // them.
        if (library_prim(cell)) return write_library_cell(cell, index);
        const std::string name = unique_cell_name(cell.name, index);
        switch (cell.prim) {
            case HX_PRIM_BUF:
                return write_buf(cell, name);
            case HX_PRIM_AND:
            case HX_PRIM_OR:
            case HX_PRIM_XOR:
                return write_gate(cell, name);
            case HX_PRIM_MUX:
                return write_mux(cell, name);
            case HX_PRIM_TRI:
                return write_tri(cell, name);
            default:
                // FF, SFF and LATCH reach this branch.
                return write_sequential(cell, name);
        }
    }

    Bit output(const BR_CELL& cell) {
        const BR_CONN* out = conn(cell, HX_PPIN_OUT);
        // A missing output pin gives "x".
        return out == nullptr ? kBitX : bit_of(out->net);
    }
    bool out_inverted(const BR_CELL& cell) {
        const BR_CONN* out = conn(cell, HX_PPIN_OUT);
        return out != nullptr && out->inverted;
    }

    void write_buf(const BR_CELL& cell, const std::string& name) {
        const BR_CONN* in = conn(cell, HX_PPIN_IN);
        // Input and output inversions cancel: with both inverted the cell is a plain $_BUF_.
        const bool inv = (in != nullptr && in->inverted) != out_inverted(cell);
        emit(name, inv ? "$_NOT_" : "$_BUF_",
             {{"A", "input", input(in, false)}, {"Y", "output", output(cell)}}, &cell.attrs.list());
    }

    // One two-input gate of `prim` on (a, inverted), (b, inverted) into `y`.
    void two_input(const std::string& name, int32_t prim, Bit a, bool ia, Bit b, bool ib, Bit y,
                   const std::vector<BR_ATTR>* attrs) {
        const char* type = nullptr;
        if (prim == HX_PRIM_XOR) {
            // Two inversions cancel for XOR, so only one inverted input makes XNOR.
            type = ia != ib ? "$_XNOR_" : "$_XOR_";
        } else {
            const bool is_and = prim == HX_PRIM_AND;
            // $_ANDNOT_ and $_ORNOT_ invert their B input, so a lone inverted input is moved to B.
            if (ia && !ib) std::swap(a, b);
            // With both inputs inverted, ~a & ~b is NOR and ~a | ~b is NAND.
            type = ia && ib   ? (is_and ? "$_NOR_" : "$_NAND_")
                   : ia || ib ? (is_and ? "$_ANDNOT_" : "$_ORNOT_")
                              : (is_and ? "$_AND_" : "$_OR_");
        }
        emit(name, type, {{"A", "input", a}, {"B", "input", b}, {"Y", "output", y}}, attrs);
    }

    void write_gate(const BR_CELL& cell, const std::string& name) {
        std::vector<std::pair<Bit, bool>> ins;
        const BR_CONN* out = conn(cell, HX_PPIN_OUT);
        // Every connection except the output pin is an input, missing ones becoming "x"; each
        // keeps its own inversion flag.
        for (const BR_CONN& c : cell.conns)
            if (&c != out) ins.emplace_back(input(&c, false), c.inverted);
        int32_t prim = cell.prim;
        // An inverted output: the dual gate of inverted inputs, or for XOR
        // one more inverted input.
        if (out_inverted(cell) && !ins.empty()) {
            if (prim == HX_PRIM_XOR) {
                ins[0].second = !ins[0].second;
            } else {
                prim = prim == HX_PRIM_AND ? HX_PRIM_OR : HX_PRIM_AND;
                for (auto& in : ins)
                    in.second = !in.second;
            }
        }
        const Bit y = output(cell);
        // With fewer than two inputs, the gate is a buffer or inverter of its one input, or of "x"
        // with none.
        if (ins.size() < 2) {
            const bool inv = !ins.empty() && ins[0].second;
            emit(name, inv ? "$_NOT_" : "$_BUF_",
                 {{"A", "input", ins.empty() ? kBitX : ins[0].first}, {"Y", "output", y}},
                 &cell.attrs.list());
            return;
        }
        if (ins.size() > 2)
            losses_.add("gates of more than two inputs (written as chains of two-input gates)");
        // Inputs are folded left to right. For inputs a, b and c, stage "name$1" computes a op b
        // into a new bit n, then stage "name" computes n op c into the output. Only the last stage
        // takes the cell's name and attributes.
        Bit acc = ins[0].first;
        bool acc_inv = ins[0].second;
        for (std::size_t k = 1; k < ins.size(); ++k) {
            const bool last = k + 1 == ins.size();
            const Bit out = last ? y : new_bit();
            const std::string stage =
                last ? name : unique_cell_name(name + "$" + std::to_string(k), 0);
            two_input(stage, prim, acc, acc_inv, ins[k].first, ins[k].second, out,
                      last ? &cell.attrs.list() : nullptr);
            acc = out;
            // A stage's result is a true value, so the next stage reads it uninverted.
            acc_inv = false;
        }
    }

    void write_mux(const BR_CELL& cell, const std::string& name) {
        const BR_CONN* a = conn(cell, HX_PPIN_INA);
        const BR_CONN* b = conn(cell, HX_PPIN_INB);
        const BR_CONN* s = conn(cell, HX_PPIN_SEL);
        bool ia = a != nullptr && a->inverted, ib = b != nullptr && b->inverted;
        // Inverting a multiplexer's output equals inverting both data inputs.
        if (out_inverted(cell)) {
            ia = !ia;
            ib = !ib;
        }
        // An inverted select is undone by exchanging the two data inputs with their flags.
        if (s != nullptr && s->inverted) {
            std::swap(a, b);
            std::swap(ia, ib);
        }
        // With both data inputs inverted, $_NMUX_ inverts the output instead of adding two $_NOT_
        // cells. A single inverted input gets its $_NOT_ through inverse.
        const bool both = ia && ib;
        emit(name, both ? "$_NMUX_" : "$_MUX_",
             {{"A", "input", input(a, ia && !both)},
              {"B", "input", input(b, ib && !both)},
              {"S", "input", input(s, false)},
              {"Y", "output", output(cell)}},
             &cell.attrs.list());
    }

    void write_tri(const BR_CELL& cell, const std::string& name) {
        const BR_CONN* in = conn(cell, HX_PPIN_IN);
        const BR_CONN* ctl = conn(cell, HX_PPIN_CTL);
        // When enabled, the buffer passes its data, so an inverted output is folded into the data
        // input.
        const bool inv = (in != nullptr && in->inverted) != out_inverted(cell);
        emit(name, "$_TBUF_",
             {{"A", "input", input(in, inv)},
              {"E", "input", input(ctl, ctl != nullptr && ctl->inverted)},
              {"Y", "output", output(cell)}},
             &cell.attrs.list());
    }

    static char polarity(const BR_CONN* c) { return c != nullptr && c->inverted ? 'N' : 'P'; }

    // FF, SFF (with at most one synchronous pin, no asynchronous one) and LATCH.
    void write_sequential(const BR_CELL& cell, const std::string& name) {
        const bool latch = cell.prim == HX_PRIM_LATCH;
        const BR_CONN* d = conn(cell, HX_PPIN_IN);
        const BR_CONN* c = conn(cell, latch ? HX_PPIN_CTL : HX_PPIN_CLK);
        const BR_CONN* e = latch ? nullptr : conn(cell, HX_PPIN_CE);
        const BR_CONN* set = conn(cell, HX_PPIN_SET);
        const BR_CONN* rst = conn(cell, HX_PPIN_RST);
        const BR_CONN* sync = nullptr;
        char value = '0';
        if (cell.prim == HX_PRIM_SFF) {
            // SSET is checked after SRST, so it would win; sff_fits keeps both from being
            // connected here.
            if (connected(cell, HX_PPIN_SRST)) sync = conn(cell, HX_PPIN_SRST);
            if (connected(cell, HX_PPIN_SSET)) {
                sync = conn(cell, HX_PPIN_SSET);
                value = '1';
            }
            if (sync == nullptr)
                losses_.add(
                    "SFF primitives without synchronous set or reset (written as flip-flops)");
        }
        const bool has_e = e != nullptr && e->net != BR_NO_NET;
        const bool has_s = set != nullptr && set->net != BR_NO_NET;
        const bool has_r = rst != nullptr && rst->net != BR_NO_NET;
        std::string type = "$_";
        // The single asynchronous pin, or the synchronous one, always goes on R, its value telling
        // set from reset: an FF with only SET connected becomes "$_DFF_PP1_". With both async
        // pins, RST is R and SET is S.
        const BR_CONN* r_port = has_r ? rst : has_s ? set : sync;
        const BR_CONN* s_port = nullptr;
        if (sync != nullptr) {
            type += has_e ? "SDFFE_" : "SDFF_";
            type += {polarity(c), polarity(sync), value};
        } else if (has_s && has_r) {
            s_port = set;
            type += latch ? "DLATCHSR_" : has_e ? "DFFSRE_" : "DFFSR_";
            type += {polarity(c), polarity(set), polarity(rst)};
        } else {
            type += latch ? "DLATCH_" : has_e ? "DFFE_" : "DFF_";
            type += polarity(c);
            if (has_r || has_s) type += {polarity(r_port), has_r ? '0' : '1'};
        }
        if (has_e) type += polarity(e);
        type += "_";
        Bit q = output(cell);
        Bit inner = q;
        // An inverted output gets a fresh bit for the flip-flop's Q, and a $_NOT_ written after it
        // drives the real output.
        if (out_inverted(cell)) inner = new_bit();
        // Data inversion needs a $_NOT_ cell. Clock, set, reset and enable inversions are carried
        // by the N letters of the type instead, so their bits are read plain.
        const Bit d_bit = input(d, d != nullptr && d->inverted);
        const Bit c_bit = input(c, false);
        const bool has_rp = r_port != nullptr && r_port->net != BR_NO_NET;
        const Bit r_bit = has_rp ? input(r_port, false) : kBitX;
        const Bit s_bit = s_port != nullptr ? input(s_port, false) : kBitX;
        const Bit e_bit = has_e ? input(e, false) : kBitX;
        const char* clock = latch ? "E" : "C";
        // Ports in yosys's order; R comes with S even when unconnected.
        CellPort ports[6];
        std::size_t n = 0;
        ports[n++] = {clock, "input", c_bit};
        if (s_port != nullptr) ports[n++] = {"S", "input", s_bit};
        if (s_port != nullptr || has_rp) ports[n++] = {"R", "input", r_bit};
        if (has_e) ports[n++] = {"E", "input", e_bit};
        ports[n++] = {"D", "input", d_bit};
        ports[n++] = {"Q", "output", inner};
        // At most six ports: clock, S, R, E, D and Q.
        emit(name, type, std::span<const CellPort>(ports, n), &cell.attrs.list());
        if (inner != q)
            emit(unique_cell_name(name + "$not", 0), "$_NOT_",
                 {{"A", "input", inner}, {"Y", "output", q}});
    }

    // The primitive's own pin names, in pin order.
    static std::vector<const char*> pin_names(const BR_CELL& cell) {
        std::vector<const char*> names;
        hx_prim_for_each_pin(cell.prim, cell.width, [&](int32_t role, uint16_t ordinal, bool rep) {
            names.push_back(hx_prim_pin_name(role, rep ? ordinal : HX_NO_INDEX));
        });
        return names;
    }

    // Pins go by their own names: other names are counted as lost.
    void count_renamed(const BR_CELL& cell, const std::vector<const char*>& names) {
        // Pins are compared by position with the primitive's own names; each mismatch adds one
        // loss.
        for (std::size_t k = 0; k < cell.conns.size() && k < names.size(); ++k)
            if (cell.conns[k].pin != names[k]) losses_.add("primitive pin names");
    }

    // The black-box cell connects each pin to its net's bit uninverted, listing inverted pins by
    // name in the inversion attribute. A connection missing at the end reads "x".
    void write_library_cell(const BR_CELL& cell, uint32_t index) {
        const std::string name = unique_cell_name(cell.name, index);
        const std::vector<const char*> names = pin_names(cell);
        std::string inverted;
        for (std::size_t k = 0; k < cell.conns.size() && k < names.size(); ++k)
            if (cell.conns[k].inverted)
                inverted += (inverted.empty() ? "" : " ") + std::string(names[k]);
        std::string extra;
        if (!inverted.empty()) {
            bool first = true;
            // The comma before the inversion attribute is needed only when write_attr_members will
            // write a member, that is when an attribute of kind 1 or 3 exists.
            for (const BR_ATTR& attr : cell.attrs)
                first = first && (attr.kind != 1 && attr.kind != 3);
            extra = first ? "" : ", ";
            json_quote(kJsonInvAttr, extra);
            extra += ": ";
            json_quote(inverted, extra);
        }
        emit_head(name, library_name(cell));
        text_ += ", \"parameters\": {}, \"attributes\": {";
        bool first = true;
        write_attr_members(cell.attrs, first);
        text_ += extra;
        text_ += "}, \"port_directions\": {";
        uint32_t k = 0;
        // Directions come from the same pin order as `names`, so k walks both together.
        hx_prim_for_each_pin(cell.prim, cell.width, [&](int32_t role, uint16_t, bool) {
            if (k > 0) text_ += ", ";
            json_quote(names[k++], text_);
            text_ += ": \"";
            text_ += direction(static_cast<uint8_t>(hx_prim_pin_dir(cell.prim, role)));
            text_ += "\"";
        });
        text_ += "}, \"connections\": {";
        for (k = 0; k < names.size(); ++k) {
            if (k > 0) text_ += ", ";
            json_quote(names[k], text_);
            text_ += ": [";
            append_bit(k < cell.conns.size() ? bit_of(cell.conns[k].net) : kBitX, text_);
            text_ += "]";
        }
        text_ += "}}";
    }

    // An instance of an unknown module is dropped whole and counted once. Otherwise connections
    // are placed into the instantiated module's port groups through pin_at.
    void write_instance(const BR_CELL& cell, uint32_t index) {
        const auto it = module_index_.find(cell.module);
        if (it == module_index_.end()) {
            losses_.add("cells of modules the netlist lacks");
            return;
        }
        const ModuleShape& shape = shapes_[it->second];
        std::vector<std::vector<Bit>> bits(shape.groups.size());
        for (const BR_CONN& c : cell.conns) {
            // Connections without a net are skipped, so a group appears only when at least one of
            // its pins is connected.
            if (c.net == BR_NO_NET) continue;
            const auto at = shape.pin_at.find(c.pin);
            if (at == shape.pin_at.end()) {
                losses_.add("connections to pins the module lacks");
                continue;
            }
            std::vector<Bit>& group = bits[at->second.first];
            // The group's other bits start as "x" until their own connections are placed.
            if (group.empty()) group.assign(shape.groups[at->second.first].ports.size(), kBitX);
            group[at->second.second] = bit_of(c.net);
        }
        // A tool takes a constant on an output as a conflict: an unconnected
        // output bit of a partly connected port gets a bit of its own.
        for (std::size_t g = 0; g < shape.groups.size(); ++g) {
            // Only input groups keep "x"; output and inout groups get fresh bits. If a module's
            // output bus a[0..3] has only a[1] connected, the bits are a new bit, the net's bit,
            // then two new bits.
            if (shape.groups[g].dir == HX_PIN_IN) continue;
            for (Bit& bit : bits[g])
                if (bit == kBitX) bit = new_bit();
        }
        // The cell's type is the instantiated module's name.
        emit_head(unique_cell_name(cell.name, index), cell.module);
        text_ += ", \"parameters\": {}, \"attributes\": {";
        bool first = true;
        write_attr_members(cell.attrs, first);
        text_ += "}, \"port_directions\": {";
        first = true;
        for (std::size_t g = 0; g < shape.groups.size(); ++g) {
            if (bits[g].empty()) continue;
            if (!first) text_ += ", ";
            first = false;
            json_quote(shape.groups[g].name, text_);
            text_ += ": \"";
            text_ += direction(shape.groups[g].dir);
            text_ += "\"";
        }
        text_ += "}, \"connections\": {";
        first = true;
        for (std::size_t g = 0; g < shape.groups.size(); ++g) {
            if (bits[g].empty()) continue;
            if (!first) text_ += ", ";
            first = false;
            json_quote(shape.groups[g].name, text_);
            text_ += ": [";
            for (std::size_t k = 0; k < bits[g].size(); ++k) {
                if (k > 0) text_ += ", ";
                append_bit(bits[g][k], text_);
            }
            text_ += "]";
        }
        text_ += "}}";
    }

    const BR_NETLIST& netlist_;
    Port::Stream& out_;
    BR_LOSSES& losses_;
    std::string text_;
    std::unordered_map<std::string, uint32_t> module_index_;
    std::vector<ModuleShape> shapes_;
    const BR_MODULE* module_ = nullptr;
    // Filled by start_module from the ONE and ZERO cells of the current module.
    std::vector<uint8_t> constant_;  // per net: 0 none, 1 "0", 2 "1"
    std::vector<Bit> inverted_;      // per net: the bit of its inverse, or -1
    // Reset per module to the first bit past the module's nets.
    Bit next_bit_ = 2;
    // Names given to cells in the current module, so each is unique within it.
    std::unordered_set<std::string> cell_names_;
    // For each base name, the last suffix given, where the next search resumes.
    std::unordered_map<std::string, uint32_t> name_suffixes_;
    bool first_cell_ = true;
};

}  // namespace

// Uses a new writer for each call. Returns false when a write to the stream fails; other losses
// are recorded in `losses`.
bool br_write_json(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses) {
    return JsonWriter(netlist, out, losses).run();
}
