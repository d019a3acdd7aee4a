// Modules to designs of a library, the way the text reader builds block
// definitions: a design per module with contents, grafted where a cell
// instantiates it (the instance keeps no TYPE property); a template block for
// a module without cells. The conventions are those of br_database.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "br_netlist.h"
#include "hx_design.h"
#include "hx_library.h"
#include "hxb_util.h"

namespace {

constexpr const char* kGlobalAttr = "GLOBAL";
constexpr const char* kUserAttr = "USER";

bool is_global(const BR_MODULE& m, uint32_t net) {
    if (net >= m.nets.size()) return false;
    for (const BR_ATTR& attr : m.nets[net].attrs)
        if (attr.name == kGlobalAttr) return true;
    return false;
}

// A module without cells whose ports share no net: a black box.
bool is_template(const BR_MODULE& m) {
    // Only a module with no cells can be a template. Ports whose net index is out of range are
    // skipped, and two ports on one net rule the module out, since that net joins them inside it.
    if (!m.cells.empty()) return false;
    std::vector<bool> seen(m.nets.size(), false);
    for (const BR_PORT& port : m.ports) {
        if (port.net >= m.nets.size()) continue;
        if (seen[port.net]) return false;
        seen[port.net] = true;
    }
    return true;
}

// These three attribute names stay on the signal itself; set_net_attrs moves every other attribute
// to the signal's network when it has one.
bool signal_own_prop(const std::string& name) {
    return name == "SIG_ALIAS" || name == "USER_ALIAS" || name == "RECOVERED_NAME";
}

// The cells of a module that the caller gives up, handed back while the
// module's design is built: each cell built is emptied, and every whole huge
// page of them goes back to the system, which hands it out again to the
// design as it grows. The bytes of a page given back read as zeros, and a
// cell of zero bytes owns nothing, so the module is destroyed as usual.
class CELLS_GIVEN_BACK {
  public:
    // A null pointer (the const-netlist path) turns up_to into a no-op, so no cell is emptied and
    // no memory is given back.
    explicit CELLS_GIVEN_BACK(BR_CELLS* cells) : cells_(cells) {}

    /// The cells below `end` are built.
    void up_to(std::size_t end) {
        if (cells_ == nullptr) return;
        // Each built cell is destroyed and default-constructed in place, so the module's later
        // destruction finds an empty cell rather than a destroyed one.
        for (; emptied_ < end; ++emptied_) {
            BR_CELL& cell = (*cells_)[emptied_];
            cell.~BR_CELL();
            new (&cell) BR_CELL();
        }
        // The range given back runs from the cells' start, or the end of the last range given, up
        // to the last huge-page boundary at or below the end of the emptied cells. The mask rounds
        // down correctly only when kHugePage is a power of two.
        const auto base = reinterpret_cast<std::uintptr_t>(cells_->data());
        const std::uintptr_t limit =
            (base + emptied_ * sizeof(BR_CELL)) & ~(std::uintptr_t{UT_PAGES::kHugePage} - 1);
        const std::uintptr_t from = std::max(base, given_);
        // Nothing is given back until the emptied cells reach past a boundary not given before, so
        // calls early in a large module, or in a small one, discard nothing.
        if (limit <= from) return;
        UT_PAGES::discard(reinterpret_cast<const void*>(from), limit - from);
        given_ = limit;
    }

  private:
    BR_CELLS* cells_;
    // Count of leading cells already emptied; it only grows, so no cell is destroyed twice.
    std::size_t emptied_ = 0;
    // Address up to which pages were given back; zero at first, so std::max picks the cells' base.
    std::uintptr_t given_ = 0;
};

class DESIGNS_OF {
  public:
    DESIGNS_OF(const BR_NETLIST& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag)
        : netlist_(netlist), library_(library), diag_(diag) {}
    /// Takes the cells of `netlist` back as they are built.
    DESIGNS_OF(BR_NETLIST& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag)
        : netlist_(netlist), given_up_(&netlist), library_(library), diag_(diag) {}

    HX_DESIGN* run() {
        if (netlist_.modules.empty()) {
            diag_.error(0, 0, "no module to read");
            return nullptr;
        }
        if (!index_modules()) return nullptr;
        HX_DESIGN* top = nullptr;
        // The last module is the top. Any earlier template gets no design, and its slot in
        // designs_ stays null, so its instances become plain template blocks. The loop ends after
        // the first module that records an error.
        for (size_t i = 0; i < netlist_.modules.size() && !stopped(); ++i) {
            const BR_MODULE& m = netlist_.modules[i];
            const bool last = i + 1 == netlist_.modules.size();
            if (!last && is_template(m)) continue;
            HX_DESIGN* design = build_module(m, last);
            designs_[i] = design;
            if (last) top = design;
        }
        // Any error returns null, even when the top design itself was built.
        return stopped() ? nullptr : top;
    }

