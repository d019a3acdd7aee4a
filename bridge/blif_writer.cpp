// The module view as BLIF: one .model per module, the top first; module
// cells as .subckt; logic gates as .names covers with their inversions
// folded in; plain flip-flops and latches as .latch; every other primitive as
// .subckt of a black-box model "$<TYPE>[<width>][!<inverted pin>...]" whose
// ports are the primitive's pins, defined once at the end.
//
// Gate covers: BUF one literal, AND one cube, OR one cube per input, XOR (up
// to kMaxXorInputs inputs) the minterms of odd or even parity, MUX the two
// cubes "1-0 1" and "-11 1", ONE "1", ZERO no cube. An inverted output is
// written as the cover of the off-set (output column 0).
//
// BLIF ties a port to the net of the same name: a net takes its first
// input port's name (else its first output port's); another port on it gets
// a buffer. Names BLIF cannot hold (empty, blanks, '#', a leading '.', a
// trailing '\', '=' in a port name) are changed and made unique. Cell names,
// properties and port directions other than input and output are counted as
// losses.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "br_names.h"
#include "br_netlist.h"
#include "hx_types.h"
#include "port_file.h"
#include "vx_typenames.h"

namespace {

// XOR covers list every minterm of one parity, so an n-input XOR writes 2^(n-1) cubes: 12 inputs
// give 2048 cube lines. A wider XOR makes write_gate return false, and the cell falls through to
// the black-box $ model.
constexpr uint16_t kMaxXorInputs = 12;
// The buffer goes to the stream once it reaches 1 << 16 bytes. This is checked after each wrapped
// line and each cell, and every module ends with a flush.
constexpr size_t kFlushAt = 1 << 16;
// line_of_words starts a continuation line before a word would push the running width past 100
// characters.
constexpr size_t kWrapAt = 100;

// The unsigned cast makes bytes above 0x7F legal instead of negative. Space, control characters,
// DEL and '#' are never legal, and '=' is illegal only in port names, since .subckt words join pin
// and net with it.
bool legal_char(char c, bool port) {
    const auto u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7F && c != '#' && !(port && c == '=');
}

// Mirrors legal_form: a name is legal exactly when legal_form would leave it unchanged.
bool legal_name(std::string_view name, bool port) {
    if (name.empty() || name.front() == '.' || name.back() == '\\') return false;
    for (char c : name)
        if (!legal_char(c, port)) return false;
    return true;
}

// Each illegal character becomes '_', and an empty or dot-led name gets a leading '_'. For example
// ".a b\" becomes "_.a b\" with the blank replaced, giving "_.a_b\", and its trailing backslash is
// then replaced, giving "_.a_b_".
std::string legal_form(std::string_view name, bool port) {
    std::string out = name.empty() || name.front() == '.' ? "_" : "";
    for (char c : name)
        out += legal_char(c, port) ? c : '_';
    // out is never empty here, because an empty name already started it as "_".
    if (out.back() == '\\') out.back() = '_';
    return out;
}

// Names of one scope (a module's nets, or the models): legal and unique.
// Names are kept as views: a name given as `stable` must outlive the scope;
// others, and changed names, are copied.
class NAMES {
  public:
    explicit NAMES(BR_LOSSES& losses) : losses_(losses) {}
    /// `name` or a legal, unused form of it, now taken.
    std::string_view take(std::string_view name, bool port, bool stable = true) {
        // A legal, unused name is returned as given: only its view is recorded when stable,
        // otherwise it is copied. Any other name counts one loss, and its legal form is copied and
        // taken. If that form is already taken, "_1", "_2", ... is appended until the result is
        // unused. Taking "a" twice yields "a", then "a_1".
        const bool legal = legal_name(name, port);
        if (legal && !used_.contains(name)) {
            if (!stable) return own(std::string(name));
            used_.insert(name);
            return name;
        }
        losses_.add("names BLIF cannot hold (renamed)");
        const std::string base = legal ? std::string(name) : legal_form(name, port);
        if (!used_.contains(base)) return own(base);
        for (uint64_t k = 1;; ++k) {
            std::string candidate = base + "_" + std::to_string(k);
            if (!used_.contains(candidate)) return own(std::move(candidate));
        }
    }
    bool taken(std::string_view name) const { return used_.contains(name); }

