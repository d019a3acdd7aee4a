// hxbstat and hxbdiff run as programs: what they report, in text and JSON,
// and their exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "tool_run.h"

namespace {

using vrx_test::Case;

// COLOR=red on g1 is the design's only property; blue.vrx changes it and many.vrx adds to it. g1's
// two inputs both connect to a, and y, which g1 drives, is loaded by u1's pin p.
constexpr const char* kTop =
    "DESIGN top {\n   BLOCK top 2 (NAME=top) { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) }\n"
    "   BLOCK u1 1 (NAME=u1) { PIN p (TYPE=IN CONN=y) }\n"
    "   PRIM AND 2 (NAME=g1 COLOR=red) { PIN IN (CONN=a) PIN IN (CONN=a) PIN OUT (CONN=y) }\n}\n";

class ReportTest : public vrx_test::ToolShell {
  protected:
    void SetUp() override {
        const std::string top = kTop;
        write("top.vrx", top);
        write("blue.vrx",
              top.substr(0, top.find("red")) + "blue" + top.substr(top.find("red") + 3));
        // Cuts kTop at g1's line, which also drops the closing brace, so }\n ends the design
        // again; y then has loads but no driver.
        write("nog1.vrx", top.substr(0, top.find("   PRIM")) + "}\n");
        write("bad.vrx", "DESIGN d { }\n");
        // -l writes a library, lib.hxl, for the rows that set a library against a design.
        ASSERT_EQ(shell("$V -q top.vrx && $V -q -l -o lib.hxl top.vrx").status, 0);
    }
    void write(const char* name, const std::string& text) {
        ScratchDir::write_file(dir_.file(name), text);
    }
    // $S and $D name hxbstat and hxbdiff in the commands, as $V and $H name the converters.
    ScopedEnv hxbstat_{"S", HXBSTAT_PATH};
    ScopedEnv hxbdiff_{"D", HXBDIFF_PATH};
};

// Pipes the JSON report into Python; each use appends the expression to print and closes with )',
// which ends both print and the shell quote.
const std::string kJson = " | python3 -c 'import json,sys; d=json.load(sys.stdin); print(";

// Exit statuses: 0 for a report, 1 when an input cannot be opened or the report cannot be written,
// 2 for a failed parse, 64 for a usage error.
TEST_F(ReportTest, HxbstatCountsWhatTheNetlistHolds) {
    expect({
        {"$S top.hxb", 0,
         "top.hxb: design, 1 design\ndesign top\n  hierarchy depth           1\n"
         "  blocks                    3\n    hierarchical            2\n"
         "    primitives              1\n    physical                0\n"
         "  primitives by type\n    AND                     1\n  pins                      6\n"
         "  signals                   2\n  networks                  2\n"
         "  global signals            0\n  map signals               0\n"
         "  properties by kind\n    string                  1\n"
         "  largest fan-out (loads)\n    top/a                   2\n    top/y                   2\n"
         "  fan-out histogram (loads: networks)\n    2                       2\n",
         ""},
        {"$S -l top.vrx", 0, "top.vrx: library top, 1 design\ndesign top\n", ""},
        {"$S --json lib.hxl" + kJson + "d[\"kind\"], d[\"designs\"][0][\"fanout_histogram\"])'", 0,
         "library [{'min': 2, 'max': 2, 'networks': 2}]\n", ""},
        {"$H -q top.hxb top.blif 2>/dev/null && $S top.blif", 0,
         "top.blif: design, 1 design\ndesign top\n", ""},
        {"$S missing.hxb", 1, "", "cannot open input file 'missing.hxb'"},
        {"$S bad.vrx", 2, "", "parse of input file failed"},
        {"$S", 64, "", "usage: hxbstat"},
        {"$S top.hxb top.vrx", 64, "", "too many operands"},
        {"$S top.hxb >/dev/full", 1, "", "cannot write"},
    });
}

// Exit statuses: 0 when the two are the same, 1 when they differ, 2 for errors and usage problems;
// --help exits 0.
TEST_F(ReportTest, HxbdiffSaysSameOrNamesTheDifferences) {
    expect({
        {"$D top.vrx top.hxb", 0, "top.vrx and top.hxb are the same\n", ""},
        {"$D top.vrx blue.vrx", 1,
         "/g1: property COLOR: string \"red\" vs string \"blue\"\n"
         "top.vrx and blue.vrx differ: 1 difference\n",
         ""},
        {"$D --ignore-props top.vrx blue.vrx", 0, "are the same", ""},
        {"$D --ignore-names top.vrx top.hxb", 0, "are the same", ""},
        {"$H -q top.hxb top.blif 2>/dev/null && $D -p top.blif top.blif", 0, "are the same", ""},
        {"$D -p nog1.vrx top.hxb", 1, "/g1: block missing in nog1.vrx\n",
         "has loads but no driver"},
        {"$D lib.hxl top.vrx", 0, "are the same", ""},
        {"$D --json top.hxb blue.vrx" + kJson +
             "d[\"same\"], d[\"differences\"], d[\"shown\"][0])'",
         0, "False 1 {'where': '/g1', 'what': 'property COLOR: string \"red\" vs string \"blue\"'}",
         ""},
        {"$D lib.hxl top.hxb", 2, "", "lib.hxl is a library and top.hxb a design"},
        {"$D top.hxb missing.vrx", 2, "", "cannot open input file missing.vrx"},
        {"$D top.hxb bad.vrx", 2, "", "parse of input file failed"},
        {"$D top.hxb", 2, "", "usage: hxbdiff"},
        {"$D --frobnicate a b", 2, "", "unknown option"},
        {"$D --help", 0, "--ignore-unnamed", ""},
    });
}

// 25 differences: the default shows 20, --max any other count, 0 all.
TEST_F(ReportTest, HxbdiffMaxSetsHowManyDifferencesPrint) {
    // Adds P0=red through P24=red to g1, each a property top.vrx lacks: 25 differences in all.
    std::string props;
    for (int i = 0; i < 25; ++i)
        props += " P" + std::to_string(i) + "=red";
    const std::string top = kTop;
    // The properties go right before COLOR=red, inside g1's property list.
    const size_t at = top.find(" COLOR=red");
    write("many.vrx", top.substr(0, at) + props + top.substr(at));
    // grep -c counts the lines naming a property missing in top.vrx. The pipeline's status is
    // grep's, 0 when it finds any, not hxbdiff's 1, which is why these rows expect 0.
    const std::string count = " | grep -c 'missing in top.vrx'";
    expect({
        {"$D top.vrx many.vrx" + count, 0, "20\n", ""},
        {"$D top.vrx many.vrx | tail -n 1", 0, "25 differences, the first 20 shown\n", ""},
        {"$D --max 3 top.vrx many.vrx" + count, 0, "3\n", ""},
        {"$D -m0 top.vrx many.vrx | tail -n 1", 0, "differ: 25 differences\n", ""},
        {"$D --json --max=0 top.vrx many.vrx" + kJson + "len(d[\"shown\"]))'", 0, "25\n", ""},
        {"$D --max 2x top.vrx many.vrx", 2, "", "--max takes a count of differences, not '2x'"},
        {"$D --max top.vrx many.vrx", 2, "", "usage: hxbdiff"},
    });
}

}  // namespace
