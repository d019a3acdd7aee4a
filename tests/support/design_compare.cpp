/*
 * Compares two designs or two libraries by writing each side out as ordered text lines and
 * returning the first line that differs. Index walks one side and gives every reachable object a
 * text label, either its number in the database's iteration orders or, in structural mode, its
 * place in the block trees and its name, so that pointers on both sides print as comparable
 * labels. Dump then walks the designs in the index's orders and writes "where: what values" lines,
 * naming objects by those labels. Each side needs its Index filled before its Dump runs, since any
 * unlabelled pointer prints as outside the compared set.
 */
#include "design_compare.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "drain.h"
#include "hx_design.h"
#include "hx_library.h"

namespace vrx_test {
namespace {

std::string quoted(const char* text) {
    // A null text prints as "(absent)" and any other in quotes, so a null name and an empty name
    // never print alike and also sort apart.
    return text == nullptr ? std::string("(absent)") : '"' + std::string(text) + '"';
}

/// Items joined by commas; sorted where their order is not compared.
std::string joined(std::vector<std::string> list, bool sorted) {
    // Every item is followed by a comma, the last one too: {"b", "a"} sorted gives "a,b,".
    if (sorted) std::sort(list.begin(), list.end());
    std::string out;
    for (const std::string& item : list)
        out += item + ",";
    return out;
}

/// Every object of one side, numbered in the database's orders, with a
/// position-based label used to compare pointers across the two sides.
class Index {
  public:
    // The lists hold the order in which Dump writes the objects, so they also set the numbers in
    // its "where" texts.
    struct DesignIndex {
        const HX_DESIGN* design = nullptr;
        std::vector<HX_BLOCK*> blocks;
        std::vector<HX_SIGNAL*> signals;
        std::vector<HX_NETWORK*> networks;
        std::vector<HX_MAPSIGNAL*> maps;
    };

    explicit Index(bool structural) : structural_(structural) {}

    void add_library(const HX_LIBRARY& library) { labels_[&library] = "library"; }

    void add_design(const HX_DESIGN& design, const std::string& prefix) {
        // Structural mode labels by place and name instead of by the numbering below.
        if (structural_) return add_design_by_place(design, prefix);
        DesignIndex& d = designs_.emplace_back();
        d.design = &design;
        labels_[&design] = prefix + "design";
        // Signals are the globals first, then each block's own signals in block order; a label is
        // then the position in its list, e.g. "signal 3".
        d.blocks = drain(design.create_block_iter());
        d.signals = drain(design.create_global_iter());
        for (const HX_BLOCK* block : d.blocks) {
            for (HX_SIGNAL* s : drain(block->create_signal_iter()))
                d.signals.push_back(s);
        }
        d.networks = drain(design.create_network_iter());
        d.maps = drain(design.create_mapsignal_iter());
        for (size_t i = 0; i < d.blocks.size(); ++i)
            label_block(d.blocks[i], prefix + "block " + std::to_string(i));
        label_list(d.signals, prefix + "signal ");
        label_list(d.networks, prefix + "network ");
        label_list(d.maps, prefix + "map signal ");
    }

    // Every pointer that was never labelled gives the same text, so two sides pointing at
    // different outside objects still compare equal.
    std::string label(const void* object) const {
        if (object == nullptr) return "null";
        auto it = labels_.find(object);
        return it == labels_.end() ? "an object outside the compared set" : it->second;
    }

    const DesignIndex& design(size_t i) const { return designs_[i]; }
    size_t design_count() const { return designs_.size(); }

