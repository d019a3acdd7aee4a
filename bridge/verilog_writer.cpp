// The module view as structural Verilog.
//
// Forms chosen:
//  - One module per BR_MODULE, in the view's order (children first), after
//    the cell library modules the file uses (verilog_cells.h).
//  - Ports are declared in the old style, `module m (a, b); input a; ...`,
//    so that each declaration can carry the attributes of its net. A port
//    is its net when the net has the port's name; any other port (a second
//    port on the same net, a port whose net is named otherwise) is joined to
//    its net by an assign. Three-state ports are `output` with net type
//    `tri`; ports without a direction become `inout` (counted as a loss).
//  - BUF, AND, OR and XOR whose pins are all connected become the gates
//    buf/not, and/nand, or/nor, xor/xnor: an inverted output picks the
//    negated gate, an inverted input is written `~net`. Every other
//    primitive, and a gate with an unconnected pin, is an instance of the
//    cell library, named like the primitive.
//  - Properties become attributes: flags without a value, integers as
//    numbers, strings as strings. Float, timing, pin-reference, parameter
//    and object properties have no attribute form that tools read back; they
//    are counted as losses.
//  - An unnamed ZERO or ONE without properties is an assign of its value.
//  - Invented net names are written like any other name.
// Names that are not simple identifiers are escaped; a name Verilog cannot
// hold at all (empty, blanks, control bytes) gets '_' for each such byte and
// a suffix that keeps it unique, and is counted.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "br_netlist.h"
#include "hx_prim_layout.h"
#include "hx_types.h"
#include "port_file.h"
#include "verilog_cells.h"
#include "vx_typenames.h"

