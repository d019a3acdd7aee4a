#include "hxb_compare.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "hx_design.h"
#include "hx_library.h"

namespace {

using Options = Hxb_Compare::Options;
constexpr size_t kNone = size_t(-1);
// Separators of the fields of one object, kept in one string so that equal
// objects compare in one step.
constexpr char kFieldEnd = '\x1e';
constexpr char kValueStart = '\x1f';

/// The facts of an object, stored as one byte each (below the separators).
enum class Field : char {
    kNone,
    kName,
    kCaseSense,
    kDesigns,
    kAliasCount,
    kRoots,
    kBlocksSignalsGlobalsNetworksMapSignals,
    kKindUser,
    kParent,
    kPhysicalParent,
    kPrimitiveTypeWidth,
    kPins,
    kChildren,
    kSignals,
    kLogicalChildren,
    kDirectionMapInversionRoleInversion,
    kOuterConnection,
    kInnerConnection,
    kMapSignal,
    kGlobal,
    kNetwork,
    kBlock,
    kConnections,
    kHighestSignalSLevel,
    kTagHighestSignalName,
    kMembers,
    kNetworkFoundByTag,
    kBlockPin,
    kPropertyOrder,
};

/// What the reports call them, by Field.
constexpr const char* kFieldNames[] = {
    "",
    "name",
    "case sense",
    "designs",
    "alias count",
    "roots",
    "blocks, signals, globals, networks, map signals",
    "kind, user",
    "parent",
    "physical parent",
    "primitive type, width",
    "pins",
    "children",
    "signals",
    "logical children",
    "direction, map inversion, role, inversion",
    "outer connection",
    "inner connection",
    "map signal",
    "global",
    "network",
    "block",
    "connections",
    "highest signal's level",
    "tag, highest signal, name",
    "members",
    "network found by tag",
    "block, pin",
    "property order",
};
static_assert(std::size(kFieldNames) <= size_t(kFieldEnd),
              "a field's byte must not be a separator");

template <class Iter, class T = std::remove_pointer_t<decltype(std::declval<Iter>().l_next())>>
std::vector<T*> items_of(Iter* iter) {
    std::vector<T*> out;
    while (T* item = iter->l_next())
        out.push_back(item);
    delete iter;
    return out;
}

std::string quoted(const char* text) {
    return text == nullptr ? std::string("(absent)") : '"' + std::string(text) + '"';
}

/// Items joined by commas; sorted where their order is not compared.
std::string joined(std::vector<std::string> list, bool sorted) {
    if (sorted) std::sort(list.begin(), list.end());
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list[i];
    return out + "]";
}

/// "name", then "name#1", "name#2"... for the same name again among siblings.
class Occurrences {
  public:
    std::string of(std::string name) {
        const int count = seen_[name]++;
        return count ? name + "#" + std::to_string(count) : name;
    }

  private:
    std::unordered_map<std::string, int> seen_;
};

/// Labels longer than this stand for their blocks by a hash of the label
/// in their children's labels, so that a deep hierarchy's labels stay short.
constexpr size_t kPathLimit = 256;

std::string child_path(const std::string& parent, const std::string& token) {
    if (parent.size() > kPathLimit) {
        // Two hashes: a collision would pair unrelated blocks.
        const std::hash<std::string> hash;
        return "{" + std::to_string(hash(parent)) + "." + std::to_string(hash(parent + "/")) +
               "}/" + token;
    }
    return parent.back() == '/' ? parent + token : parent + "/" + token;
}

/// Every object of one side, with the label that pairs it with its
/// counterpart on the other side.
class Index {
  public:
    struct DesignIndex {
        const HX_DESIGN* design = nullptr;
        std::string label;
        std::vector<HX_BLOCK*> blocks;
        std::vector<HX_SIGNAL*> signals;
        std::vector<HX_NETWORK*> networks;
        std::vector<HX_MAPSIGNAL*> maps;
    };