  private:
    /// Labels from places and names, each list in label order.
    void add_design_by_place(const HX_DESIGN& design, const std::string& prefix) {
        DesignIndex& d = designs_.emplace_back();
        d.design = &design;
        labels_[&design] = prefix + "design";
        // Logical tree first, then physical: d.blocks takes depth-first tree order, so block
        // numbers in the dump follow place rather than creation.
        add_tree(d, design.get_log_root(), prefix + "logical root");
        add_tree(d, design.get_phys_root(), prefix + "physical root");
        label_named(drain(design.create_global_iter()), prefix + "global ", d.signals);
        // Each block already has its label from add_tree, which becomes the stem, e.g. a signal
        // labelled `logical root/0 signal "n3"`.
        for (const HX_BLOCK* block : d.blocks)
            label_named(drain(block->create_signal_iter()), labels_[block] + " signal ", d.signals);
        d.networks = drain(design.create_network_iter());
        // Network labels are built from signal labels, so every signal must be labelled before
        // this loop.
        for (HX_NETWORK* net : d.networks)
            labels_[net] = "network of " + first_member(*net);
        d.maps = drain(design.create_mapsignal_iter());
        for (HX_MAPSIGNAL* map : d.maps)
            labels_[map] = label(map->get_block()) + " map signal on pin " +
                           std::to_string(map->get_pin_index());
        // Sorting makes the dump order follow labels, not creation order, which can differ between
        // the two sides.
        sort_by_label(d.networks);
        sort_by_label(d.maps);
    }

    /// The least label of a network's signals: which of several signals
    /// equally high is the highest follows the order of creation.
    std::string first_member(const HX_NETWORK& net) const {
        // Stays empty for a network without signals; otherwise the smallest label wins, e.g.
        // `global "G0"` before `logical root signal "n1"`.
        std::string least;
        for (const HX_SIGNAL* s : drain(net.create_signal_iter())) {
            const std::string text = label(s);
            if (least.empty() || text < least) least = text;
        }
        return least;
    }

    /// A block and its subtree, depth first, labelled by child positions.
    void add_tree(DesignIndex& d, const HX_BLOCK* block, const std::string& path) {
        // A design without that root adds nothing.
        if (block == nullptr) return;
        // The cast only lets the const tree walk fill DesignIndex's non-const lists.
        d.blocks.push_back(const_cast<HX_BLOCK*>(block));
        label_block(block, path);
        size_t position = 0;
        // Positions count children in iterator order: the second child of the logical root becomes
        // "logical root/1", its first child "logical root/1/0".
        for (HX_BLOCK* child : drain(block->create_child_iter()))
            add_tree(d, child, path + "/" + std::to_string(position++));
    }

    void label_block(const HX_BLOCK* block, const std::string& label) {
        labels_[block] = label;
        // Pins are labelled by index under their block, so a pin pointer compares by block place
        // and pin number.
        for (uint16_t p = 0; p < block->get_pin_count(); ++p)
            labels_[block->get_pin(p)] = label + " pin " + std::to_string(p);
    }

    /// Signals labelled by name, in name order; a repeated name gets the
    /// number of its occurrence.
    void label_named(std::vector<HX_SIGNAL*> list, const std::string& stem,
                     std::vector<HX_SIGNAL*>& out) {
        // The stable sort keeps creation order among equal names, which then sets their occurrence
        // numbers.
        std::stable_sort(list.begin(), list.end(), [](const HX_SIGNAL* x, const HX_SIGNAL* y) {
            return quoted(x->get_name()) < quoted(y->get_name());
        });
        std::unordered_map<std::string, int> seen;
        for (HX_SIGNAL* signal : list) {
            const std::string name = quoted(signal->get_name());
            // The first occurrence gets no suffix and later ones "#1", "#2": two globals named a
            // become `global "a"` and `global "a"#1`.
            const int count = seen[name]++;
            labels_[signal] = stem + name + (count ? "#" + std::to_string(count) : "");
            out.push_back(signal);
        }
    }

    template <class T>
    void sort_by_label(std::vector<T*>& list) const {
        // Stable, so objects with equal labels keep their iterator order.
        std::stable_sort(list.begin(), list.end(),
                         [this](const T* x, const T* y) { return label(x) < label(y); });
    }

    template <class T>
    void label_list(const std::vector<T*>& list, const std::string& stem) {
        for (size_t i = 0; i < list.size(); ++i)
            labels_[list[i]] = stem + std::to_string(i);
    }

    // Chooses between the two labelling schemes for every design added.
    bool structural_;
    std::vector<DesignIndex> designs_;
    // Keyed by address across all object types; a later assignment to the same address replaces
    // the earlier label.
    std::unordered_map<const void*, std::string> labels_;
};

/// One side written out as lines "where: what value", objects named by their
/// labels, so that two sides compare line by line.
class Dump {
  public:
    Dump(const Index& index, bool structural) : index_(index), structural_(structural) {}