  private:
    // owned_ is a deque, so emplace_back never moves earlier strings. The views kept in used_ and
    // handed to callers therefore stay valid while the NAMES lives.
    std::string_view own(std::string name) {
        const std::string_view view = owned_.emplace_back(std::move(name));
        used_.insert(view);
        return view;
    }

    BR_LOSSES& losses_;
    BR_NAME_SET used_;
    std::deque<std::string> owned_;  // references stay valid
};

// The state in nets_, net_names_, buffers_ is rebuilt for each module by name_nets. Model names,
// port names, undef_ and the primitive models span the whole run.
class BLIF_WRITER {
  public:
    BLIF_WRITER(Port::Stream& out, BR_LOSSES& losses) : out_(out), losses_(losses) {}

    // Modules are written from the last index down, so the last module comes first; write_module
    // treats it as the top. The loop stops after the first failed write, and the black-box
    // primitive models collected on the way are appended at the end.
    bool run(const BR_NETLIST& netlist) {
        name_models(netlist);
        for (size_t i = netlist.modules.size(); i-- > 0 && ok_;)
            write_module(netlist, i);
        for (const std::string& model : prim_models_)
            buf_ += model;
        flush();
        return ok_;
    }

  private:
    // --- names ----------------------------------------------------------------

    void name_models(const BR_NETLIST& netlist) {
        // Models share one scope, filled from the last module down, so the top module keeps its
        // name when another collides with it. model_of_ stores copies, so the views may die with
        // this NAMES.
        NAMES models(losses_);
        for (size_t i = netlist.modules.size(); i-- > 0;)
            model_of_[netlist.modules[i].name] = models.take(netlist.modules[i].name, false, false);
        port_names_.resize(netlist.modules.size());
        for (size_t i = 0; i < netlist.modules.size(); ++i) {
            // Each module's ports are their own scope. Their legal names are stored as strings in
            // port_names_, keyed by the original port name.
            NAMES ports(losses_);
            for (const BR_PORT& port : netlist.modules[i].ports)
                port_names_[i].emplace(port.name, ports.take(port.name, true, false));
        }
        for (size_t i = 0; i < netlist.modules.size(); ++i)
            index_of_[netlist.modules[i].name] = i;
    }

    // Ports name their nets (inputs first); other nets keep theirs.
    void name_nets(const BR_MODULE& m, size_t index) {
        // Input ports claim nets before outputs, so a net joining an input and an output takes the
        // input's name and the output gets a buffer. Nets no port claimed keep their own name,
        // made legal and unique.
        nets_ = std::make_unique<NAMES>(losses_);
        net_names_.assign(m.nets.size(), std::string_view());
        buffers_.clear();
        for (bool inputs : {true, false})
            for (const BR_PORT& port : m.ports)
                if ((port.dir == HX_PIN_IN) == inputs) name_port_net(m, index, port);
        for (size_t i = 0; i < m.nets.size(); ++i)
            if (net_names_[i].empty()) net_names_[i] = nets_->take(m.nets[i].name, false);
    }

    void name_port_net(const BR_MODULE& m, size_t index, const BR_PORT& port) {
        const std::string& name = port_names_[index].at(port.name);
        // The port name is reserved in the net scope even when the port has no net, so an internal
        // net of the same name is renamed rather than clashing with it.
        nets_->take(name, true);
        if (port.net >= m.nets.size()) return;
        // The first port on a net names it. A later input on the same net is only counted as a
        // loss; a later output, or a port of any other direction, gets a buffer from the net to
        // its own name.
        if (net_names_[port.net].empty()) {
            net_names_[port.net] = name;
            if (m.nets[port.net].name != port.name)
                losses_.add("net names (replaced by their port's)");
            return;
        }
        if (port.dir == HX_PIN_IN)
            losses_.add("input ports sharing a net");
        else
            buffers_.emplace_back(port.net, name);
    }