namespace {

constexpr std::size_t kFlushBytes = 1 << 18;
constexpr uint32_t kUnbound = 0xFFFFFFFFu;

// The gate keyword of a primitive written as a Verilog gate, by its output's
// inversion.
const char* gate_keyword(int32_t prim, bool inverted) {
    switch (prim) {
        case HX_PRIM_BUF:
            return inverted ? "not" : "buf";
        case HX_PRIM_AND:
            return inverted ? "nand" : "and";
        case HX_PRIM_OR:
            return inverted ? "nor" : "or";
        case HX_PRIM_XOR:
            return inverted ? "xnor" : "xor";
        default:
            return nullptr;
    }
}

const char* loss_of_kind(int32_t kind) {
    switch (kind) {
        case HX_PROP_FLOAT:
            return "float properties";
        case HX_PROP_OBJECT:
            return "object properties";
        case HX_PROP_TIMING:
        case HX_PROP_TIMINGSTR:
            return "timing properties";
        case HX_PROP_PINREF:
            return "pin-reference properties";
        case HX_PROP_PARAM:
            return "parameter properties";
        default:
            return nullptr;
    }
}

bool is_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void append_string_literal(std::string& out, std::string_view text) {
    static const char kOctal[] = "01234567";
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 32 || byte == 127) {
            out += '\\';
            out += kOctal[byte >> 6];
            out += kOctal[(byte >> 3) & 7];
            out += kOctal[byte & 7];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A name Verilog can hold, from one it cannot.
std::string mended_name(std::string_view name) {
    std::string mended(name.substr(0, 1000));
    for (char& c : mended) {
        if (c <= ' ' || c >= 127) c = '_';
    }
    return mended.empty() ? "_" : mended;
}

class VerilogWriter {
  public:
    VerilogWriter(Port::Stream& out, BR_LOSSES& losses) : out_(out), losses_(losses) {}

    bool write(const BR_NETLIST& netlist) {
        text_ += "// Structural Verilog netlist\n\n";
        name_modules(netlist);
        write_cell_library(netlist);
        for (const BR_MODULE& module : netlist.modules) {
            write_module(module);
            if (!flush(false)) return false;
        }
        return flush(true);
    }

  private:
    bool flush(bool all) {
        if (!all && text_.size() < kFlushBytes) return true;
        const bool ok = out_.write(text_.data(), text_.size());
        text_.clear();
        return ok;
    }

    // --- names ---------------------------------------------------------------------------

    // Written module names: a user module must not take a cell library name.
    void name_modules(const BR_NETLIST& netlist) {
        std::unordered_set<std::string> taken;
        for (const BR_MODULE& module : netlist.modules)
            taken.insert(module.name);
        for (const BR_MODULE& module : netlist.modules) {
            int32_t prim = 0;
            uint16_t width = 0;
            const bool library = vl_parse_cell_name(module.name, prim, width);
            if (!library && vl_is_writable_name(module.name)) continue;
            if (library) losses_.add("module names of the cell library (renamed)");
            if (!library) losses_.add("names with blanks or control bytes (changed)");
            std::string base = mended_name(module.name) + "_module";
            std::string name = base;
            for (uint32_t n = 1; !taken.insert(name).second; ++n)
                name = base + std::to_string(n);
            module_names_.emplace(module.name, name);
        }
    }

    std::string_view module_name(const std::string& name) const {
        auto found = module_names_.find(name);
        return found == module_names_.end() ? std::string_view(name) : found->second;
    }

    void append_name(std::string_view name) {
        if (vl_is_writable_name(name)) {
            vl_append_identifier(text_, name);
            return;
        }
        losses_.add("names with blanks or control bytes (changed)");
        vl_append_identifier(text_, mended_name(name));
    }

    // Identifiers of a module's nets and ports; a net that would take a
    // port's identifier without being that port's net, and names Verilog
    // cannot hold, get fresh ones.
    void name_nets(const BR_MODULE& module) {
        net_ids_.assign(module.nets.size(), std::string());
        bound_.assign(module.nets.size(), kUnbound);
        std::unordered_set<std::string_view> port_names;
        for (uint32_t i = 0; i < module.ports.size(); ++i) {
            const BR_PORT& port = module.ports[i];
            port_names.insert(port.name);
            if (port.net >= module.nets.size() || bound_[port.net] != kUnbound) continue;
            if (module.nets[port.net].name == port.name) bound_[port.net] = i;
        }
        std::unordered_set<std::string> fresh;
        for (uint32_t n = 0; n < module.nets.size(); ++n) {
            const std::string& name = module.nets[n].name;
            const bool clash = bound_[n] == kUnbound && port_names.count(name) != 0;
            if (!clash && vl_is_writable_name(name)) {
                vl_append_identifier(net_ids_[n], name);
                continue;
            }
            losses_.add(clash ? "net names equal to a port name (renamed)"
                              : "names with blanks or control bytes (changed)");
            net_ids_[n] = fresh_net_id(module, port_names, fresh, mended_name(name));
        }
    }

    std::string fresh_net_id(const BR_MODULE& module,
                             const std::unordered_set<std::string_view>& port_names,
                             std::unordered_set<std::string>& fresh, const std::string& base) {
        if (net_names_.empty()) {
            for (const BR_NET& net : module.nets)
                net_names_.insert(net.name);
        }
        std::string name;
        for (uint32_t n = 1;; ++n) {
            name = base + "_" + std::to_string(n);
            if (port_names.count(name) == 0 && net_names_.count(name) == 0 &&
                fresh.insert(name).second)
                break;
        }
        std::string id;
        vl_append_identifier(id, name);
        return id;
    }

    void append_net(uint32_t net) {
        if (net < net_ids_.size()) text_ += net_ids_[net];
    }

    // --- attributes ----------------------------------------------------------------------

    void write_attrs(const std::vector<BR_ATTR>& attrs, const char* indent,
                     const std::vector<BR_ATTR>& extras = {}) {
        bool open = false;
        for (std::size_t i = 0; i < attrs.size() + extras.size(); ++i) {
            const BR_ATTR& attr = i < attrs.size() ? attrs[i] : extras[i - attrs.size()];
            if (const char* loss = loss_of_kind(attr.kind)) {
                losses_.add(loss);
                continue;
            }
            if (attr.kind == HX_PROP_INT && !is_decimal(attr.value)) {
                losses_.add("integer properties of unreadable value");
                continue;
            }
            text_ += open ? ", " : std::string(indent) + "(* ";
            open = true;
            append_name(attr.name);
            if (attr.kind == HX_PROP_INT) text_ += " = " + attr.value;
            if (attr.kind == HX_PROP_STRING) {
                text_ += " = ";
                append_string_literal(text_, attr.value);
            }
        }
        if (open) text_ += " *)\n";
    }

    // --- the cell library ----------------------------------------------------------------

    static bool is_gate(const BR_CELL& cell) {
        if (gate_keyword(cell.prim, false) == nullptr) return false;
        const uint32_t pins = hx_prim_pin_count(cell.prim, cell.width);
        if (pins == 0 || cell.conns.size() != pins) return false;
        for (const BR_CONN& conn : cell.conns) {
            if (conn.net == BR_NO_NET) return false;
        }
        return true;
    }

    static bool is_known_primitive(const BR_CELL& cell) {
        return vx_prim_type_name(cell.prim) != nullptr &&
               hx_prim_pin_count(cell.prim, cell.width) != 0;
    }

    void write_cell_library(const BR_NETLIST& netlist) {
        std::vector<std::pair<int32_t, uint16_t>> used;
        for (const BR_MODULE& module : netlist.modules) {
            for (const BR_CELL& cell : module.cells) {
                if (cell.prim < 0 || is_gate(cell) || is_plain_constant(cell) ||
                    !is_known_primitive(cell))
                    continue;
                const std::pair<int32_t, uint16_t> key{cell.prim, cell.width};
                if (std::find(used.begin(), used.end(), key) == used.end()) used.push_back(key);
            }
        }
        for (const auto& [prim, width] : used)
            vl_append_cell_definition(text_, prim, width);
    }

    // --- modules -------------------------------------------------------------------------

    void write_module(const BR_MODULE& module) {
        name_nets(module);
        net_and_port_names_.clear();
        for (const BR_NET& net : module.nets)
            net_and_port_names_.insert(net.name);
        for (const BR_PORT& port : module.ports)
            net_and_port_names_.insert(port.name);
        write_attrs(module.attrs, "");
        text_ += "module ";
        append_name(module_name(module.name));
        text_ += " (";
        for (std::size_t i = 0; i < module.ports.size(); ++i) {
            text_ += i == 0 ? "" : ", ";
            append_name(module.ports[i].name);
        }
        text_ += ");\n";
        write_ports(module);
        write_wires(module);
        write_port_assigns(module);
        cell_names_.clear();
        for (std::size_t i = 0; i < module.cells.size(); ++i) {
            write_cell(module, module.cells[i], i);
            if (!flush(false)) return;
        }
        text_ += "endmodule\n\n";
        net_names_.clear();
    }

    // Ports that are their net first: of the nets an assign joins, the reader
    // names the one together after the port declared first.
    void write_ports(const BR_MODULE& module) {
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < module.ports.size(); ++i) {
                const bool bound =
                    module.ports[i].net < module.nets.size() && bound_[module.ports[i].net] == i;
                if (bound == (pass == 0)) write_port(module, i, bound);
            }
        }
    }

