// The database side of the module view: a design's logical hierarchy to
// modules (br_netlist_of) and modules to designs of a library
// (br_build_designs).
//
// Choices the formats rely on:
//  - Every non-primitive block below the root is an instance of a module.
//    Blocks whose contents come out the same share one module, so the
//    instances grafted from one design give one module. It is named after
//    the block's TYPE property when it has one, else after the one library
//    design whose root has the same pins and counts, else after the block.
//  - A block without children or signals (a template, a black box) is a
//    module without cells; one is rebuilt as a template block again.
//  - A global signal becomes, in every module that reaches it, a net of the
//    same name with the flag attribute GLOBAL; below the top such a net is
//    also an input port (an output port where it is driven), so that formats
//    without global nets keep the connection. Rebuilding makes those nets
//    global signals again and those ports no pins.
//  - Attributes: a module carries its design's properties, a cell its
//    block's (the USER flag as the flag USER), a net its signal's and, on the
//    signal nearest the root, its network's. SIG_ALIAS, USER_ALIAS and
//    RECOVERED_NAME go back to the signal, others to its network.
//  - Counted as losses: physical blocks, map signals, map inversions, pin
//    properties, object properties, duplicate net names (renamed).
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "br_names.h"
#include "br_netlist.h"
#include "hx_design.h"
#include "hx_library.h"
#include "hxb_util.h"
#include "ut_address_index.h"