    // A name for a pin without a net.
    std::string_view net(uint32_t index) {
        // The returned view points into net_names_ or nets_, so it is valid only until the next
        // name_nets.
        if (index < net_names_.size()) return net_names_[index];
        // Every call takes a fresh name ("$undef", then "$undef1", "$undef2", ...), so no two pins
        // without a net are joined. undef_ keeps counting across modules.
        std::string name = "$undef";
        while (nets_->taken(name))
            name = "$undef" + std::to_string(++undef_);
        return nets_->take(name, false, false);
    }

    // --- output -----------------------------------------------------------------

    void flush() {
        // Once a write fails, ok_ stays false and later buffers are dropped unwritten, so run
        // returns false.
        if (ok_ && !buf_.empty()) ok_ = out_.write(buf_.data(), buf_.size());
        buf_.clear();
    }

    // A directive and its words, wrapped with continuation lines.
    void line_of_words(std::string_view directive, const std::vector<std::string_view>& words) {
        buf_ += directive;
        size_t width = directive.size();
        for (std::string_view word : words) {
            // A word never wraps when it would be the first after the directive. For ".inputs" (7
            // characters) and 30-character words, the width runs 38, 69, 100; the fourth word
            // would reach 131, so " \" plus a newline starts a continuation and the width restarts
            // at 1 for its leading space.
            if (width + word.size() + 1 > kWrapAt && width > directive.size()) {
                buf_ += " \\\n ";
                width = 1;
            }
            buf_ += ' ';
            buf_ += word;
            width += word.size() + 1;
        }
        buf_ += '\n';
        if (buf_.size() >= kFlushAt) flush();
    }

    void write_module(const BR_NETLIST& netlist, size_t index) {
        const BR_MODULE& m = netlist.modules[index];
        name_nets(m, index);
        count_losses(m, index + 1 == netlist.modules.size());
        buf_ += ".model " + model_of_.at(m.name) + "\n";
        write_ports(m, index);
        // A non-top module with no cells and no buffers becomes a .blackbox with only its ports;
        // the top module always gets a body, even an empty one.
        if (m.cells.empty() && buffers_.empty() && index + 1 != netlist.modules.size()) {
            buf_ += ".blackbox\n.end\n";
            return;
        }
        // Each buffer is a one-input .names whose single cube "1 1" copies the net onto the extra
        // port's name.
        for (const auto& [net_index, port] : buffers_)
            ((buf_ += ".names ") += net_names_[net_index]) += " " + port + "\n1 1\n";
        for (const BR_CELL& cell : m.cells) {
            // A negative prim marks a module instance. Primitives report how many properties they
            // wrote (only a latch's INIT); the rest of the cell's properties count as lost.
            const size_t kept = cell.prim >= 0 ? write_prim(cell) : 0;
            if (cell.prim < 0) write_subckt(netlist, cell);
            if (cell.attrs.size() > kept) losses_.add("properties", cell.attrs.size() - kept);
            if (buf_.size() >= kFlushAt) flush();
        }
        buf_ += ".end\n";
        flush();
    }

    void write_ports(const BR_MODULE& m, size_t index) {
        std::vector<std::string_view> inputs, outputs;
        for (const BR_PORT& port : m.ports) {
            const std::string& name = port_names_[index].at(port.name);
            (port.dir == HX_PIN_IN ? inputs : outputs).push_back(name);
            // A port that is neither input nor output is listed under .outputs.
            if (port.dir != HX_PIN_IN && port.dir != HX_PIN_OUT)
                losses_.add("port directions other than input and output");
        }
        if (!inputs.empty()) line_of_words(".inputs", inputs);
        if (!outputs.empty()) line_of_words(".outputs", outputs);
    }