    void write_port(const BR_MODULE& module, uint32_t i, bool bound) {
        const BR_PORT& port = module.ports[i];
        if (bound) write_attrs(module.nets[port.net].attrs, "  ");
        text_ += "  ";
        text_ += port.dir == HX_PIN_IN                              ? "input "
                 : port.dir == HX_PIN_OUT || port.dir == HX_PIN_TRI ? "output "
                                                                    : "inout ";
        if (port.dir != HX_PIN_IN && port.dir != HX_PIN_OUT && port.dir != HX_PIN_TRI &&
            port.dir != HX_PIN_BI)
            losses_.add("port directions other than in, out, three-state and both");
        append_name(port.name);
        text_ += ";\n";
        if (port.dir != HX_PIN_TRI) return;
        text_ += "  tri ";
        append_name(port.name);
        text_ += ";\n";
    }

    void write_wires(const BR_MODULE& module) {
        for (uint32_t n = 0; n < module.nets.size(); ++n) {
            if (bound_[n] != kUnbound) continue;
            write_attrs(module.nets[n].attrs, "  ");
            text_ += "  wire " + net_ids_[n] + ";\n";
        }
    }

    void write_port_assigns(const BR_MODULE& module) {
        for (uint32_t i = 0; i < module.ports.size(); ++i) {
            const BR_PORT& port = module.ports[i];
            if (port.net >= module.nets.size() || bound_[port.net] == i) continue;
            text_ += "  assign ";
            if (port.dir == HX_PIN_IN) {
                append_net(port.net);
                text_ += " = ";
                append_name(port.name);
            } else {
                append_name(port.name);
                text_ += " = ";
                append_net(port.net);
            }
            text_ += ";\n";
        }
    }