    // `names` adds one line per design name in list order; it is set when extra designs are
    // allowed.
    void library(const HX_LIBRARY& library, const std::vector<HX_DESIGN*>& designs, bool names) {
        add("library", "name, case sense, designs", quoted(library.get_name()),
            library.get_casesense(), designs.size());
        if (names) {
            for (const HX_DESIGN* design : designs)
                add("library", "design", quoted(design->get_name()));
        }
        props(library, "library");
        // Designs go in the order they were added to the index, each under "design i" plus its
        // quoted name.
        for (size_t i = 0; i < index_.design_count(); ++i)
            design(index_.design(i), "design " + std::to_string(i) + " (" +
                                         quoted(index_.design(i).design->get_name()) + ")");
        add("library", "alias count", library.aliases().size());
        for (const auto& [text, target] : library.aliases()) {
            // Both the stored target and what a lookup by the alias text returns are printed, so a
            // wrong lookup shows even when the stored target matches.
            add("library alias " + text, "design, found", index_.label(target),
                index_.label(library.find_design(text.c_str())));
        }
    }

    void design(const Index::DesignIndex& d, const std::string& where) {
        add(where, "name", quoted(d.design->get_name()));
        props(*d.design, where);
        add(where, "roots", index_.label(d.design->get_log_root()),
            index_.label(d.design->get_phys_root()));
        // The database's own global count is printed beside the index's list sizes, so a mismatch
        // between them shows too.
        add(where, "blocks, signals, globals, networks, map signals", d.blocks.size(),
            d.signals.size(), d.design->global_count(), d.networks.size(), d.maps.size());
        for (size_t k = 0; k < d.blocks.size(); ++k)
            block(*d.blocks[k], where + " block " + std::to_string(k));
        for (size_t k = 0; k < d.signals.size(); ++k)
            signal(*d.signals[k], where + " signal " + std::to_string(k));
        for (size_t k = 0; k < d.networks.size(); ++k)
            network(*d.networks[k], where + " network " + std::to_string(k));
        for (size_t k = 0; k < d.maps.size(); ++k)
            map_signal(*d.maps[k], where + " map signal " + std::to_string(k));
    }

    std::vector<std::string> lines;

  private:
    /// One line of several values; names of megabytes, repeated in every
    /// name below them, stand in by size and hash.
    template <class... T>
    void add(const std::string& where, const char* what, const T&... values) {
        std::string line = where + ": " + what;
        ((line += " " + text_of(values)), ...);
        lines.push_back(line);
    }

    static std::string text_of(const std::string& text) {
        // Texts over 256 bytes become their size and hash, so equal long texts still give equal
        // lines while the dump stays small.
        return text.size() <= 256 ? text
                                  : std::to_string(text.size()) + " bytes #" +
                                        std::to_string(std::hash<std::string>{}(text));
    }

    template <class T>
    static std::string text_of(const T& value) {
        // Numbers, flags and bytes print through std::to_string; byte values print as numbers, not
        // characters.
        return std::to_string(value);
    }

    /// Labels of the items an iterator gives, joined; sorted where only the
    /// order of creation sets their order and objects are paired by place.
    template <class Iter>
    std::string labels(Iter* iter, bool creation_order = false) const {
        std::vector<std::string> list;
        for (const auto* item : drain(iter))
            list.push_back(index_.label(item));
        // Sorted only when the caller says creation order sets the order and labels come by place;
        // otherwise the order itself is compared.
        return "[" + joined(list, creation_order && structural_) + "]";
    }

    template <class Owner>
    std::string conns(const Owner& owner) const {
        std::vector<std::string> list;
        for (const HX_CONN* conn : drain(owner.create_conn_iter()))
            list.push_back(index_.label(conn->get_pin()));
        // Connections are unordered in structural mode, ordered otherwise.
        return joined(list, structural_);
    }