    explicit Index(const Options& options) : options_(options) {}

    void add_library(const HX_LIBRARY& library) { labels_[&library] = "library"; }

    /// `label` names the design, `prefix` starts the labels of its objects.
    void add_design(const HX_DESIGN& design, const std::string& label, const std::string& prefix) {
        DesignIndex& d = designs_.emplace_back();
        d.design = &design;
        d.label = label;
        labels_[&design] = label;
        labels_.reserve(labels_.size() + design.block_count() * 5 + design.network_count() * 2);
        if (options_.structural) return add_design_by_place(d, prefix);
        d.blocks = items_of(design.create_block_iter());
        d.signals = items_of(design.create_global_iter());
        for (const HX_BLOCK* block : d.blocks) {
            for (HX_SIGNAL* s : items_of(block->create_signal_iter()))
                d.signals.push_back(s);
        }
        d.networks = items_of(design.create_network_iter());
        d.maps = items_of(design.create_mapsignal_iter());
        for (size_t i = 0; i < d.blocks.size(); ++i)
            label_block(d.blocks[i], prefix + "block " + std::to_string(i));
        label_list(d.signals, prefix + "signal ");
        label_list(d.networks, prefix + "network ");
        label_list(d.maps, prefix + "map signal ");
    }

    const std::string& label(const void* object) const {
        static const std::string none = "none", outside = "an object outside the compared set";
        if (object == nullptr) return none;
        auto it = labels_.find(object);
        return it == labels_.end() ? outside : it->second;
    }

    /// No name for the comparison: absent, empty, or (when asked) invented.
    bool unnamed(const char* name) const {
        return name == nullptr || *name == '\0' ||
               (options_.ignore_unnamed && Hxb_Compare::is_invented_name(name));
    }

    /// The same for blocks, signals and map signals, whose names may be
    /// ignored altogether; pins keep theirs (ports and primitive roles).
    bool nameless(const char* name) const { return options_.ignore_names || unnamed(name); }

    const DesignIndex& design(size_t i) const { return designs_[i]; }
    size_t design_count() const { return designs_.size(); }

  private:
    std::string token(const char* name) const { return unnamed(name) ? "(unnamed)" : name; }

    void add_design_by_place(DesignIndex& d, const std::string& prefix) {
        const HX_DESIGN& design = *d.design;
        add_tree(d, design.get_log_root(), prefix + "/");
        add_tree(d, design.get_phys_root(), "physical " + prefix + "/");
        label_named(items_of(design.create_global_iter()), prefix + "global ", d.signals);
        for (const HX_BLOCK* block : d.blocks)
            label_named(items_of(block->create_signal_iter()), labels_[block] + " signal ",
                        d.signals);
        d.networks = items_of(design.create_network_iter());
        for (HX_NETWORK* net : d.networks)
            labels_[net] = "network of " + first_member(*net);
        d.maps = items_of(design.create_mapsignal_iter());
        for (HX_MAPSIGNAL* map : d.maps)
            labels_[map] = label(map->get_block()) + " map signal on pin " +
                           std::to_string(map->get_pin_index());
        sort_by_label(d.networks);
        sort_by_label(d.maps);
    }

    /// The least label of a network's signals: which of several signals
    /// equally high is the highest follows the order of creation.
    std::string first_member(const HX_NETWORK& net) const {
        std::string least;
        for (const HX_SIGNAL* s : items_of(net.create_signal_iter())) {
            const std::string& text = label(s);
            if (least.empty() || text < least) least = text;
        }
        return least;
    }