    // --- cells ---------------------------------------------------------------------------

    void write_cell(const BR_MODULE& module, const BR_CELL& cell, std::size_t index) {
        if (cell.prim >= 0 && !is_known_primitive(cell)) {
            losses_.add("primitives of unknown kind or width");
            return;
        }
        std::vector<BR_ATTR> extras;
        BR_ATTR pin_names;
        if (renamed_pins(cell, pin_names)) extras.push_back(std::move(pin_names));
        name_instance(module, cell, index, extras);
        write_attrs(cell.attrs, "  ", extras);
        if (is_plain_constant(cell)) {
            text_ += "  assign ";
            append_net(cell.conns[0].net);
            text_ += cell.prim == HX_PRIM_ONE ? " = 1'b1;\n" : " = 1'b0;\n";
            return;
        }
        if (cell.prim >= 0 && is_gate(cell)) {
            write_gate(cell);
            return;
        }
        text_ += "  ";
        if (cell.prim >= 0) {
            text_ += vl_cell_name(cell.prim, cell.width);
            if (output_inverted(cell)) text_ += " #(.OUT_INV(1'b1))";
        } else {
            append_name(module_name(cell.module));
        }
        text_ += ' ';
        write_instance_name();
        text_ += " (";
        if (cell.prim >= 0)
            write_cell_pins(cell);
        else
            write_module_pins(cell);
        text_ += ");\n";
    }

    // Primitive pins named otherwise than their role: their names, in pin
    // order, as the attribute the reader takes them back from.
    bool renamed_pins(const BR_CELL& cell, BR_ATTR& attr) {
        if (cell.prim < 0 || cell.conns.size() != hx_prim_pin_count(cell.prim, cell.width))
            return false;
        bool renamed = false;
        bool writable = true;
        std::size_t i = 0;
        hx_prim_for_each_pin(
            cell.prim, cell.width, [&](int32_t role, uint16_t ordinal, bool repeated) {
                const std::string& name = cell.conns[i++].pin;
                renamed =
                    renamed || name != hx_prim_pin_name(role, repeated ? ordinal : HX_NO_INDEX);
                writable = writable && vl_is_writable_name(name);
            });
        if (!renamed) return false;
        if (!writable) {
            losses_.add("primitive pin names with blanks or control bytes");
            return false;
        }
        attr = BR_ATTR{std::string(kVlPinNamesAttr), HX_PROP_STRING, cell.conns[0].pin};
        for (i = 1; i < cell.conns.size(); ++i)
            attr.value += " " + cell.conns[i].pin;
        return true;
    }

    // An unnamed constant without properties is an assign of the value.
    static bool is_plain_constant(const BR_CELL& cell) {
        return (cell.prim == HX_PRIM_ONE || cell.prim == HX_PRIM_ZERO) && cell.name.empty() &&
               cell.attrs.empty() && cell.conns.size() == 1 && cell.conns[0].net != BR_NO_NET &&
               !cell.conns[0].inverted;
    }

    // OUT is the last pin of every primitive that has one.
    static bool output_inverted(const BR_CELL& cell) {
        return cell.prim != HX_PRIM_PAD && !cell.conns.empty() && cell.conns.back().inverted;
    }