  private:
    // Any error count in diag_ stops the build, including errors recorded before this run.
    bool stopped() const { return diag_.error_count() != 0 || diag_.run_ended(); }

    void error(const std::string& where, const std::string& text) {
        diag_.error(0, 0, where + ": " + text);
    }

    // A cell's place, put into words only for a message.
    struct CELL_AT {
        const std::string& module;
        const std::string& cell;
    };
    void error(const CELL_AT& at, const std::string& text) {
        error("module " + at.module + ", cell " + at.cell, text);
    }

    // Module names to positions; a cell may only use a module before its own.
    bool index_modules() {
        // designs_ is indexed like netlist_.modules, and a slot stays null for a template or for a
        // module whose build failed.
        designs_.assign(netlist_.modules.size(), nullptr);
        for (size_t i = 0; i < netlist_.modules.size(); ++i) {
            const BR_MODULE& m = netlist_.modules[i];
            if (m.name.empty()) {
                diag_.error(0, 0, "a module has no name");
                return false;
            }
            // A duplicate name stops the whole run before any design is created, because
            // make_instance looks modules up by name.
            if (!by_name_.emplace(m.name, i).second) {
                error("module " + m.name, "defined twice");
                return false;
            }
        }
        return true;
    }

    HX_DESIGN* build_module(const BR_MODULE& m, bool top) {
        const std::string where = "module " + m.name;
        // An existing design of the same name is an error and is never reused or replaced.
        HX_DESIGN* existing = library_.find_design(m.name.c_str());
        if (existing != nullptr) {
            error(where, "the library has a design of that name already");
            return nullptr;
        }
        HX_DESIGN* design = library_.create_design(m.name.c_str());
        if (design == nullptr) {
            error(where, "cannot create its design");
            return nullptr;
        }
        set_attrs(*design, m.attrs, nullptr);
        // Its lists sized once: the root and a block per cell, a signal per net.
        design->expect(m.cells.size() + 1, m.nets.size());
        // The root, signals and ports come first, because every cell connects to the signals by
        // net index and the root's pins take their signals before any cell does.
        HX_BLOCK* root = make_root(*design, m, top);
        if (root == nullptr) return nullptr;
        std::vector<HX_SIGNAL*> signals = make_signals(*design, *root, m);
        connect_ports(*design, *root, m, signals, top);
        // Cells are handed back only when the netlist was given up, that is, built through the
        // non-const constructor.
        CELLS_GIVEN_BACK given_back(given_up_ != nullptr ? &cells_of(m) : nullptr);
        for (size_t k = 0; k < m.cells.size(); ++k) {
            if (stopped()) return nullptr;
            fetch_ahead(m.cells, k, signals);
            add_cell(*design, *root, m, m.cells[k], signals);
            // The mask acts as a modulo because kGivenBackEvery is a power of two. With 4096, k =
            // 4095 calls up_to(4096), k = 8191 calls up_to(8192), and so on; the cells after the
            // last multiple are never emptied.
            if ((k & (kGivenBackEvery - 1)) == kGivenBackEvery - 1) given_back.up_to(k + 1);
        }
        set_net_attrs(m, signals);
        return design;
    }

    // A large module's cells connect to signals all over memory: the
    // signals of the cells some way ahead are on their way to the cache, in
    // two steps, their slots first, then the signals themselves.
    static void fetch_ahead(const BR_CELLS& cells, size_t k,
                            const std::vector<HX_SIGNAL*>& signals) {
        // Slots are fetched 16 cells ahead and signals 8 cells ahead, so a slot is already cached
        // when its pointer is read eight cells later.
        constexpr size_t kSlots = 16;
        constexpr size_t kSignals = 8;
        if (k + kSlots < cells.size())
            for (const BR_CONN& conn : cells[k + kSlots].conns)
                if (conn.net < signals.size()) __builtin_prefetch(&signals[conn.net]);
        if (k + kSignals < cells.size())
            for (const BR_CONN& conn : cells[k + kSignals].conns)
                if (conn.net < signals.size()) __builtin_prefetch(signals[conn.net]);
    }