    /// A block and its subtree, depth first in child order, labelled by
    /// hierarchical names; an explicit stack, as hierarchies may be deep.
    void add_tree(DesignIndex& d, const HX_BLOCK* root, const std::string& path) {
        if (root == nullptr) return;
        std::vector<std::pair<const HX_BLOCK*, std::string>> stack{{root, path}};
        while (!stack.empty()) {
            auto [block, label] = std::move(stack.back());
            stack.pop_back();
            d.blocks.push_back(const_cast<HX_BLOCK*>(block));
            label_block(block, label);
            const std::vector<HX_BLOCK*> children = items_of(block->create_child_iter());
            Occurrences names;
            std::vector<std::string> labels;
            for (const HX_BLOCK* child : children)
                labels.push_back(child_path(
                    label,
                    names.of(nameless(child->get_name()) ? "(unnamed)" : child->get_name())));
            for (size_t i = children.size(); i-- > 0;)
                stack.emplace_back(children[i], std::move(labels[i]));
        }
    }

    /// Pins by place: by index, or structurally by name (a primitive's pin
    /// names are unique by construction).
    void label_block(const HX_BLOCK* block, const std::string& label) {
        labels_[block] = label;
        Occurrences names;
        const bool by_name = options_.structural;
        const bool unique = block->get_primitive() != nullptr;
        for (uint16_t p = 0; p < block->get_pin_count(); ++p) {
            const HX_PIN* pin = block->get_pin(p);
            std::string name = !by_name ? std::to_string(p)
                               : unique ? token(pin->get_name())
                                        : names.of(token(pin->get_name()));
            labels_[pin] = label + " pin " + name;
        }
    }

    /// Signals labelled by name in name order, an unnamed one by the least
    /// pin it connects; a repeated key gets the number of its occurrence.
    void label_named(const std::vector<HX_SIGNAL*>& list, const std::string& stem,
                     std::vector<HX_SIGNAL*>& out) {
        std::vector<std::pair<std::string, HX_SIGNAL*>> keyed;
        for (HX_SIGNAL* signal : list)
            keyed.emplace_back(key_of(*signal), signal);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        Occurrences keys;
        for (auto& [key, signal] : keyed) {
            labels_[signal] = stem + keys.of(std::move(key));
            out.push_back(signal);
        }
    }

    std::string key_of(const HX_SIGNAL& signal) const {
        if (!nameless(signal.get_name())) return signal.get_name();
        std::string least;
        for (const HX_CONN* conn : items_of(signal.create_conn_iter())) {
            const std::string& text = label(conn->get_pin());
            if (least.empty() || text < least) least = text;
        }
        return least.empty() ? "(unnamed)" : "(net at " + least + ")";
    }

    template <class T>
    void sort_by_label(std::vector<T*>& list) const {
        std::vector<std::pair<const std::string*, T*>> keyed;
        keyed.reserve(list.size());
        for (T* item : list)
            keyed.emplace_back(&label(item), item);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& x, const auto& y) { return *x.first < *y.first; });
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = keyed[i].second;
    }

    template <class T>
    void label_list(const std::vector<T*>& list, const std::string& stem) {
        for (size_t i = 0; i < list.size(); ++i)
            labels_[list[i]] = stem + std::to_string(i);
    }

    const Options& options_;
    std::deque<DesignIndex> designs_;  // stable: dumps point at the labels
    std::unordered_map<const void*, std::string> labels_;
};

/// One object described: its label, kind, the object holding it, and its
/// fields as "key\x1fvalue\x1e" in order, a key being a Field's one byte or
/// a property's "property NAME".
struct Object {
    const std::string* label = nullptr;  // the Index's, which outlives the dump
    const char* kind = "";
    size_t owner = kNone;
    std::string fields;
};

/// One side described object by object, objects named by their labels.
/// Each object is complete before the next one opens: it is then kept, or
/// handed to the sink (so that one side need not be held whole).
class Dump {
  public:
    using Sink = std::function<void(const Object& object, size_t index)>;

    Dump(const Index& index, const Options& options, Sink sink = nullptr)
        : index_(index), options_(options), sink_(std::move(sink)) {}