    void block(const HX_BLOCK& b, const std::string& where) {
        add(where, "name, kind, user, parent, physical parent, pins", quoted(b.get_name()),
            b.get_flags(), b.get_user(), index_.label(b.get_parent()),
            index_.label(b.get_phys_parent()), b.get_pin_count());
        if (const HX_PRIMITIVE* prim = b.get_primitive())
            add(where, "primitive type, width", prim->get_type(), prim->get_width());
        props(b, where);
        add(where, "children", labels(b.create_child_iter()));
        add(where, "signals", labels(b.create_signal_iter(), true));
        // Only physical blocks are cast to the physical block type for their logical children.
        if (b.is_physical()) {
            add(where, "logical children",
                labels(static_cast<const HX_BASEPHYSBLOCK&>(b).create_log_child_iter(), true));
        }
        for (uint16_t i = 0; i < b.get_pin_count(); ++i) {
            const HX_PIN& pin = *b.get_pin(i);
            const std::string at = where + " pin " + std::to_string(i);
            add(at, "name, direction, map inversion, role, inversion", quoted(pin.get_name()),
                pin.get_dir(), pin.get_mapinv(), pin.get_role(), pin.get_inverted());
            add(at, "outer, inner, map signal", index_.label(pin.get_outer_signal()),
                index_.label(pin.get_inner_signal()), index_.label(pin.get_map_signal()));
            props(pin, at);
        }
    }

    void signal(const HX_SIGNAL& s, const std::string& where) {
        add(where, "name, global, block, network, connections", quoted(s.get_name()), s.is_global(),
            index_.label(s.get_block()), index_.label(s.get_network()), conns(s));
        props(s, where);
    }

    /// By place, of several signals equally high the first made is the
    /// highest: then only its level is compared, the name following it.
    void network(const HX_NETWORK& n, const std::string& where) {
        const HX_SIGNAL* highest = n.get_highest_signal();
        if (structural_) {
            const HX_BLOCK* block = highest ? highest->get_block() : nullptr;
            // Structural mode compares only the level: -2 when there is no highest signal, -1 when
            // it has no block, else the block's depth.
            add(where, "highest signal's level",
                highest == nullptr ? -2L
                : block == nullptr ? -1L
                                   : long(block->get_depth()));
        } else {
            add(where, "tag, highest signal, name", n.get_tag(), index_.label(highest),
                quoted(n.get_name()));
        }
        std::vector<std::string> members;
        for (const HX_SIGNAL* s : drain(n.create_signal_iter()))
            members.push_back(index_.label(s));
        // Members are always sorted: only the set is compared.
        add(where, "members", joined(members, true));
        // The tag lookup uses the highest signal's design, or null when the network has none.
        const HX_DESIGN* design = highest ? highest->get_design() : nullptr;
        add(where, "network found by tag", index_.label(hx_find_net_tag(design, n.get_tag())));
        props(n, where);
    }

    void map_signal(const HX_MAPSIGNAL& m, const std::string& where) {
        add(where, "name, block, pin, connections", quoted(m.get_name()),
            index_.label(m.get_block()), m.get_pin_index(), conns(m));
        props(m, where);
    }

    void props(const HX_OBJECT& object, const std::string& where) {
        std::vector<const HX_PROPERTY*> list;
        auto* iter = object.create_prop_iter();
        // A null iterator yields no properties.
        while (const HX_PROPERTY* prop = iter ? iter->l_next() : nullptr)
            list.push_back(prop);
        object.delete_prop_iter(iter);
        add(where, "property count", list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + " property " + std::to_string(i);
            // The name is copied into a std::string so that add prints it as text, and the kind is
            // widened to int so it prints as a number.
            add(at, "name, kind, value", std::string(list[i]->get_name()), int{list[i]->get_kind()},
                value(*list[i]));
        }
    }