    void count_losses(const BR_MODULE& m, bool top) {
        uint64_t props = m.attrs.size();
        uint64_t globals = 0;
        // GLOBAL net attributes are not counted as properties, and they are reported only for the
        // top module.
        for (const BR_NET& n : m.nets)
            for (const BR_ATTR& a : n.attrs) {
                props += a.name != "GLOBAL";
                globals += a.name == "GLOBAL";
            }
        uint64_t names = 0;
        // An empty cell name, or one equal to its module's name, is not a loss.
        for (const BR_CELL& c : m.cells)
            names += !c.name.empty() && c.name != c.module;  // a module's name comes back
        if (names != 0) losses_.add("cell names", names);
        if (props != 0) losses_.add("properties", props);
        if (globals != 0 && top) losses_.add("global signals (written as nets and ports)", globals);
    }

    void write_subckt(const BR_NETLIST& netlist, const BR_CELL& cell) {
        const auto found = index_of_.find(cell.module);
        if (found == index_of_.end()) {
            losses_.add("cells of unknown modules");
            return;
        }
        const auto& ports = port_names_[found->second];
        std::vector<std::string> words;
        for (const BR_CONN& conn : cell.conns) {
            const auto port = ports.find(conn.pin);
            // Connections to pins the callee lacks, or with no net, are left off the line; the
            // left side of '=' is the callee's legal port name.
            if (port == ports.end() || conn.net == BR_NO_NET) continue;
            words.push_back(port->second + "=" + std::string(net(conn.net)));
        }
        emit_subckt(model_of_.at(netlist.modules[found->second].name), words);
    }

    void emit_subckt(const std::string& model, const std::vector<std::string>& words) {
        // The views point into words, which outlives the line_of_words call.
        std::vector<std::string_view> views(words.begin(), words.end());
        line_of_words(".subckt " + model, views);
    }

    // --- primitives ---------------------------------------------------------------

    // The number of the cell's properties written (a latch's initial value).
    size_t write_prim(const BR_CELL& cell) {
        const std::vector<BR_PRIM_PIN>& pins = prim_pins_.of(cell.prim, cell.width);
        // From here on, pins and connections are matched by position.
        if (pins.size() != cell.conns.size()) {
            losses_.add("primitives of unknown kinds");
            return 0;
        }
        count_renamed_pins(cell, pins);
        // Tried in order: gate, then latch, then the black-box fallback. A gate or $ model writes
        // no property.
        if (write_gate(cell)) return 0;
        // init_value gives "3" when no usable INIT exists, so only an INIT it found counts as
        // kept.
        if (write_latch(cell, pins)) return init_value(cell) != "3" ? 1 : 0;
        write_prim_subckt(cell, pins);
        return 0;
    }

    // Gates, latches and $ models alike go by the kind's own pin names, so a
    // renamed pin (PIN IN (NAME=IN0) of a BUF) reads back by its usual name.
    void count_renamed_pins(const BR_CELL& cell, const std::vector<BR_PRIM_PIN>& pins) {
        // One loss is counted for each pin whose connection name differs from the kind's pin name.
        for (size_t i = 0; i < pins.size(); ++i)
            if (cell.conns[i].pin != pins[i].name) losses_.add("primitive pin names");
    }

