// hxbdiff: compares two netlists structurally, whatever their formats.
//
//   hxbdiff [-p | --ignore-props] [-u | --ignore-unnamed] [-n | --ignore-names] [-l | --library]
//           [-m N | --max N] [--json] A B
//
// Both netlists are read into the database and compared object by object
// (Hxb_Compare, structural labelling): blocks by hierarchical name, pins by
// name, signals by block and name, networks by their members. The order of
// children, pins and properties, and the order in which the objects were
// made, do not count. Prints the first differences (20, or N; 0 for all), one a line as
// "<hierarchical name>: <what differs>", then how many there are; or that
// the two are the same.
//
// Exit status: 0 the same, 1 different, 2 any error (a file not read or not
// parsed, a usage error, standard output not written), as diff(1) does.
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "hx_design.h"
#include "hx_library.h"
#include "hxb_compare.h"
#include "tool_args.h"
#include "tool_netlist.h"
#include "tool_progress.h"

namespace {

enum OptionId { kIgnoreProps, kIgnoreUnnamed, kIgnoreNames, kJson, kLibrary, kMax };

constexpr vrx_tool::Option kOptions[] = {
    {kIgnoreProps, 'p', "ignore-props", false},
    {kIgnoreUnnamed, 'u', "ignore-unnamed", false},
    {kIgnoreNames, 'n', "ignore-names", false},
    {kLibrary, 'l', "library", false},
    {kMax, 'm', "max", true},
    {kJson, '\0', "json", false},
};

constexpr vrx_tool::ToolInfo kInfo = {
    "hxbdiff",
    VRX_VERSION,
    "[-p | --ignore-props] [-u | --ignore-unnamed] [-n | --ignore-names] [-l | --library]"
    " [-m N | --max N] [--json] A B",
    "\n"
    "Compares the netlists A and B structurally and prints their first 20 differences by\n"
    "hierarchical name (\"/\" is the top block, \"/u1/g3\" a block below it): a missing\n"
    "design, block, pin, signal or connection, or a changed name, kind or property. The\n"
    "order in which objects are listed or were made does not count. A and B are each a\n"
    "design (.hxb) or library (.hxl) file, a netlist of another tool that vrx2hxb reads\n"
    "(.blif, .v, .json), read as its top module, or else a VRX text netlist, read as its\n"
    "last design; a text is read as a whole library when -l is given or the other side is\n"
    "a library file.\n"
    "\n"
    "Options:\n"
    "  -p, --ignore-props    leave properties out of the comparison\n"
    "  -u, --ignore-unnamed  leave out the names of unnamed objects: names that writers\n"
    "                        invent for them (OBJ_$..., and _n<number> for nets) count\n"
    "                        as none\n"
    "  -n, --ignore-names    compare no names of blocks and signals (pins keep theirs):\n"
    "                        blocks pair by their place among their siblings, signals by\n"
    "                        the pins they connect\n"
    "  -l, --library         read text netlists as libraries: every design they define\n"
    "  -m, --max N           print the first N differences instead of 20; 0 prints all\n"
    "      --json            print one JSON document instead of text (docs/tools.md)\n"
    "      --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   A and B are the same\n"
    "  1   A and B differ\n"
    "  2   an error: a file could not be read or did not parse, a design was compared\n"
    "      with a library, standard output could not be written, or a usage error\n",
    2,
    2,
};

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kError = 2;
constexpr size_t kShown = 20;

struct Settings {
    Hxb_Compare::Options compare;
    bool library = false;
    bool json = false;
};

// A count of differences to print: decimal digits only, 0 meaning all.
std::optional<size_t> shown_limit(const char* text) {
    size_t value = 0;
    if (*text == '\0') return std::nullopt;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return std::nullopt;
        const auto digit = static_cast<size_t>(*text - '0');
        if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value == 0 ? std::numeric_limits<size_t>::max() : value;
}

std::optional<Settings> settings_from(const vrx_tool::CommandLine& line) {
    Settings settings;
    settings.compare.structural = true;
    settings.compare.child_order = false;
    settings.compare.limit = kShown;
    for (const vrx_tool::GivenOption& option : line.options) {
        switch (option.id) {
            case kIgnoreProps:
                settings.compare.ignore_props = true;
                break;
            case kIgnoreUnnamed:
                settings.compare.ignore_unnamed = true;
                break;
            case kIgnoreNames:
                settings.compare.ignore_names = true;
                break;
            case kLibrary:
                settings.library = true;
                break;
            case kJson:
                settings.json = true;
                break;
            case kMax: {
                const std::optional<size_t> limit = shown_limit(option.argument);
                if (!limit) {
                    const std::string fault =
                        std::string("--max takes a count of differences, not '") + option.argument +
                        "'";
                    vrx_tool::usage_error(kInfo, fault.c_str());
                    return std::nullopt;
                }
                settings.compare.limit = *limit;  // the last one given counts
                break;
            }
        }
    }
    settings.compare.name_a = line.operands[0];
    settings.compare.name_b = line.operands[1];
    return settings;
}

/// Database files first: a library there makes the other side's text a library too.
bool read_both(const char* a, const char* b, bool library, vrx_tool::NetlistFile& fa,
               vrx_tool::NetlistFile& fb) {
    const bool b_first = vrx_tool::is_database_name(b) && !vrx_tool::is_database_name(a);
    vrx_tool::NetlistFile& first = b_first ? fb : fa;
    vrx_tool::NetlistFile& second = b_first ? fa : fb;
    first = vrx_tool::read_netlist(b_first ? b : a, library);
    if (first.status != 0) return false;
    second = vrx_tool::read_netlist(b_first ? a : b, library || first.library != nullptr);
    return second.status == 0;
}

std::string text_report(const Settings& s, const Hxb_Compare::Result& result) {
    const std::string pair = s.compare.name_a + " and " + s.compare.name_b;
    if (result.same()) return pair + " are the same\n";
    std::string out;
    for (const Hxb_Compare::Difference& d : result.shown)
        out += d.text() + "\n";
    out += pair + " differ: " + std::to_string(result.total) +
           (result.total == 1 ? " difference" : " differences");
    if (result.total > result.shown.size())
        out += ", the first " + std::to_string(result.shown.size()) + " shown";
    return out + "\n";
}

std::string json_report(const Settings& s, const Hxb_Compare::Result& result) {
    using vrx_tool::json_string;
    std::string out = "{\"a\": " + json_string(s.compare.name_a) +
                      ", \"b\": " + json_string(s.compare.name_b) +
                      ", \"same\": " + (result.same() ? "true" : "false") +
                      ", \"differences\": " + std::to_string(result.total) + ",\n \"shown\": [";
    for (size_t i = 0; i < result.shown.size(); ++i) {
        out += std::string(i ? ",\n  " : "\n  ") +
               "{\"where\": " + json_string(result.shown[i].where) +
               ", \"what\": " + json_string(result.shown[i].what) + "}";
    }
    return out + "]}\n";
}

int compare(const Settings& s) {
    const char* a = s.compare.name_a.c_str();
    const char* b = s.compare.name_b.c_str();
    vrx_tool::NetlistFile fa, fb;
    if (!read_both(a, b, s.library, fa, fb)) return kError;
    if ((fa.design == nullptr) != (fb.design == nullptr)) {
        std::fprintf(stderr, "%s: %s is a %s and %s a %s: nothing to compare\n", kInfo.name, a,
                     fa.design ? "design" : "library", b, fb.design ? "design" : "library");
        return kError;
    }
    const Hxb_Compare::Result result =
        fa.design != nullptr ? Hxb_Compare::designs(*fa.design, *fb.design, s.compare)
                             : Hxb_Compare::libraries(*fa.library, *fb.library, s.compare);
    const std::string report = s.json ? json_report(s, result) : text_report(s, result);
    if (!vrx_tool::write_stdout(kInfo.name, report)) return kError;
    return result.same() ? kSame : kDifferent;
}

}  // namespace

int main(int argc, char** argv) {
    const vrx_tool::CommandLine line = vrx_tool::parse_command_line(argc, argv, kOptions, kInfo);
    // Every failure, a usage error included, is status 2: 1 means "different".
    if (line.exit_status) return *line.exit_status == vrx_tool::kExitOk ? kSame : kError;
    const std::optional<Settings> settings = settings_from(line);
    if (!settings) return kError;
    vrx_tool::set_up_output(true);
    return compare(*settings);
}