    // Instances share one name space with nets and ports in Verilog: a cell
    // named like one of them is written under a fresh name and keeps its own
    // in an attribute. Module and library instances need a name even when
    // the cell has none.
    void name_instance(const BR_MODULE& module, const BR_CELL& cell, std::size_t index,
                       std::vector<BR_ATTR>& extras) {
        instance_ = cell.name;
        const bool clash = !cell.name.empty() && net_and_port_names_.count(cell.name) != 0;
        const bool needed = cell.prim < 0 || (!is_gate(cell) && !is_plain_constant(cell));
        if (!clash && (!cell.name.empty() || !needed)) return;
        if (cell_names_.empty()) {
            for (const BR_CELL& other : module.cells)
                cell_names_.insert(other.name);
        }
        std::string name = clash ? cell.name + "$cell" : "$cell" + std::to_string(index);
        while (net_and_port_names_.count(name) != 0 || !cell_names_.insert(name).second)
            name += "_";
        if (clash) extras.push_back(BR_ATTR{std::string(kVlNameAttr), HX_PROP_STRING, cell.name});
        instance_ = std::move(name);
    }

    void write_instance_name() { append_name(instance_); }

    void write_gate(const BR_CELL& cell) {
        const BR_CONN* out = &cell.conns.back();  // gates: inputs, then OUT
        text_ += "  ";
        text_ += gate_keyword(cell.prim, out->inverted);
        text_ += ' ';
        if (!instance_.empty()) {
            write_instance_name();
            text_ += ' ';
        }
        text_ += '(';
        append_net(out->net);
        for (const BR_CONN& conn : cell.conns) {
            if (&conn == out) continue;
            text_ += conn.inverted ? ", ~" : ", ";
            append_net(conn.net);
        }
        text_ += ");\n";
    }

    // The connection of pin `index`: primitive connections follow the pin
    // order, whatever the pins are named; a short list is matched by name.
    const BR_CONN* conn_of(const BR_CELL& cell, std::size_t pins, std::size_t index,
                           const std::string& pin) {
        if (cell.conns.size() == pins) return &cell.conns[index];
        for (const BR_CONN& conn : cell.conns) {
            if (conn.pin == pin) return &conn;
        }
        return nullptr;
    }

    void write_cell_pins(const BR_CELL& cell) {
        const std::vector<VL_CELL_PIN> pins = vl_cell_pins(cell.prim, cell.width);
        for (std::size_t i = 0; i < pins.size(); ++i) {
            const BR_CONN* conn = conn_of(cell, pins.size(), i, pins[i].name);
            const bool connected = conn != nullptr && conn->net != BR_NO_NET;
            const bool output = vl_is_cell_output(pins[i].role);
            text_ += i == 0 ? "." : ", .";
            text_ += pins[i].name + "(";
            if (!output && conn != nullptr && conn->inverted) text_ += '~';
            if (pins[i].role == HX_PPIN_PAD && conn != nullptr && conn->inverted)
                losses_.add("inverted pad pins");
            if (connected)
                append_net(conn->net);
            else if (!output)
                text_ += vl_unconnected_value(pins[i].role) ? "1'b1" : "1'b0";
            text_ += ')';
        }
    }

    void write_module_pins(const BR_CELL& cell) {
        for (std::size_t i = 0; i < cell.conns.size(); ++i) {
            const BR_CONN& conn = cell.conns[i];
            if (conn.inverted) losses_.add("inversions of block pins");
            text_ += i == 0 ? "." : ", .";
            append_name(conn.pin);
            text_ += '(';
            if (conn.net != BR_NO_NET) append_net(conn.net);
            text_ += ')';
        }
    }

    Port::Stream& out_;
    BR_LOSSES& losses_;
    std::string text_;
    std::unordered_map<std::string, std::string> module_names_;
    std::vector<std::string> net_ids_;
    std::vector<uint32_t> bound_;  // per net: the port it is declared by
    std::unordered_set<std::string> net_names_;
    std::unordered_set<std::string_view> net_and_port_names_;  // of the module being written
    std::string instance_;  // the written name of the cell being written
    std::unordered_set<std::string> cell_names_;
};

}  // namespace

bool br_write_verilog(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses) {
    VerilogWriter writer(out, losses);
    return writer.write(netlist);
}
