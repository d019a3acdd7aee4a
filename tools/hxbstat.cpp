// hxbstat: reports what a netlist holds, design by design.
//
//   hxbstat [-l | --library] [--json] FILE
//
// For each design: the depth of its logical hierarchy, its blocks (with
// children, primitives, physical), primitives by type, pins, signals,
// networks, global signals, map signals, properties by kind, the networks
// with the largest fan-out and a histogram of fan-outs. A network's fan-out
// is the number of pins where it ends as a load: inputs of primitives and of
// blocks without contents seen from outside, outputs of a root seen from
// inside (what the design-rule check counts as loads). Printed as aligned
// text, or with --json as one JSON document (docs/tools.md gives its schema).
//
// Exit status: 0 success, 1 the file could not be read (or standard output
// written), 2 it did not parse, 64 usage error.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "tool_args.h"
#include "tool_netlist.h"
#include "tool_progress.h"
#include "vx_typenames.h"

namespace {

enum OptionId { kLibrary, kJson };

constexpr vrx_tool::Option kOptions[] = {
    {kLibrary, 'l', "library", false},
    {kJson, '\0', "json", false},
};

constexpr vrx_tool::ToolInfo kInfo = {
    "hxbstat",
    VRX_VERSION,
    "[-l | --library] [--json] FILE",
    "\n"
    "Reports what the netlist FILE holds, design by design: hierarchy depth, blocks,\n"
    "primitives by type, pins, signals, networks, global signals, map signals, properties\n"
    "by kind, the networks with the largest fan-out and a fan-out histogram. A network's\n"
    "fan-out counts the pins where it ends as a load. FILE is a design (.hxb) or library\n"
    "(.hxl) file; a netlist of another tool that vrx2hxb reads (.blif, .v, .json), read as\n"
    "its top module; or else a VRX text netlist, read as its last design. With -l a text is\n"
    "read as a whole library; \"-\" reads VRX text from standard input.\n"
    "\n"
    "Options:\n"
    "  -l, --library  read a text netlist as a library: every design it defines\n"
    "      --json     print one JSON document instead of text (schema: docs/tools.md)\n"
    "      --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   success\n"
    "  1   the file could not be opened or read, or standard output not written\n"
    "  2   the file did not parse, or a fatal error\n"
    "  64  usage error\n",
    1,
    1,
};

constexpr size_t kLargest = 10;
// The names must stay in the order of the property kind values, because count_props counts by kind
// index and the text and JSON writers look up the name at that same index.
constexpr const char* kPropKinds[HX_PROP_TYPE_COUNT] = {
    "flag", "int", "float", "string", "object", "timing", "pinref", "param", "timingstr"};

// The network pointer refers to an object in the database, so it stays usable for as long as the
// file that was read still holds its design.
struct Fanout {
    uint64_t loads;
    const HX_NETWORK* network;
};

// Filled by stats_of and read only by text_design and json_design. Blocks without a primitive
// count as hierarchical whether or not they have children. `signals` also includes the globals,
// and `props` sums properties over every kind of object in the design.
struct DesignStats {
    std::string name;
    uint32_t depth = 0;
    uint64_t blocks = 0, hierarchical = 0, primitives = 0, physical = 0;
    std::array<uint64_t, HX_PRIMITIVE_TYPE_COUNT> by_type{};
    uint64_t pins = 0, signals = 0, networks = 0, globals = 0, map_signals = 0;
    std::array<uint64_t, HX_PROP_TYPE_COUNT> props{};
    std::vector<Fanout> largest;
    // The histogram grows on demand, so its size is one past the highest bucket any network
    // reached. It is empty for a design without networks.
    std::vector<uint64_t> histogram;  // nets by bucket (fanout_bucket)
};

// The iterator must not be null, because it is dereferenced at once. This helper takes ownership
// and deletes the iterator after l_next returns null, so callers pass a freshly created iterator
// and never reuse it.
template <class Iter, class Fn>
void for_each(Iter* iter, Fn&& fn) {
    while (auto* item = iter->l_next())
        fn(*item);
    delete iter;
}

void count_props(const HX_OBJECT& object, DesignStats& stats) {
    auto* iter = object.create_prop_iter();
    // Property iterators may be null and are returned through delete_prop_iter instead of
    // for_each, so a null iterator simply counts nothing. A kind outside the table is skipped.
    while (const HX_PROPERTY* prop = iter ? iter->l_next() : nullptr) {
        const int kind = prop->get_kind();
        if (kind >= 0 && kind < HX_PROP_TYPE_COUNT) ++stats.props[kind];
    }
    object.delete_prop_iter(iter);
}

/// Buckets 0, 1, 2, then 3-4, 5-8, 9-16...: powers of two.
size_t fanout_bucket(uint64_t loads) {
    // Worked values: 3 and 4 loads give 1 + bit_width(2 or 3) = 3; 5 to 8 loads give bucket 4; 9
    // gives 1 + bit_width(8) = 5. Bucket b of 3 or more therefore holds the range from 2^(b-2)+1
    // to 2^(b-1).
    return loads <= 2 ? size_t(loads) : 1 + size_t(std::bit_width(loads - 1));
}

// The inverse of fanout_bucket. Bucket 3 spans 3 to 4 and bucket 4 spans 5 to 8, while buckets 0
// to 2 each hold a single value, which is why bucket_text prints one number for them.
uint64_t bucket_low(size_t bucket) {
    return bucket <= 2 ? bucket : (uint64_t(1) << (bucket - 2)) + 1;
}
uint64_t bucket_high(size_t bucket) {
    return bucket <= 2 ? bucket : uint64_t(1) << (bucket - 1);
}

// A leaf here is a block with a primitive or with no children. The pin loads its outer signal when
// it is an input or a bidirectional pin.
bool loads_from_outside(const HX_PIN& pin) {
    const HX_BLOCK* block = pin.get_block();
    const bool leaf = block->get_primitive() != nullptr || block->child_count() == 0;
    return leaf && (pin.get_dir() == HX_PIN_IN || pin.get_dir() == HX_PIN_BI);
}

// Only pins of a block without a parent qualify. From inside, its output, tristate and
// bidirectional pins are where the inner signal ends.
bool loads_from_inside(const HX_PIN& pin) {
    const uint8_t dir = pin.get_dir();
    return pin.get_block()->get_parent() == nullptr &&
           (dir == HX_PIN_OUT || dir == HX_PIN_TRI || dir == HX_PIN_BI);
}

// Each connection checks the pin's outer side and its inner side separately against the signal
// being walked. A pin contributes at most one load per side through that connection, and pins that
// drive the network add nothing.
uint64_t loads_of(const HX_NETWORK& network) {
    uint64_t loads = 0;
    for_each(network.create_signal_iter(), [&](const HX_SIGNAL& signal) {
        for_each(signal.create_conn_iter(), [&](const HX_CONN& conn) {
            const HX_PIN& pin = *conn.get_pin();
            if (pin.get_outer_signal() == &signal && loads_from_outside(pin)) ++loads;
            if (pin.get_inner_signal() == &signal && loads_from_inside(pin)) ++loads;
        });
    });
    return loads;
}

// Depth is taken only from blocks that are not physical, so it measures the logical hierarchy. The
// properties of the block, of each of its pins and of each of its local signals all go into the
// one per-kind count.
void count_block(const HX_BLOCK& block, DesignStats& stats) {
    ++stats.blocks;
    if (const HX_PRIMITIVE* prim = block.get_primitive()) {
        ++stats.primitives;
        // A primitive type outside the table still counts as a primitive but is left out of the
        // per-type counts.
        if (prim->get_type() < HX_PRIMITIVE_TYPE_COUNT) ++stats.by_type[prim->get_type()];
    } else {
        ++stats.hierarchical;
    }
    if (block.is_physical()) {
        ++stats.physical;
    } else {
        stats.depth = std::max(stats.depth, block.get_depth());
    }
    count_props(block, stats);
    stats.pins += block.get_pin_count();
    for (uint16_t p = 0; p < block.get_pin_count(); ++p)
        count_props(*block.get_pin(p), stats);
    for_each(block.create_signal_iter(), [&](const HX_SIGNAL& signal) {
        ++stats.signals;
        count_props(signal, stats);
    });
}

// Every network is counted in the histogram. Only the networks with the most loads are kept in
// `largest`: up to kLargest of them, or all of them when the design has fewer.
void count_networks(const HX_DESIGN& design, DesignStats& stats) {
    std::vector<Fanout> all;
    for_each(design.create_network_iter(), [&](const HX_NETWORK& network) {
        ++stats.networks;
        count_props(network, stats);
        const uint64_t loads = loads_of(network);
        const size_t bucket = fanout_bucket(loads);
        if (stats.histogram.size() <= bucket) stats.histogram.resize(bucket + 1);
        ++stats.histogram[bucket];
        all.push_back({loads, &network});
    });
    // The largest first; of equal fan-outs the network made first.
    const size_t keep = std::min(kLargest, all.size());
    std::partial_sort(all.begin(), all.begin() + ptrdiff_t(keep), all.end(),
                      [](const Fanout& x, const Fanout& y) { return x.loads > y.loads; });
    std::stable_sort(all.begin(), all.begin() + ptrdiff_t(keep),
                     [](const Fanout& x, const Fanout& y) { return x.loads > y.loads; });
    // Drops everything after the sorted prefix. When there are no networks, `keep` is 0 and
    // `largest` ends up empty.
    all.resize(keep);
    stats.largest = std::move(all);
}

// Design properties are counted first, then blocks, then global signals (each counted both as a
// global and as a signal), then map signals, and networks last. A design without a name gets an
// empty string.
DesignStats stats_of(const HX_DESIGN& design) {
    DesignStats stats;
    stats.name = design.get_name() ? design.get_name() : "";
    count_props(design, stats);
    for_each(design.create_block_iter(), [&](const HX_BLOCK& b) { count_block(b, stats); });
    for_each(design.create_global_iter(), [&](const HX_SIGNAL& signal) {
        ++stats.globals;
        ++stats.signals;
        count_props(signal, stats);
    });
    for_each(design.create_mapsignal_iter(), [&](const HX_MAPSIGNAL& map) {
        ++stats.map_signals;
        count_props(map, stats);
    });
    count_networks(design, stats);
    return stats;
}

// An unnamed or empty-named network is shown by its tag, so rows in the largest fan-out list can
// still be told apart.
std::string net_name(const HX_NETWORK& network) {
    const char* name = network.get_name();
    return name != nullptr && *name != '\0'
               ? name
               : "(unnamed, tag " + std::to_string(network.get_tag()) + ")";
}

std::string bucket_text(size_t bucket) {
    const uint64_t low = bucket_low(bucket), high = bucket_high(bucket);
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// --- Text ----------------------------------------------------------------------------------

void line(std::string& out, int indent, const std::string& label, uint64_t value) {
    // The label with its indent is padded to 28 columns, with at least one space, and the value
    // follows. For example, an indent of 2 plus "pins" is 6 characters padded to 28, while a
    // 30-character network name gets a single space.
    std::string text(size_t(indent), ' ');
    text += label;
    text.resize(std::max(text.size() + 1, size_t(28)), ' ');
    out += text + std::to_string(value) + "\n";
}

// Types, property kinds and histogram buckets with a count of 0 are left out, but each of their
// headings is always printed.
void text_design(const DesignStats& s, std::string& out) {
    out += "design " + s.name + "\n";
    line(out, 2, "hierarchy depth", s.depth);
    line(out, 2, "blocks", s.blocks);
    line(out, 4, "hierarchical", s.hierarchical);
    line(out, 4, "primitives", s.primitives);
    line(out, 4, "physical", s.physical);
    out += "  primitives by type\n";
    for (int type = 0; type < HX_PRIMITIVE_TYPE_COUNT; ++type) {
        if (s.by_type[type] != 0) line(out, 4, vx_prim_type_name(type), s.by_type[type]);
    }
    line(out, 2, "pins", s.pins);
    line(out, 2, "signals", s.signals);
    line(out, 2, "networks", s.networks);
    line(out, 2, "global signals", s.globals);
    line(out, 2, "map signals", s.map_signals);
    out += "  properties by kind\n";
    for (int kind = 0; kind < HX_PROP_TYPE_COUNT; ++kind) {
        if (s.props[kind] != 0) line(out, 4, kPropKinds[kind], s.props[kind]);
    }
    out += "  largest fan-out (loads)\n";
    for (const Fanout& f : s.largest)
        line(out, 4, net_name(*f.network), f.loads);
    out += "  fan-out histogram (loads: networks)\n";
    for (size_t b = 0; b < s.histogram.size(); ++b) {
        if (s.histogram[b] != 0) line(out, 4, bucket_text(b), s.histogram[b]);
    }
}

// --- JSON ----------------------------------------------------------------------------------

std::string member(const char* name, uint64_t value) {
    return vrx_tool::json_string(name) + ": " + std::to_string(value);
}

// Produces the same figures as text_design, with zero entries again left out. It returns an object
// with no trailing newline, and report places it in the designs array.
std::string json_design(const DesignStats& s) {
    using vrx_tool::json_string;
    std::string out = "{\"name\": " + json_string(s.name) + ", " +
                      member("hierarchy_depth", s.depth) + ", " + member("blocks", s.blocks) +
                      ", " + member("hierarchical_blocks", s.hierarchical) + ", " +
                      member("primitives", s.primitives) + ", " +
                      member("physical_blocks", s.physical) + ",\n   \"primitives_by_type\": {";
    const char* comma = "";
    for (int type = 0; type < HX_PRIMITIVE_TYPE_COUNT; ++type) {
        if (s.by_type[type] == 0) continue;
        out += comma + member(vx_prim_type_name(type), s.by_type[type]);
        comma = ", ";
    }
    out += "},\n   " + member("pins", s.pins) + ", " + member("signals", s.signals) + ", " +
           member("networks", s.networks) + ", " + member("global_signals", s.globals) + ", " +
           member("map_signals", s.map_signals) + ",\n   \"properties_by_kind\": {";
    comma = "";
    for (int kind = 0; kind < HX_PROP_TYPE_COUNT; ++kind) {
        if (s.props[kind] == 0) continue;
        out += comma + member(kPropKinds[kind], s.props[kind]);
        comma = ", ";
    }
    out += "},\n   \"largest_fanout\": [";
    comma = "";
    for (const Fanout& f : s.largest) {
        out += std::string(comma) + "{\"network\": " + json_string(net_name(*f.network)) + ", " +
               member("loads", f.loads) + "}";
        comma = ", ";
    }
    out += "],\n   \"fanout_histogram\": [";
    comma = "";
    for (size_t b = 0; b < s.histogram.size(); ++b) {
        if (s.histogram[b] == 0) continue;
        out += std::string(comma) + "{" + member("min", bucket_low(b)) + ", " +
               member("max", bucket_high(b)) + ", " + member("networks", s.histogram[b]) + "}";
        comma = ", ";
    }
    return out + "]}";
}

// --- The run -------------------------------------------------------------------------------

std::vector<const HX_DESIGN*> designs_of(const vrx_tool::NetlistFile& file) {
    // This relies on exactly one of design and library being set after a successful read. A
    // library yields its designs in the order its link iterator gives them.
    if (file.design != nullptr) return {file.design};
    std::vector<const HX_DESIGN*> designs;
    for_each(file.library->create_liblink_iter(),
             [&](const HX_LIBLINK& link) { designs.push_back(link.get_design()); });
    return designs;
}

// The text header reads like "path: library NAME, 3 designs", and NAME is empty for an unnamed
// library. Statistics are computed for one design at a time, just before that design is formatted,
// and are not kept afterwards.
std::string report(const char* path, const vrx_tool::NetlistFile& file, bool json) {
    const std::vector<const HX_DESIGN*> designs = designs_of(file);
    const char* kind = file.design != nullptr ? "design" : "library";
    const std::string library =
        file.library != nullptr && file.library->get_name() ? file.library->get_name() : "";
    if (!json) {
        std::string out = std::string(path) + ": " + kind;
        if (file.library != nullptr) out += " " + library;
        out += ", " + std::to_string(designs.size()) +
               (designs.size() == 1 ? " design\n" : " designs\n");
        for (const HX_DESIGN* design : designs)
            text_design(stats_of(*design), out);
        return out;
    }
    std::string out = "{\"file\": " + vrx_tool::json_string(path) + ", \"kind\": \"" + kind + "\"";
    if (file.library != nullptr) out += ", \"library\": " + vrx_tool::json_string(library);
    out += ",\n \"designs\": [";
    for (size_t i = 0; i < designs.size(); ++i)
        out += (i ? ",\n  " : "\n  ") + json_design(stats_of(*designs[i]));
    return out + "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const vrx_tool::CommandLine line = vrx_tool::parse_command_line(argc, argv, kOptions, kInfo);
    // A set status means help, version or a usage error has already been handled, so it is
    // returned unchanged.
    if (line.exit_status) return *line.exit_status;
    bool library = false, json = false;
    for (const vrx_tool::GivenOption& option : line.options)
        (option.id == kLibrary ? library : json) = true;
    vrx_tool::set_up_output(true);
    const char* path = line.operands[0];
    const vrx_tool::NetlistFile file = vrx_tool::read_netlist(path, library);
    // The read status goes straight out as the exit status: 1 for a file error, 2 for a parse
    // error.
    if (file.status != 0) return file.status;
    return vrx_tool::write_stdout(kInfo.name, report(path, file, json)) ? 0 : 1;
}