    // Inputs are every connection but the last, the output.
    bool write_gate(const BR_CELL& cell) {
        // For example, an AND with its second input inverted writes the cube "10", and an unmasked
        // 3-input OR writes "1--", "-1-", "--1". An inverted output writes the same cubes with
        // output 0.
        const size_t inputs = cell.conns.size() - 1;
        const BR_CONN& out = cell.conns.back();
        std::vector<std::string> cubes;
        switch (cell.prim) {
            case HX_PRIM_BUF:
            case HX_PRIM_AND:
                cubes.push_back(literals(cell, std::string(inputs, '-'), 0, inputs));
                break;
            case HX_PRIM_OR:
                for (size_t i = 0; i < inputs; ++i)
                    cubes.push_back(literals(cell, std::string(inputs, '-'), i, i + 1));
                break;
            case HX_PRIM_XOR:
                if (inputs > kMaxXorInputs) return false;
                cubes = xor_cubes(cell, inputs);
                break;
            case HX_PRIM_MUX:
                cubes = mux_cubes(cell);
                break;
            case HX_PRIM_ONE:
                cubes.push_back("");
                break;
            case HX_PRIM_ZERO:
                break;
            default:
                return false;
        }
        std::string head = ".names";
        for (size_t i = 0; i < inputs; ++i)
            (head += ' ') += net(cell.conns[i].net);
        (head += ' ') += net(out.net);
        buf_ += head;
        buf_ += '\n';
        // ZERO ignores the usual inversion. An inverted ZERO adds one empty cube, giving the
        // constant "1"; a plain one writes the header alone.
        const bool zero_out = cell.prim == HX_PRIM_ZERO ? false : out.inverted;
        if (cell.prim == HX_PRIM_ZERO && out.inverted) cubes.push_back("");
        for (const std::string& cube : cubes) {
            buf_ += cube;
            // An empty cube (a constant) writes only the output column.
            buf_ += cube.empty() ? "" : " ";
            buf_ += zero_out ? "0\n" : "1\n";
        }
        return true;
    }

    // `cube` with the literals of inputs [from, to) set.
    static std::string literals(const BR_CELL& cell, std::string cube, size_t from, size_t to) {
        // For example, inputs [1, 2) on "---" with input 1 inverted give "-0-".
        for (size_t i = from; i < to; ++i)
            cube[i] = cell.conns[i].inverted ? '0' : '1';
        return cube;
    }

    static std::vector<std::string> xor_cubes(const BR_CELL& cell, size_t inputs) {
        // flips is the parity of the inverted inputs, and minterm m is kept when its popcount
        // parity differs from flips. Bit i of m is column i. With two inputs and input 0 inverted,
        // flips is 1, so "00" and "11" are kept: the output is high when the inputs are equal.
        uint32_t flips = 0;
        for (size_t i = 0; i < inputs; ++i)
            flips ^= cell.conns[i].inverted ? 1u : 0u;
        std::vector<std::string> cubes;
        for (uint32_t m = 0; m < (1u << inputs); ++m) {
            if ((static_cast<uint32_t>(__builtin_popcount(m)) & 1u) == flips) continue;
            std::string cube(inputs, '0');
            for (size_t i = 0; i < inputs; ++i)
                if (m & (1u << i)) cube[i] = '1';
            cubes.push_back(std::move(cube));
        }
        return cubes;
    }

    static std::vector<std::string> mux_cubes(const BR_CELL& cell) {
        // Connections 0 and 1 are data and 2 the select. Select 0 passes connection 0 and select 1
        // passes connection 1; an inverted select swaps the select column, for example "1-1" and
        // "-10".
        const char a = cell.conns[0].inverted ? '0' : '1';
        const char b = cell.conns[1].inverted ? '0' : '1';
        const bool s = cell.conns[2].inverted;
        return {std::string{a, '-', s ? '1' : '0'}, std::string{'-', b, s ? '0' : '1'}};
    }

    // A flip-flop or latch with only data, clock (or enable) and output.
    bool write_latch(const BR_CELL& cell, const std::vector<BR_PRIM_PIN>& pins) {
        // Only FF and LATCH qualify. Any other pin must have no net and no inversion, and data and
        // output must not be inverted; otherwise the cell goes to the $ model.
        if (cell.prim != HX_PRIM_FF && cell.prim != HX_PRIM_LATCH) return false;
        const BR_CONN* in = nullptr;
        const BR_CONN* out = nullptr;
        const BR_CONN* control = nullptr;
        for (size_t i = 0; i < pins.size(); ++i) {
            const BR_CONN& conn = cell.conns[i];
            switch (pins[i].role) {
                case HX_PPIN_IN:
                    in = &conn;
                    break;
                case HX_PPIN_OUT:
                    out = &conn;
                    break;
                case HX_PPIN_CLK:
                case HX_PPIN_CTL:
                    control = &conn;
                    break;
                default:
                    if (conn.net != BR_NO_NET || conn.inverted) return false;
            }
        }
        if (in == nullptr || out == nullptr || control == nullptr || in->inverted || out->inverted)
            return false;
        std::string text = ".latch " + std::string(net(in->net)) + " " + std::string(net(out->net));
        // An FF gets "re", or "fe" with an inverted clock; a latch gets "ah", or "al". An FF whose
        // uninverted clock has no net is written without type or control. A latch, or an inverted
        // clock, without a net falls back to the $ model.
        if (control->net != BR_NO_NET) {
            const bool ff = cell.prim == HX_PRIM_FF;
            const char* type =
                ff ? (control->inverted ? "fe" : "re") : (control->inverted ? "al" : "ah");
            ((text += ' ') += type) += ' ';
            text += net(control->net);
        } else if (control->inverted || cell.prim == HX_PRIM_LATCH) {
            return false;
        }
        buf_ += text + " " + init_value(cell) + "\n";
        return true;
    }