    HX_BLOCK* make_root(HX_DESIGN& design, const BR_MODULE& m, bool top) {
        uint32_t count = 0;
        for (const BR_PORT& port : m.ports)
            count += top || !is_global(m, port.net);
        // The count must fit the 16-bit pin count of create_logblock and stay below 0xFFFF.
        if (count > 0xFFFE) {
            error("module " + m.name, "too many ports");
            return nullptr;
        }
        HX_BLOCK* root = design.create_logblock(nullptr, uint16_t(count), design.get_name());
        if (root == nullptr) error("module " + m.name, "cannot create its root block");
        return root;
    }

    std::vector<HX_SIGNAL*> make_signals(HX_DESIGN& design, HX_BLOCK& root, const BR_MODULE& m) {
        std::vector<HX_SIGNAL*> signals(m.nets.size(), nullptr);
        for (size_t i = 0; i < m.nets.size(); ++i) {
            const BR_NET& net = m.nets[i];
            // A global net reuses a global signal of that name already in the design, so every
            // module that reaches it shares one signal.
            if (is_global(m, uint32_t(i))) {
                signals[i] = design.find_global_signal(net.name.c_str());
                if (signals[i] == nullptr)
                    signals[i] = design.create_global_signal(net.name.c_str());
            } else {
                // An invented net gets no name, leaving the design to name it.
                signals[i] = design.create_signal(&root, net.invented ? nullptr : net.name.c_str());
            }
        }
        return signals;
    }

    void connect_ports(HX_DESIGN& design, HX_BLOCK& root, const BR_MODULE& m,
                       const std::vector<HX_SIGNAL*>& signals, bool top) {
        uint16_t index = 0;
        for (const BR_PORT& port : m.ports) {
            // The index advances only for pins that make_root counted, so port k of the module
            // lands on the pin made for it.
            if (!top && is_global(m, port.net)) continue;
            HX_PIN* pin = root.get_pin(index);
            pin->set_name(port.name.c_str());
            pin->set_dir(port.dir);
            // A port whose net index is out of range keeps its pin and direction, but stays
            // unconnected.
            if (port.net < signals.size() &&
                design.create_conn(signals[port.net], &root, index) == nullptr)
                error("module " + m.name, "port " + port.name + " cannot be connected");
            ++index;
        }
    }

    void add_cell(HX_DESIGN& design, HX_BLOCK& root, const BR_MODULE& m, const BR_CELL& cell,
                  const std::vector<HX_SIGNAL*>& signals) {
        const CELL_AT where{m.name, cell.name};
        // A cell with prim >= 0 is a primitive; any other cell instantiates a module named by
        // cell.module.
        HX_BLOCK* block = cell.prim >= 0 ? make_prim(design, root, cell, where)
                                         : make_instance(design, root, m, cell, where);
        // A failed block already reported its error, so the cell adds no attributes or
        // connections.
        if (block == nullptr) return;
        for (const BR_ATTR& attr : cell.attrs)
            if (attr.name == kUserAttr && attr.kind == HX_PROP_FLAG) block->set_user(1);
        set_attrs(*block, cell.attrs, kUserAttr);
        if (cell.prim >= 0)
            connect_prim(design, *block, cell, signals, where);
        else
            connect_instance(design, *block, cell, signals, where);
    }

    HX_BLOCK* make_prim(HX_DESIGN& design, HX_BLOCK& root, const BR_CELL& cell,
                        const CELL_AT& where) {
        HX_BLOCK* block =
            design.create_logprim(static_cast<HX_BASELOGBLOCK*>(&root), cell.prim, cell.width,
                                  cell.name.empty() ? nullptr : cell.name.c_str());
        if (block == nullptr) error(where, "not a primitive of a known type and width");
        return block;
    }

    HX_BLOCK* make_instance(HX_DESIGN& design, HX_BLOCK& root, const BR_MODULE& m,
                            const BR_CELL& cell, const CELL_AT& where) {
        const auto found = by_name_.find(cell.module);
        // This works only when m is an element of netlist_.modules, which holds for every call
        // from run.
        const size_t self = static_cast<size_t>(&m - netlist_.modules.data());
        // A module may be used only by modules after it, so its design, or its null template slot,
        // is settled by now. This also rules out a module using itself.
        if (found == by_name_.end() || found->second >= self) {
            error(where, found == by_name_.end()
                             ? "no module " + cell.module
                             : "module " + cell.module + " is used before it is defined");
            return nullptr;
        }
        const BR_MODULE& used = netlist_.modules[found->second];
        HX_DESIGN* source = designs_[found->second];
        auto* parent = static_cast<HX_BASELOGBLOCK*>(&root);
        // A null source means the used module is a template (or its build failed). The cell then
        // becomes a bare block with the used module's pins, not an instance.
        if (source == nullptr) return make_template(design, *parent, used, cell, where);
        HX_LOGBLOCK* instance = design.instantiate(parent, source, 0);
        if (instance == nullptr) {
            error(where, "cannot make an instance of module " + cell.module);
            return nullptr;
        }
        // The instance keeps no TYPE property, as the file's conventions require.
        instance->delete_prop("TYPE", 0);
        if (!cell.name.empty()) instance->set_name(cell.name.c_str());  // else the module's
        // The graft copies the source design's contents into the instance; a failure is reported,
        // but the instance is still returned and connected.
        if (design.graft(instance, source, 0, 0, nullptr, 0) == nullptr)
            error(where, "cannot graft module " + cell.module);
        return instance;
    }