    std::string value(const HX_PROPERTY& p) const {
        HX_PROP_PINREF_DATA r;
        HX_PROP_TIMING_DATA t;
        switch (p.get_kind()) {
            case HX_PROP_INT:
                return std::to_string(p.get_int());
            case HX_PROP_FLOAT: {
                const double f = p.get_float();
                uint64_t bits;
                // The bit pattern is appended because to_string keeps six decimals: 1e-7 and 2e-7
                // both print "0.000000", and -0.0 and 0.0 print alike apart from the sign.
                std::memcpy(&bits, &f, sizeof bits);
                return std::to_string(f) + "/" + std::to_string(bits);
            }
            case HX_PROP_STRING:
            case HX_PROP_PARAM:
            case HX_PROP_TIMINGSTR:
                return quoted(p.get_text());
            case HX_PROP_OBJECT:
                return index_.label(p.get_object());
            case HX_PROP_TIMING:
                p.get_timing(t);
                return std::to_string(t.min) + ":" + std::to_string(t.max) + "/" +
                       std::to_string(t.unit);
            case HX_PROP_PINREF:
                p.get_pinref(r);
                return std::to_string(r.min) + ":" + std::to_string(r.max) + "/" +
                       std::to_string(r.unit) + " pin " + std::to_string(r.pin) + " edge " +
                       std::to_string(r.edge) + " inv " + std::to_string(r.inverted);
            default:
                // Any other kind carries no value and prints as "flag".
                return "flag";
        }
    }

    const Index& index_;
    bool structural_;
};

/// The first line where the two dumps differ, as "where: what a vs b".
std::string first_difference(const Dump& a, const Dump& b) {
    // Runs to the longer list; the shorter side then reads "(nothing more)".
    for (size_t i = 0; i < std::max(a.lines.size(), b.lines.size()); ++i) {
        const std::string la = i < a.lines.size() ? a.lines[i] : "(nothing more)";
        const std::string lb = i < b.lines.size() ? b.lines[i] : "(nothing more)";
        // Gives a's whole line and b's line without its "where: ", e.g. `design: name "x" vs "y"`.
        if (la != lb)
            return la + " vs " +
                   lb.substr(lb.find(": ") == std::string::npos ? 0 : lb.find(": ") + 2);
    }
    // An empty result means the dumps match line for line.
    return "";
}

std::vector<HX_DESIGN*> designs_of(const HX_LIBRARY& library) {
    std::vector<HX_DESIGN*> out;
    // Designs come in the library's link order.
    for (HX_LIBLINK* link : drain(library.create_liblink_iter()))
        out.push_back(link->get_design());
    return out;
}

}  // namespace

std::string compare_designs(const HX_DESIGN& a, const HX_DESIGN& b, const CompareOptions& options) {
    // Each side gets its own Index and Dump, so labels are assigned independently and compared
    // only as text.
    Index ia(options.structural), ib(options.structural);
    Dump da(ia, options.structural), db(ib, options.structural);
    for (auto [index, design, dump] : {std::tuple{&ia, &a, &da}, {&ib, &b, &db}}) {
        // The library is labelled so object properties pointing at it compare.
        if (design->get_library() != nullptr) index->add_library(*design->get_library());
        index->add_design(*design, "");
        // The design just added is the only one, at position 0.
        dump->design(index->design(0), "design");
    }
    return first_difference(da, db);
}

std::string compare_libraries(const HX_LIBRARY& a, const HX_LIBRARY& b,
                              const CompareOptions& options) {
    // With extra designs allowed, b's designs are those named like a's, in a's order.
    const std::vector<HX_DESIGN*> da = designs_of(a);
    std::vector<HX_DESIGN*> db = designs_of(b);
    // Only designs of b named like one of a's are kept, in a's order; a name b lacks is dropped,
    // which then shows as a different design count.
    if (options.extra_designs) {
        std::vector<HX_DESIGN*> named;
        for (const HX_DESIGN* wanted : da) {
            const auto same = [&](const HX_DESIGN* c) {
                return quoted(c->get_name()) == quoted(wanted->get_name());
            };
            // The first design of b with that quoted name is taken.
            if (auto it = std::find_if(db.begin(), db.end(), same); it != db.end())
                named.push_back(*it);
        }
        db = named;
    }
    Index ia(options.structural), ib(options.structural);
    Dump dump_a(ia, options.structural), dump_b(ib, options.structural);
    for (auto [index, library, designs, dump] :
         {std::tuple{&ia, &a, &da, &dump_a}, {&ib, &b, &db, &dump_b}}) {
        index->add_library(*library);
        for (size_t i = 0; i < designs->size(); ++i)
            index->add_design(*(*designs)[i], "design " + std::to_string(i) + " ");
        dump->library(*library, *designs, options.extra_designs);
    }
    return first_difference(dump_a, dump_b);
}

}  // namespace vrx_test