    void library(const HX_LIBRARY& library, const std::vector<HX_DESIGN*>& designs) {
        static const std::string kLibrary = "library";
        const size_t me = open(kLibrary, "library", kNone);
        add(me, Field::kName, quoted(library.get_name()));
        add(me, Field::kCaseSense, library.get_casesense());
        if (!options_.extra_designs) {
            std::vector<std::string> names;
            for (const HX_DESIGN* design : designs)
                names.push_back(quoted(design->get_name()));
            add(me, Field::kDesigns, joined(names, options_.structural));
        }
        props(me, library);
        add(me, Field::kAliasCount, library.aliases().size());
        for (const auto& [text, target] : library.aliases()) {
            add(me, "alias " + text,
                index_.label(target) + ", found " +
                    index_.label(library.find_design(text.c_str())));
        }
        for (size_t i = 0; i < index_.design_count(); ++i)
            design(index_.design(i), me);
    }

    void design(const Index::DesignIndex& d, size_t owner) {
        const size_t me = open(d.label, "design", owner);
        owner_of_[d.design] = me;
        design_ = d.design;
        add(me, Field::kName, quoted(d.design->get_name()));
        props(me, *d.design);
        add(me, Field::kRoots,
            index_.label(d.design->get_log_root()) + ", " +
                index_.label(d.design->get_phys_root()));
        add(me, Field::kBlocksSignalsGlobalsNetworksMapSignals,
            std::to_string(d.blocks.size()) + " " + std::to_string(d.signals.size()) + " " +
                std::to_string(d.design->global_count()) + " " + std::to_string(d.networks.size()) +
                " " + std::to_string(d.maps.size()));
        for (const HX_BLOCK* b : d.blocks)
            block(*b, me);
        for (const HX_SIGNAL* s : d.signals)
            signal(*s, me);
        for (const HX_NETWORK* n : d.networks)
            network(*n, me);
        for (const HX_MAPSIGNAL* m : d.maps)
            map_signal(*m, me);
    }