    HX_BLOCK* make_template(HX_DESIGN& design, HX_BASELOGBLOCK& parent, const BR_MODULE& used,
                            const BR_CELL& cell, const CELL_AT& where) {
        if (used.ports.size() > 0xFFFE) {
            error(where, "too many ports");
            return nullptr;
        }
        HX_BLOCK* block = design.create_logblock(&parent, uint16_t(used.ports.size()),
                                                 cell.name.empty() ? nullptr : cell.name.c_str());
        if (block == nullptr) {
            error(where, "cannot create the block");
            return nullptr;
        }
        for (uint16_t i = 0; i < used.ports.size(); ++i) {
            block->get_pin(i)->set_name(used.ports[i].name.c_str());
            block->get_pin(i)->set_dir(used.ports[i].dir);
        }
        return block;
    }

    void connect_prim(HX_DESIGN& design, HX_BLOCK& block, const BR_CELL& cell,
                      const std::vector<HX_SIGNAL*>& signals, const CELL_AT& where) {
        // A primitive's connections are matched to its pins by position, so the counts must be
        // equal. On a mismatch the cell keeps its pins but connects none.
        if (cell.conns.size() != block.get_pin_count()) {
            error(where, "has " + std::to_string(cell.conns.size()) + " connections for " +
                             std::to_string(block.get_pin_count()) + " pins");
            return;
        }
        for (uint16_t i = 0; i < block.get_pin_count(); ++i) {
            const BR_CONN& conn = cell.conns[i];
            HX_PIN* pin = block.get_pin(i);
            if (!conn.pin.empty()) {  // else the default name stays
                const char* name = pin->get_name();
                // The pin is renamed only when the names differ.
                if (name == nullptr || conn.pin != name) pin->set_name(conn.pin.c_str());
            }
            pin->set_inverted(conn.inverted ? 1 : 0);
            connect(design, block, i, conn, signals, where);
        }
    }

    void connect_instance(HX_DESIGN& design, HX_BLOCK& block, const BR_CELL& cell,
                          const std::vector<HX_SIGNAL*>& signals, const CELL_AT& where) {
        for (const BR_CONN& conn : cell.conns) {
            // Instance pins are matched by name, not position, so the order of connections does
            // not matter.
            const uint16_t index = block.find_pin(conn.pin.c_str(), 0);
            if (index != HX_NO_INDEX) {
                connect(design, block, index, conn, signals, where);
                continue;
            }
            const BR_MODULE& used = netlist_.modules[by_name_.at(cell.module)];
            // A port that is global in the used module has no pin on the instance. Its connection
            // is carried by the shared global signal instead, so it is not an error.
            if (!is_global_port(used, conn.pin))
                error(where, "module " + cell.module + " has no port " + conn.pin);
        }
    }

    static bool is_global_port(const BR_MODULE& m, const std::string& name) {
        for (const BR_PORT& port : m.ports)
            if (port.name == name) return is_global(m, port.net);
        return false;
    }

    void connect(HX_DESIGN& design, HX_BLOCK& block, uint16_t index, const BR_CONN& conn,
                 const std::vector<HX_SIGNAL*>& signals, const CELL_AT& where) {
        // BR_NO_NET marks a pin that is deliberately left unconnected.
        if (conn.net == BR_NO_NET) return;
        if (conn.net >= signals.size()) {
            error(where, "pin " + pin_name(block, index, conn) + " names no net of its module");
            return;
        }
        // A null result is reported as a second connection of the same pin.
        if (design.create_conn(signals[conn.net], &block, index) == nullptr)
            error(where, "pin " + pin_name(block, index, conn) + " cannot be connected twice");
    }