namespace {

constexpr const char* kGlobalAttr = "GLOBAL";
constexpr const char* kUserAttr = "USER";

bool present(const char* name) {
    return name != nullptr && *name != '\0';
}

// Database objects map to view indices (signals to nets, blocks to modules)
// in address indices, whose absent value is the view's "no net".
static_assert(UT_ADDRESS_INDEX::kAbsent == BR_NO_NET);

std::string number_text(double value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// The property as text, or false when the view cannot carry its kind.
bool prop_text(const HX_PROPERTY& prop, std::string& text) {
    HX_PROP_TIMING_DATA timing;
    switch (prop.get_kind()) {
        case HX_PROP_FLAG:
            text.clear();
            return true;
        case HX_PROP_INT:
            text = std::to_string(prop.get_int());
            return true;
        case HX_PROP_FLOAT:
            text = number_text(prop.get_float());
            return true;
        case HX_PROP_STRING:
        case HX_PROP_PARAM:
        case HX_PROP_TIMINGSTR:
            text = prop.get_text() ? prop.get_text() : "";
            return true;
        case HX_PROP_TIMING:
            if (!prop.get_timing(timing)) return false;
            text = Hxb_Util::form_timing(timing);
            return true;
        default:
            return false;  // object references and pin references
    }
}

template <class ATTRS>  // a module's std::vector or a net's or cell's BR_ATTRS
void append_attrs(const HX_OBJECT& object, ATTRS& attrs, BR_LOSSES& losses) {
    const HX_PROPLIST* list = object.get_props();
    if (list == nullptr) return;
    for (const HX_PROPERTY* prop : list->items()) {
        if (prop == nullptr) continue;
        BR_ATTR attr{prop->get_name(), prop->get_kind(), {}};
        if (!prop_text(*prop, attr.value)) {
            losses.add(prop->get_kind() == HX_PROP_OBJECT ? "object properties"
                                                          : "pin reference properties");
            continue;
        }
        attrs.push_back(std::move(attr));
    }
}

bool has_attr(const std::vector<BR_ATTR>& attrs, const char* name) {
    for (const BR_ATTR& attr : attrs)
        if (attr.name == name) return true;
    return false;
}

// Unambiguous text of a module's contents, its name left out: two blocks
// with the same text are instances of one module.
class CONTENT_KEY {
  public:
    std::string of(const BR_MODULE& m) {
        key_.clear();
        number(m.ports.size());
        for (const BR_PORT& p : m.ports) {
            text(p.name);
            number(p.dir);
            number(p.net);
        }
        number(m.nets.size());
        for (const BR_NET& n : m.nets) {
            text(n.invented ? std::string_view() : std::string_view(n.name));
            attrs(n.attrs);
        }
        number(m.cells.size());
        for (const BR_CELL& c : m.cells)
            cell(c);
        return key_;
    }

  private:
    void number(uint64_t value) { (key_ += std::to_string(value)) += ','; }
    void text(std::string_view value) {
        number(value.size());
        key_ += value;
    }
    void attrs(const std::vector<BR_ATTR>& list) {
        number(list.size());
        for (const BR_ATTR& a : list) {
            text(a.name);
            number(static_cast<uint64_t>(a.kind));
            text(a.value);
        }
    }
    void cell(const BR_CELL& c) {
        text(c.name);
        number(static_cast<uint64_t>(c.prim + 1));
        number(c.width);
        text(c.module);
        number(c.conns.size());
        for (const BR_CONN& k : c.conns) {
            text(k.pin);
            number(k.net);
            number(k.inverted);
        }
        attrs(c.attrs);
    }
    std::string key_;
};

// Builds one module from a block whose non-primitive children have modules.
class MODULE_OF {
  public:
    MODULE_OF(BR_LOSSES& losses, const BR_NETLIST& done, const UT_ADDRESS_INDEX& module_of)
        : losses_(losses), done_(done), module_of_(module_of) {}

    BR_MODULE build(const HX_BLOCK& block, bool top) {
        std::unique_ptr<UT_BLISTS_ITER<HX_SIGNAL>> signals(block.create_signal_iter());
        while (const HX_SIGNAL* s = signals->l_next())
            add_signal_net(*s);
        for (uint16_t i = 0; i < block.get_pin_count(); ++i)
            add_port(*block.get_pin(i), i);
        if (block.child_count() != 0) {
            std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>> iter(block.create_child_iter());
            while (const HX_BLOCK* child = iter->l_next())
                add_cell(*child);
        }
        if (!top) add_global_ports();
        name_invented_nets();
        return std::move(m_);
    }

  private:
    uint32_t add_signal_net(const HX_SIGNAL& s) {
        const auto index = static_cast<uint32_t>(m_.nets.size());
        nets_.put(&s, index);
        BR_NET net;
        if (present(s.get_name())) {
            net.name = s.get_name();
            if (!names_.insert(s.get_name())) rename_duplicate(net);
        } else {
            net.invented = true;
        }
        append_attrs(s, net.attrs, losses_);
        const HX_NETWORK* network = s.get_network();
        if (network != nullptr && network->get_highest_signal() == &s)
            append_attrs(*network, net.attrs, losses_);
        m_.nets.push_back(std::move(net));
        return index;
    }

    void rename_duplicate(BR_NET& net) {
        losses_.add("duplicate net names (renamed)");
        for (uint32_t k = 1;; ++k) {
            std::string candidate = net.name + "_" + std::to_string(k);
            if (names_.contains(candidate) || extra_names_.count(candidate)) continue;
            net.name = *extra_names_.insert(std::move(candidate)).first;
            return;
        }
    }

    uint32_t net_of(const HX_SIGNAL* s) {
        if (s == nullptr) return BR_NO_NET;
        const uint32_t found = nets_.find(s);
        if (found != BR_NO_NET) return found;
        if (!s->is_global()) return BR_NO_NET;  // not of this block: cannot be
        const uint32_t index = global_net(present(s->get_name()) ? s->get_name() : "_g");
        nets_.put(s, index);
        append_attrs(*s, m_.nets[index].attrs, losses_);
        if (s->get_network() != nullptr)
            append_attrs(*s->get_network(), m_.nets[index].attrs, losses_);
        return index;
    }

    void note_driver(uint32_t net, uint8_t dir) {
        if (dir != HX_PIN_OUT && dir != HX_PIN_TRI && dir != HX_PIN_BI) return;
        for (size_t g = 0; g < globals_.size(); ++g)
            if (globals_[g] == net) global_driven_[g] = true;
    }

    void count_pin_losses(const HX_PIN& pin) {
        if (pin.prop_count() != 0) losses_.add("pin properties", pin.prop_count());
        if (pin.get_mapinv()) losses_.add("map inversions");
    }

    void add_port(const HX_PIN& pin, uint16_t index) {
        BR_PORT port;
        port.name = present(pin.get_name()) ? pin.get_name() : "_p" + std::to_string(index);
        port.dir = pin.get_dir();
        port.net = net_of(pin.get_inner_signal());
        count_pin_losses(pin);
        m_.ports.push_back(std::move(port));
    }

    void add_cell(const HX_BLOCK& child) {
        if (child.is_physical()) return;
        BR_CELL cell;
        if (child.get_name() != nullptr) cell.name = child.get_name();
        if (const HX_PRIMITIVE* prim = child.get_primitive()) {
            cell.prim = prim->get_type();
            cell.width = prim->get_width();
        } else {
            const BR_MODULE& module = done_.modules[module_of_.find(&child)];
            cell.module = module.name;
            module_ = &module;
        }
        for (uint16_t i = 0; i < child.get_pin_count(); ++i)
            add_conn(cell, *child.get_pin(i), i);
        if (cell.prim < 0) add_global_conns(cell);
        if (child.get_user()) cell.attrs.push_back(BR_ATTR{kUserAttr, HX_PROP_FLAG, {}});
        append_attrs(child, cell.attrs, losses_);
        m_.cells.push_back(std::move(cell));
    }

    void add_conn(BR_CELL& cell, const HX_PIN& pin, uint16_t index) {
        BR_CONN conn;
        conn.pin = present(pin.get_name()) ? pin.get_name() : "_p" + std::to_string(index);
        conn.net = net_of(pin.get_outer_signal());
        conn.inverted = cell.prim >= 0 && pin.get_inverted();
        if (conn.net != BR_NO_NET) note_driver(conn.net, pin.get_dir());
        count_pin_losses(pin);
        cell.conns.push_back(std::move(conn));
    }

    // A module cell reaches the global nets its module has as ports.
    void add_global_conns(BR_CELL& cell) {
        for (size_t p = module_->ports.size(); p-- > 0;) {
            const BR_PORT& port = module_->ports[p];
            if (port.net == BR_NO_NET || !has_attr(module_->nets[port.net].attrs, kGlobalAttr))
                break;  // global ports come last
            const uint32_t net = global_net(port.name);
            cell.conns.push_back(BR_CONN{port.name, net, false});
            note_driver(net, port.dir);
        }
    }

    uint32_t global_net(const std::string& name) {
        for (uint32_t g : globals_)
            if (m_.nets[g].name == name) return g;
        const auto index = static_cast<uint32_t>(m_.nets.size());
        BR_NET net;
        net.name = name;
        net.attrs.push_back(BR_ATTR{kGlobalAttr, HX_PROP_FLAG, {}});
        extra_names_.insert(net.name);
        m_.nets.push_back(std::move(net));
        globals_.push_back(index);
        global_driven_.push_back(false);
        return index;
    }

    void add_global_ports() {
        for (size_t g = 0; g < globals_.size(); ++g)
            m_.ports.push_back(BR_PORT{m_.nets[globals_[g]].name,
                                       uint8_t(global_driven_[g] ? HX_PIN_OUT : HX_PIN_IN),
                                       globals_[g]});
    }

    // "_n<k>", skipping names the module has.
    void name_invented_nets() {
        uint64_t k = 0;
        for (BR_NET& net : m_.nets) {
            if (!net.invented) continue;
            std::string name;
            do {
                name = "_n" + std::to_string(k++);
            } while (names_.contains(name) || extra_names_.count(name));
            net.name = std::move(name);
        }
    }

    BR_LOSSES& losses_;
    const BR_NETLIST& done_;
    const UT_ADDRESS_INDEX& module_of_;
    const BR_MODULE* module_ = nullptr;
    BR_MODULE m_;
    UT_ADDRESS_INDEX nets_;
    BR_NAME_SET names_;  // the database's net names
    std::unordered_set<std::string> extra_names_;
    std::vector<uint32_t> globals_;
    std::vector<bool> global_driven_;
};

// The whole walk: modules of the blocks below the root, each after those
// below it, then the root's.
class NETLIST_OF {
  public:
    NETLIST_OF(const HX_DESIGN& design, BR_LOSSES& losses) : design_(design), losses_(losses) {}

    BR_NETLIST run() {
        count_design_losses();
        const HX_BLOCK* root = design_.get_log_root();
        if (root == nullptr) return std::move(out_);
        names_.insert(top_name());
        for_each_block_below(*root);
        BR_MODULE top = MODULE_OF(losses_, out_, module_of_).build(*root, true);
        top.name = top_name();
        append_attrs(design_, top.attrs, losses_);
        out_.modules.push_back(std::move(top));
        return std::move(out_);
    }

  private:
    std::string top_name() const {
        return present(design_.get_name()) ? design_.get_name() : "top";
    }

    void count_design_losses() {
        uint64_t physical = 0;
        std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>> blocks(design_.create_block_iter());
        while (const HX_BLOCK* block = blocks->l_next())
            physical += block->is_physical();
        if (physical != 0) losses_.add("physical blocks", physical);
        uint64_t maps = 0;
        std::unique_ptr<UT_BLIST_ITER<HX_MAPSIGNAL>> iter(design_.create_mapsignal_iter());
        while (iter->l_next() != nullptr)
            ++maps;
        if (maps != 0) losses_.add("map signals", maps);
    }

    // Non-primitive logical blocks below `root`, each after its children,
    // with a stack of its own: hierarchies may be deeper than the call stack.
    void for_each_block_below(const HX_BLOCK& root) {
        using Children = std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>>;
        std::vector<std::pair<const HX_BLOCK*, Children>> stack;
        stack.emplace_back(nullptr, Children(root.create_child_iter()));
        while (!stack.empty()) {
            const HX_BLOCK* child = stack.back().second->l_next();
            if (child == nullptr) {
                const HX_BLOCK* done = stack.back().first;
                stack.pop_back();
                if (done != nullptr) add_module(*done);
            } else if (!child->is_primitive() && !child->is_physical()) {
                stack.emplace_back(child, Children(child->create_child_iter()));
            }
        }
    }

    void add_module(const HX_BLOCK& block) {
        BR_MODULE m = MODULE_OF(losses_, out_, module_of_).build(block, false);
        std::string key = content_.of(m);
        const auto found = by_content_.find(key);
        if (found != by_content_.end()) {
            module_of_.put(&block, found->second);
            return;
        }
        const auto index = static_cast<uint32_t>(out_.modules.size());
        m.name = unique_name(module_name(block));
        by_content_.emplace(std::move(key), index);
        module_of_.put(&block, index);
        out_.modules.push_back(std::move(m));
    }

    std::string module_name(const HX_BLOCK& block) const {
        if (const char* type = Hxb_Util::get_string_prop(&block, "TYPE"); present(type))
            return type;
        if (const HX_DESIGN* source = library_source(block)) return source->get_name();
        return present(block.get_name()) ? block.get_name() : "module";
    }

    // The one other design of the library whose root looks like `block`.
    const HX_DESIGN* library_source(const HX_BLOCK& block) const {
        const HX_LIBRARY* library = design_.get_library();
        if (library == nullptr) return nullptr;
        const HX_DESIGN* found = nullptr;
        std::unique_ptr<UT_BLIST_ITER<HX_LIBLINK>> iter(library->create_liblink_iter());
        while (const HX_LIBLINK* link = iter->l_next()) {
            const HX_DESIGN* other = link->get_design();
            if (other == &design_ || !present(other->get_name()) ||
                !same_outline(other->get_log_root(), block))
                continue;
            if (found != nullptr) return nullptr;
            found = other;
        }
        return found;
    }

    static bool same_outline(const HX_BLOCK* root, const HX_BLOCK& block) {
        if (root == nullptr || root->is_primitive() ||
            root->get_pin_count() != block.get_pin_count() ||
            root->child_count() != block.child_count())
            return false;
        for (uint16_t i = 0; i < block.get_pin_count(); ++i) {
            const char* a = root->get_pin(i)->get_name();
            const char* b = block.get_pin(i)->get_name();
            if (!present(a) || !present(b) || std::strcmp(a, b) != 0) return false;
        }
        return true;
    }

    std::string unique_name(std::string name) {
        if (names_.insert(name).second) return name;
        for (uint32_t k = 1;; ++k) {
            std::string candidate = name + "_" + std::to_string(k);
            if (names_.insert(candidate).second) return candidate;
        }
    }

    const HX_DESIGN& design_;
    BR_LOSSES& losses_;
    BR_NETLIST out_;
    UT_ADDRESS_INDEX module_of_;
    CONTENT_KEY content_;
    std::unordered_map<std::string, uint32_t> by_content_;
    std::unordered_set<std::string> names_;
};

}  // namespace

BR_NETLIST br_netlist_of(const HX_DESIGN& design, BR_LOSSES& losses) {
    return NETLIST_OF(design, losses).run();
}