    static std::string init_value(const BR_CELL& cell) {
        // The first INIT valued "0", "1" or "2" is used; any other value is skipped.
        for (const BR_ATTR& attr : cell.attrs)
            if (attr.name == "INIT" &&
                (attr.value == "0" || attr.value == "1" || attr.value == "2"))
                return attr.value;
        return "3";
    }

    void write_prim_subckt(const BR_CELL& cell, const std::vector<BR_PRIM_PIN>& pins) {
        const char* keyword = vx_prim_type_name(cell.prim);
        // The name encodes everything that shapes the model: keyword (or "PRIM" when the kind has
        // none), width when set, and "!pin" for each inverted pin. A width-8 kind K with pin CE
        // inverted gives "$K8!CE".
        std::string model = std::string("$") + (keyword ? keyword : "PRIM");
        if (cell.width != HX_NO_INDEX) model += std::to_string(cell.width);
        std::vector<std::string> words;
        for (size_t i = 0; i < pins.size(); ++i) {
            const BR_CONN& conn = cell.conns[i];
            if (conn.inverted) (model += '!') += pins[i].name;
            if (conn.net != BR_NO_NET)
                words.push_back(pins[i].name + "=" + std::string(net(conn.net)));
        }
        // Each distinct name is defined once. Pins without a net are left off the .subckt line but
        // stay among the model's ports.
        if (models_seen_.insert(model).second) prim_models_.push_back(prim_model(model, pins));
        emit_subckt(model, words);
    }

    static std::string prim_model(const std::string& model, const std::vector<BR_PRIM_PIN>& pins) {
        std::string inputs, outputs;
        // Any pin that is not an input is listed as an output.
        for (const BR_PRIM_PIN& pin : pins)
            ((pin.dir == HX_PIN_IN ? inputs : outputs) += ' ') += pin.name;
        std::string text = ".model " + model + "\n";
        if (!inputs.empty()) text += ".inputs" + inputs + "\n";
        if (!outputs.empty()) text += ".outputs" + outputs + "\n";
        return text + ".blackbox\n.end\n";
    }

    Port::Stream& out_;
    BR_LOSSES& losses_;
    bool ok_ = true;
    std::string buf_;
    BR_PRIM_PINS prim_pins_;
    std::unordered_map<std::string, std::string> model_of_;
    std::unordered_map<std::string, size_t> index_of_;
    // Indexed like netlist.modules; each map goes from original to legal port name.
    std::vector<std::unordered_map<std::string, std::string>> port_names_;
    std::unique_ptr<NAMES> nets_;
    // Indexed by net; the views point into nets_ or port_names_.
    std::vector<std::string_view> net_names_;
    // Pairs of net index and the name of the extra port that gets a buffer from that net.
    std::vector<std::pair<uint32_t, std::string>> buffers_;
    uint64_t undef_ = 0;
    std::unordered_set<std::string> models_seen_;
    // Model texts in order of first use, written after all modules.
    std::vector<std::string> prim_models_;
};

}  // namespace

// The writer lives for one call, and the result is false when any stream write failed.
bool br_write_blif(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses) {
    return BLIF_WRITER(out, losses).run(netlist);
}