    static std::string pin_name(const HX_BLOCK& block, uint16_t index, const BR_CONN& conn) {
        if (!conn.pin.empty()) return conn.pin;
        const char* name = block.get_pin(index)->get_name();
        return name != nullptr ? name : "";
    }

    // After every connection: joining networks would otherwise move them.
    void set_net_attrs(const BR_MODULE& m, const std::vector<HX_SIGNAL*>& signals) {
        for (size_t i = 0; i < m.nets.size(); ++i) {
            HX_SIGNAL* signal = signals[i];
            if (signal == nullptr) continue;
            for (const BR_ATTR& attr : m.nets[i].attrs) {
                // The GLOBAL flag is not stored as a property, since make_signals already made the
                // net's signal global.
                if (attr.name == kGlobalAttr && attr.kind == HX_PROP_FLAG) continue;
                HX_OBJECT* target = signal;
                if (!signal_own_prop(attr.name) && signal->get_network() != nullptr)
                    target = signal->get_network();
                set_attr(*target, attr);
            }
        }
    }

    void set_attrs(HX_OBJECT& object, const std::vector<BR_ATTR>& attrs, const char* skip) {
        for (const BR_ATTR& attr : attrs)
            if (skip == nullptr || attr.name != skip || attr.kind != HX_PROP_FLAG)
                set_attr(object, attr);
    }

    void set_attr(HX_OBJECT& object, const BR_ATTR& attr) {
        const char* name = attr.name.c_str();
        const char* text = attr.value.c_str();
        char* end = nullptr;
        switch (attr.kind) {
            case HX_PROP_FLAG:
                object.create_prop(name, HX_PROP_FLAG);
                return;
            case HX_PROP_INT: {
                // The whole text must be a base-10 integer within int32. For example, "12x" leaves
                // end at 'x' and "3000000000" exceeds INT32_MAX, so both fall through and are
                // stored as text.
                const long long value = std::strtoll(text, &end, 10);
                if (*text != '\0' && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX) {
                    object.create_prop(name, static_cast<int32_t>(value));
                    return;
                }
                break;
            }
            case HX_PROP_FLOAT: {
                const double value = std::strtod(text, &end);
                // An empty text or trailing characters, as in "1.5e", fall through to text.
                if (*text != '\0' && *end == '\0') {
                    object.create_prop(HX_PROPERTY::make_float(name, value), nullptr);
                    return;
                }
                break;
            }
            case HX_PROP_PARAM:
            case HX_PROP_TIMINGSTR:
                object.create_prop(HX_PROPERTY::make_text(name, HX_PROP_TYPE(attr.kind), text),
                                   nullptr);
                return;
            case HX_PROP_TIMING: {
                std::string message;
                HX_PROP_TIMING_DATA record;
                std::unique_ptr<HX_PROPERTY> parsed =
                    Hxb_Util::parse_prop(name, text, message, nullptr);
                // Timing text is kept as timing only when it parses and yields a timing record;
                // otherwise it falls through to text.
                if (parsed != nullptr && parsed->get_timing(record)) {
                    object.create_prop(std::move(parsed), nullptr);
                    return;
                }
                break;
            }
            default:
                break;
        }
        object.create_prop(name, text, 1);  // strings, and what no other kind takes
    }

    // The cells of module `m` of a netlist given up, to be given back.
    BR_CELLS& cells_of(const BR_MODULE& m) {
        // This works because both members refer to the same netlist in the constructor that sets
        // given_up_, so an index into netlist_.modules is also an index into given_up_->modules.
        return given_up_->modules[static_cast<size_t>(&m - netlist_.modules.data())].cells;
    }
    static constexpr size_t kGivenBackEvery = 4096;  // cells built between hand-backs

    const BR_NETLIST& netlist_;
    BR_NETLIST* given_up_ = nullptr;
    HX_LIBRARY& library_;
    BR_DIAGNOSTICS& diag_;
    // Module names mapped to their positions in netlist_.modules, filled by index_modules.
    std::unordered_map<std::string, size_t> by_name_;
    std::vector<HX_DESIGN*> designs_;
};

}  // namespace

HX_DESIGN* br_build_designs(const BR_NETLIST& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag) {
    // A const netlist picks the constructor that keeps given_up_ null, so no cell is emptied.
    return DESIGNS_OF(netlist, library, diag).run();
}

HX_DESIGN* br_build_designs(BR_NETLIST&& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag) {
    // netlist is an lvalue of non-const type here, so the constructor that gives cells back is
    // chosen. The cells of each built module are emptied, and their memory is handed back, as the
    // build goes.
    return DESIGNS_OF(netlist, library, diag).run();
}