    /// Objects looked up by label, once the dump is complete.
    void finish() {
        flush();
        if (sink_) return;
        by_label_.reserve(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            by_label_.emplace(*objects[i].label, i);
    }

    size_t find(std::string_view label) const {
        auto it = by_label_.find(label);
        return it == by_label_.end() ? kNone : it->second;
    }

    std::vector<Object> objects;

  private:
    size_t open(const std::string& label, const char* kind, size_t owner) {
        flush();
        current_ = {&label, kind, owner, {}};
        return count_++;
    }

    void flush() {
        if (current_.label == nullptr) return;
        if (sink_) {
            sink_(current_, count_ - 1);
        } else {
            objects.push_back(std::move(current_));
        }
        current_ = {};
    }

    /// One field; values of megabytes (names repeated in every name below
    /// them) stand in by size and hash.
    void add([[maybe_unused]] size_t object, std::string_view key, const std::string& value) {
        std::string& fields = current_.fields;  // `object`: the one open
        fields += key;
        fields += kValueStart;
        if (value.size() <= 256) {
            fields += value;
        } else {
            fields += std::to_string(value.size()) + " bytes #" +
                      std::to_string(std::hash<std::string>{}(value));
        }
        fields += kFieldEnd;
    }

    void add(size_t object, Field field, const std::string& value) {
        const char key = static_cast<char>(field);
        add(object, std::string_view(&key, 1), value);
    }

    template <class T>
    void add(size_t object, Field field, T value) {
        add(object, field, std::to_string(value));
    }

    /// The owner's object: the block, or else the design.
    size_t owner(const void* block, size_t design) const {
        auto it = owner_of_.find(block);
        return it == owner_of_.end() ? design : it->second;
    }

    /// `pin`: pins keep their names under ignore_names.
    void add_name(size_t object, const char* name, bool pin = false) {
        const bool skip = pin ? index_.unnamed(name) : index_.nameless(name);
        if (!((options_.ignore_unnamed || options_.ignore_names) && skip))
            add(object, Field::kName, quoted(name));
    }

    /// Labels of the items an iterator gives, joined; sorted where their
    /// order is not compared.
    template <class Iter>
    std::string labels(Iter* iter, bool sorted) const {
        std::vector<std::string> list;
        for (const auto* item : items_of(iter))
            list.push_back(index_.label(item));
        return joined(std::move(list), sorted);
    }

    template <class Owner>
    std::string conns(const Owner& owner) const {
        std::vector<std::string> list;
        for (const HX_CONN* conn : items_of(owner.create_conn_iter()))
            list.push_back(index_.label(conn->get_pin()));
        return joined(std::move(list), options_.structural);
    }

    /// By place, a block's signals and children are objects of their own;
    /// only the order of the children is a fact of the block.
    void block(const HX_BLOCK& b, size_t design) {
        const size_t me = open(index_.label(&b), "block", owner(b.get_parent(), design));
        owner_of_[&b] = me;
        add_name(me, b.get_name());
        add(me, Field::kKindUser,
            std::to_string(b.get_flags()) + " " + std::to_string(b.get_user()));
        add(me, Field::kParent, index_.label(b.get_parent()));
        add(me, Field::kPhysicalParent, index_.label(b.get_phys_parent()));
        if (const HX_PRIMITIVE* prim = b.get_primitive()) {
            add(me, Field::kPrimitiveTypeWidth,
                std::to_string(prim->get_type()) + " " + std::to_string(prim->get_width()));
        }
        add(me, Field::kPins, pin_list(b));
        props(me, b);
        if (!options_.structural) {
            add(me, Field::kChildren, labels(b.create_child_iter(), false));
            add(me, Field::kSignals, labels(b.create_signal_iter(), false));
        } else if (options_.child_order) {
            add(me, Field::kChildren, labels(b.create_child_iter(), false));
        }
        if (b.is_physical()) {
            add(me, Field::kLogicalChildren,
                labels(static_cast<const HX_BASEPHYSBLOCK&>(b).create_log_child_iter(),
                       options_.structural));
        }
        for (uint16_t i = 0; i < b.get_pin_count(); ++i)
            pin(*b.get_pin(i), me);
    }

    /// The pin count; by place, the pins in order unless order is not compared.
    std::string pin_list(const HX_BLOCK& b) const {
        if (!options_.structural) return std::to_string(b.get_pin_count());
        std::vector<std::string> names;
        const size_t skip = index_.label(&b).size() + 5;  // "<block> pin "
        for (uint16_t i = 0; i < b.get_pin_count(); ++i) {
            const std::string& label = index_.label(b.get_pin(i));
            names.push_back(label.size() > skip ? label.substr(skip) : label);
        }
        return joined(std::move(names), !options_.child_order);
    }

    void pin(const HX_PIN& pin, size_t block) {
        const size_t me = open(index_.label(&pin), "pin", block);
        add_name(me, pin.get_name(), true);
        add(me, Field::kDirectionMapInversionRoleInversion,
            std::to_string(pin.get_dir()) + " " + std::to_string(pin.get_mapinv()) + " " +
                std::to_string(pin.get_role()) + " " + std::to_string(pin.get_inverted()));
        add(me, Field::kOuterConnection, index_.label(pin.get_outer_signal()));
        add(me, Field::kInnerConnection, index_.label(pin.get_inner_signal()));
        add(me, Field::kMapSignal, index_.label(pin.get_map_signal()));
        props(me, pin);
    }

    void signal(const HX_SIGNAL& s, size_t design) {
        const size_t me = open(index_.label(&s), "signal", owner(s.get_block(), design));
        add_name(me, s.get_name());
        add(me, Field::kGlobal, s.is_global());
        add(me, Field::kNetwork, index_.label(s.get_network()));
        if (!options_.structural) {
            add(me, Field::kBlock, index_.label(s.get_block()));
            add(me, Field::kConnections, conns(s));
        }
        props(me, s);
    }

    /// By place, of several signals equally high the first made is the
    /// highest: then only its level is compared, the name following it.
    void network(const HX_NETWORK& n, size_t design) {
        const size_t me = open(index_.label(&n), "network", design);
        const HX_SIGNAL* highest = n.get_highest_signal();
        if (options_.structural) {
            const HX_BLOCK* block = highest ? highest->get_block() : nullptr;
            add(me, Field::kHighestSignalSLevel,
                highest == nullptr ? -2L
                : block == nullptr ? -1L
                                   : long(block->get_depth()));
        } else {
            add(me, Field::kTagHighestSignalName,
                std::to_string(n.get_tag()) + " " + index_.label(highest) + " " +
                    quoted(n.get_name()));
        }
        std::vector<std::string> members;
        for (const HX_SIGNAL* s : items_of(n.create_signal_iter()))
            members.push_back(index_.label(s));
        add(me, Field::kMembers, joined(std::move(members), true));
        const HX_DESIGN* owner = highest ? highest->get_design() : nullptr;
        add(me, Field::kNetworkFoundByTag, index_.label(hx_find_net_tag(owner, n.get_tag())));
        props(me, n);
    }

    void map_signal(const HX_MAPSIGNAL& m, size_t design) {
        const size_t me = open(index_.label(&m), "map signal", design);
        add_name(me, m.get_name());
        add(me, Field::kBlockPin,
            index_.label(m.get_block()) + " " + std::to_string(m.get_pin_index()));
        add(me, Field::kConnections, conns(m));
        props(me, m);
    }

    void props(size_t me, const HX_OBJECT& object) {
        if (options_.ignore_props) return;
        std::vector<const HX_PROPERTY*> list;
        auto* iter = object.create_prop_iter();
        while (const HX_PROPERTY* prop = iter ? iter->l_next() : nullptr)
            list.push_back(prop);
        object.delete_prop_iter(iter);
        if (list.empty()) return;
        if (!options_.structural || options_.child_order) {
            std::vector<std::string> names;
            for (const HX_PROPERTY* prop : list)
                names.push_back(prop->get_name());
            add(me, Field::kPropertyOrder, joined(std::move(names), false));
        }
        for (const HX_PROPERTY* prop : list)
            add(me, std::string("property ") + prop->get_name(), value(*prop));
    }

    std::string value(const HX_PROPERTY& p) const {
        static const char* const kKinds[] = {"flag",   "int",    "float", "string",   "object",
                                             "timing", "pinref", "param", "timingstr"};
        const int kind = p.get_kind();
        const std::string prefix =
            (kind >= 0 && kind < HX_PROP_TYPE_COUNT ? kKinds[kind]
                                                    : "kind " + std::to_string(kind));
        HX_PROP_PINREF_DATA r;
        HX_PROP_TIMING_DATA t;
        switch (p.get_kind()) {
            case HX_PROP_INT:
                // A network's tag is a number of its own file; by place it is
                // the network it names.
                if (options_.structural && p.names_network_tag()) {
                    return prefix + " tag of " +
                           index_.label(hx_find_net_tag(design_, uint32_t(p.get_int())));
                }
                return prefix + " " + std::to_string(p.get_int());
            case HX_PROP_FLOAT: {
                const double f = p.get_float();
                uint64_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                return prefix + " " + std::to_string(f) + "/" + std::to_string(bits);
            }
            case HX_PROP_STRING:
            case HX_PROP_PARAM:
            case HX_PROP_TIMINGSTR:
                return prefix + " " + quoted(p.get_text());
            case HX_PROP_OBJECT:
                return prefix + " " + index_.label(p.get_object());
            case HX_PROP_TIMING:
                p.get_timing(t);
                return prefix + " " + std::to_string(t.min) + ":" + std::to_string(t.max) + "/" +
                       std::to_string(t.unit);
            case HX_PROP_PINREF:
                p.get_pinref(r);
                return prefix + " " + std::to_string(r.min) + ":" + std::to_string(r.max) + "/" +
                       std::to_string(r.unit) + " pin " + std::to_string(r.pin) + " edge " +
                       std::to_string(r.edge) + " inv " + std::to_string(r.inverted);
            default:
                return prefix;
        }
    }

    const Index& index_;
    const Options& options_;
    std::unordered_map<const void*, size_t> owner_of_;
    std::unordered_map<std::string_view, size_t> by_label_;
    const HX_DESIGN* design_ = nullptr;  // the design being described
    Sink sink_;
    Object current_{};
    size_t count_ = 0;
};

using Fields = std::vector<std::pair<std::string_view, std::string_view>>;

/// A field's name as reports give it.
std::string field_name(std::string_view key) {
    const auto code = static_cast<size_t>(static_cast<unsigned char>(key.empty() ? 0 : key[0]));
    if (key.size() == 1 && code < std::size(kFieldNames)) return kFieldNames[code];
    return std::string(key);
}

Fields fields_of(std::string_view text) {
    Fields out;
    while (!text.empty()) {
        const size_t end = std::min(text.find(kFieldEnd), text.size());
        const std::string_view field = text.substr(0, end);
        const size_t mark = std::min(field.find(kValueStart), field.size());
        out.emplace_back(field.substr(0, mark), field.substr(std::min(mark + 1, field.size())));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

const std::string_view* value_of(const Fields& fields, size_t hint, std::string_view name) {
    if (hint < fields.size() && fields[hint].first == name) return &fields[hint].second;
    for (const auto& [field, value] : fields) {
        if (field == name) return &value;
    }
    return nullptr;
}

/// Pairs the objects of the first side, as they come, with those of the
/// second side's whole dump by label, and their fields by name.
class Differ {
  public:
    Differ(const Options& options, const Dump& b)
        : options_(options), b_(b), matched_(b.objects.size()) {}

    /// One object of the first side.
    void take(const Object& object, size_t index) {
        if (missing_.size() <= index) missing_.resize(index + 1);
        if (object.owner != kNone && missing_[object.owner]) {
            missing_[index] = 1;  // inside an object already reported
            return;
        }
        const size_t other = b_.find(*object.label);
        if (other == kNone) {
            missing_[index] = 1;
            report(*object.label, std::string(object.kind) + " missing in " + options_.name_b);
            return;
        }
        matched_[other] = 1;
        if (object.fields != b_.objects[other].fields) compare(object, b_.objects[other]);
    }

    /// The second side's objects that the first lacks.
    Hxb_Compare::Result finish() {
        std::vector<char> missing(b_.objects.size());
        for (size_t i = 0; i < b_.objects.size(); ++i) {
            const Object& object = b_.objects[i];
            if (object.owner != kNone && missing[object.owner]) {
                missing[i] = 1;
            } else if (!matched_[i]) {
                missing[i] = 1;
                report(*object.label, std::string(object.kind) + " missing in " + options_.name_a);
            }
        }
        return std::move(result_);
    }

  private:
    void compare(const Object& a, const Object& b) {
        const Fields fa = fields_of(a.fields), fb = fields_of(b.fields);
        for (size_t i = 0; i < fa.size(); ++i) {
            const std::string_view* vb = value_of(fb, i, fa[i].first);
            if (vb == nullptr)
                absent(*a.label, fa[i], options_.name_b);
            else if (*vb != fa[i].second)
                changed(*a.label, fa[i].first, fa[i].second, *vb);
        }
        for (size_t i = 0; i < fb.size(); ++i) {
            if (value_of(fa, i, fb[i].first) == nullptr) absent(*a.label, fb[i], options_.name_a);
        }
    }

    void absent(const std::string& where, const std::pair<std::string_view, std::string_view>& f,
                const std::string& side) {
        report(where, field_name(f.first) + " missing in " + side);
    }

    /// A connection to nothing on one side is a missing connection.
    void changed(const std::string& where, std::string_view field, std::string_view va,
                 std::string_view vb) {
        const std::string name = field_name(field);
        if (vb == "none")
            return report(where, name + " " + std::string(va) + " missing in " + options_.name_b);
        if (va == "none")
            return report(where, name + " " + std::string(vb) + " missing in " + options_.name_a);
        report(where, name + ": " + std::string(va) + " vs " + std::string(vb));
    }

    void report(const std::string& where, std::string what) {
        ++result_.total;
        if (result_.shown.size() < options_.limit)
            result_.shown.push_back({where, std::move(what)});
    }

    const Options& options_;
    const Dump& b_;
    std::vector<char> matched_;  // of b's objects
    std::vector<char> missing_;  // of a's objects: missing in b, or inside one that is
    Hxb_Compare::Result result_;
};

std::vector<HX_DESIGN*> designs_of(const HX_LIBRARY& library) {
    std::vector<HX_DESIGN*> out;
    for (HX_LIBLINK* link : items_of(library.create_liblink_iter()))
        out.push_back(link->get_design());
    return out;
}

}  // namespace

// "OBJ_$<hex>" from the text writer, "_n<number>" for nets from the writers
// of other tools' formats.
bool Hxb_Compare::is_invented_name(const char* name) {
    if (name == nullptr || *name == '\0' || std::strncmp(name, "OBJ_$", 5) == 0) return true;
    if (std::strncmp(name, "_n", 2) != 0 || name[2] == '\0') return false;
    for (const char* c = name + 2; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

Hxb_Compare::Result Hxb_Compare::designs(const HX_DESIGN& a, const HX_DESIGN& b,
                                         const Options& options) {
    const auto describe = [](Index& index, Dump& dump, const HX_DESIGN& design) {
        if (design.get_library() != nullptr) index.add_library(*design.get_library());
        index.add_design(design, "design", "");
        dump.design(index.design(0), kNone);
        dump.finish();
    };
    // b is held whole; a's objects are compared as they are described.
    Index ib(options), ia(options);
    Dump db(ib, options);
    describe(ib, db, b);
    Differ differ(options, db);
    Dump da(ia, options, [&](const Object& object, size_t i) { differ.take(object, i); });
    describe(ia, da, a);
    return differ.finish();
}

Hxb_Compare::Result Hxb_Compare::libraries(const HX_LIBRARY& a, const HX_LIBRARY& b,
                                           const Options& options) {
    // With extra designs allowed, b's designs are those named like a's, in a's order.
    const std::vector<HX_DESIGN*> da = designs_of(a);
    std::vector<HX_DESIGN*> db = designs_of(b);
    if (options.extra_designs) {
        std::vector<HX_DESIGN*> named;
        for (const HX_DESIGN* wanted : da) {
            const auto same = [&](const HX_DESIGN* c) {
                return quoted(c->get_name()) == quoted(wanted->get_name());
            };
            if (auto it = std::find_if(db.begin(), db.end(), same); it != db.end())
                named.push_back(*it);
        }
        db = named;
    }
    // Designs pair by name when their order is not compared.
    const bool by_name = options.structural || options.extra_designs;
    const auto describe = [&](Index& index, Dump& dump, const HX_LIBRARY& library,
                              const std::vector<HX_DESIGN*>& designs) {
        index.add_library(library);
        for (size_t i = 0; i < designs.size(); ++i) {
            const char* raw = designs[i]->get_name();
            const std::string name = quoted(raw);
            const std::string label =
                by_name ? "design " + name : "design " + std::to_string(i) + " (" + name + ")";
            const std::string prefix =
                options.structural ? std::string(raw ? raw : "(unnamed)") : label + " ";
            index.add_design(*designs[i], label, prefix);
        }
        dump.library(library, designs);
        dump.finish();
    };
    Index ib(options), ia(options);
    Dump dump_b(ib, options);
    describe(ib, dump_b, b, db);
    Differ differ(options, dump_b);
    Dump dump_a(ia, options, [&](const Object& object, size_t i) { differ.take(object, i); });
    describe(ia, dump_a, a, da);
    return differ.finish();
}
