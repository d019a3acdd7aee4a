// The JSON netlist bridge: cells of the gate library to primitives, bits to
// named nets, hierarchy, diagnostics, and the writer read back by the reader
// and by yosys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "br_netlist.h"
#include "hx_library.h"
#include "json_cells.h"
#include "msg_capture.h"
#include "port_file.h"
#include "scratch_dir.h"
#include "vrx.h"

namespace {

// One module `m` with the ports a..e (input) and y, q (output) and the
// given cells.
std::string module_json(const std::string& cells, const std::string& extra_modules = "") {
    // Ports a to e take bits 2 to 6 and y and q take bits 7 and 8, so cells refer to them by those
    // numbers; extra_modules is spliced in ahead of m.
    return R"({"creator": "t", "modules": {)" + extra_modules + R"("m": {"attributes": {},
  "ports": {"a": {"direction": "input", "bits": [2]}, "b": {"direction": "input", "bits": [3]},
            "c": {"direction": "input", "bits": [4]}, "d": {"direction": "input", "bits": [5]},
            "e": {"direction": "input", "bits": [6]}, "y": {"direction": "output", "bits": [7]},
            "q": {"direction": "output", "bits": [8]}},
  "cells": {)" +
           cells + R"(}, "netnames": {}}}})";
}

// Every cell built here is named g and carries one attribute, src, which is the one the attribute
// check below counts.
std::string cell_json(const std::string& type, const std::string& conns) {
    return R"("g": {"type": ")" + type + R"(", "connections": {)" + conns +
           R"(}, "attributes": {"src": "a.v:1"}})";
}

// Cells as "TYPE[width] name: PIN=[~]net ...", one per line.
std::string describe(const BR_MODULE& m) {
    // A module instance (prim below 0) prints its module name; a width is printed only for a
    // primitive whose width is not 0xFFFF, and an unconnected pin prints as -.
    std::string text;
    for (const BR_CELL& cell : m.cells) {
        text += cell.prim < 0 ? cell.module : json_prim_keyword(cell.prim);
        if (cell.prim >= 0 && cell.width != 0xFFFF) text += std::to_string(cell.width);
        text += " " + cell.name + ":";
        for (const BR_CONN& c : cell.conns)
            text += " " + c.pin + "=" + (c.inverted ? "~" : "") +
                    (c.net == BR_NO_NET ? "-" : m.nets[c.net].name);
        text += "\n";
    }
    return text;
}

class BridgeJsonTest : public ::testing::Test {
  protected:
    bool read(const std::string& text, BR_NETLIST& netlist) {
        // Captured messages are cleared before each read, so first_error reports only this read;
        // the diagnostics name t.json starts each message.
        capture_.clear();
        BR_DIAGNOSTICS diag("t.json");
        return br_read_json(text, netlist, diag);
    }
    std::string first_error() const {
        const auto errors = capture_.texts(PORT_MSG_ERROR);
        // An empty string stands for a read without errors.
        return errors.empty() ? "" : errors[0];
    }
    // The netlist written and read back.
    BR_NETLIST round_trip(const BR_NETLIST& netlist, BR_LOSSES& losses,
                          std::string* text = nullptr) {
        // The yosys check in WriterCoversEveryPrimitive reads this same out.json after the round
        // trip.
        const std::string path = dir_.file("out.json");
        Port::Stream out(Port::ACCESS_WRITE, 4096);
        EXPECT_NE(Port::File::open(path.c_str(), &out, false), nullptr);
        EXPECT_TRUE(br_write_json(netlist, out, losses));
        EXPECT_TRUE(Port::File::close(&out));
        const std::string written = ScratchDir::read_file(path);
        if (text != nullptr) *text = written;
        BR_NETLIST back;
        // A written netlist must always read back without error.
        EXPECT_TRUE(read(written, back)) << first_error();
        return back;
    }

    MsgCapture capture_;
    ScratchDir dir_;
};

TEST_F(BridgeJsonTest, GateLibraryCellsBecomePrimitivesWithInversions) {
    const std::string two = R"("A": [2], "B": [3], "Y": [7])";
    const std::string mux = R"("A": [2], "B": [3], "S": [4], "Y": [7])";
    const std::string dff = R"("C": [2], "D": [3], "Q": [8])";
    const std::string dffr = R"("C": [2], "R": [4], "D": [3], "Q": [8])";
    const std::string dffre = R"("C": [2], "R": [4], "D": [3], "E": [5], "Q": [8])";
    struct Case {
        std::string type, conns, cells;
    };
    // The expected descriptions show inverting gates turned into plain ones with ~ on pins, for
    // example $_NAND_ as an OR2 of two inverted inputs; an "x" bit prints as -; a constant bit
    // gets a ONE or ZERO cell driving its own net; and AOI and OAI gates and $_SDFFCE_ are split
    // into helper cells named g$a and g$b on nets g$t and g$u.
    const Case cases[] = {
        {"$_NOT_", R"("A": [2], "Y": [7])", "BUF g: IN=~a OUT=y\n"},
        {"$_NAND_", two, "OR2 g: IN0=~a IN1=~b OUT=y\n"},
        {"$_NOR_", two, "AND2 g: IN0=~a IN1=~b OUT=y\n"},
        {"$_XNOR_", two, "XOR2 g: IN0=a IN1=~b OUT=y\n"},
        {"$_ANDNOT_", two, "AND2 g: IN0=a IN1=~b OUT=y\n"},
        {"$_ORNOT_", two, "OR2 g: IN0=a IN1=~b OUT=y\n"},
        {"$_NMUX_", mux, "MUX g: INA=~a INB=~b SEL=c OUT=y\n"},
        {"$_MUX_", R"("A": ["x"], "B": ["1"], "S": [4], "Y": [7])",
         "MUX g: INA=- INB=$one SEL=c OUT=y\nONE $one: OUT=$one\n"},
        {"$_TBUF_", R"("A": [2], "E": [3], "Y": [7])", "TRI g: IN=a CTL=b OUT=y\n"},
        {"$_AOI3_", R"("A": [2], "B": [3], "C": [4], "Y": [7])",
         "AND2 g$a: IN0=a IN1=b OUT=g$t\nAND2 g: IN0=~g$t IN1=~c OUT=y\n"},
        {"$_OAI4_", R"("A": [2], "B": [3], "C": [4], "D": [5], "Y": [7])",
         "OR2 g$a: IN0=a IN1=b OUT=g$t\nOR2 g$b: IN0=c IN1=d OUT=g$u\n"
         "OR2 g: IN0=~g$t IN1=~g$u OUT=y\n"},
        {"$_DFF_N_", dff, "FF g: IN=b CLK=~a CE=- SET=- RST=- OUT=q\n"},
        {"$_DFF_PN1_", dffr, "FF g: IN=b CLK=a CE=- SET=~c RST=- OUT=q\n"},
        {"$_DFFE_PP0N_", dffre, "FF g: IN=b CLK=a CE=~d SET=- RST=c OUT=q\n"},
        {"$_SDFF_PN0_", dffr, "SFF g: IN=b CLK=a CE=- SET=- RST=- SSET=- SRST=~c OUT=q\n"},
        {"$_SDFFE_PP1P_", dffre, "SFF g: IN=b CLK=a CE=d SET=- RST=- SSET=c SRST=- OUT=q\n"},
        {"$_SDFFCE_NP0N_", dffre,
         "AND2 g$a: IN0=c IN1=~d OUT=g$t\n"
         "SFF g: IN=b CLK=~a CE=~d SET=- RST=- SSET=- SRST=g$t OUT=q\n"},
        {"$_DFFSRE_PNPP_", R"("C": [2], "S": [4], "R": [5], "E": [6], "D": [3], "Q": [8])",
         "FF g: IN=b CLK=a CE=e SET=~c RST=d OUT=q\n"},
        {"$_DLATCH_NP0_", R"("E": [2], "R": [4], "D": [3], "Q": [8])",
         "LATCH g: IN=b CTL=~a SET=- RST=c OUT=q\n"},
        {"$_SR_NP_", R"("S": [2], "R": [3], "Q": [8])",
         "LATCH g: IN=- CTL=$zero SET=~a RST=b OUT=q\nZERO $zero: OUT=$zero\n"},
    };
    for (const Case& c : cases) {
        BR_NETLIST netlist;
        ASSERT_TRUE(read(module_json(cell_json(c.type, c.conns)), netlist))
            << c.type << ": " << first_error();
        ASSERT_EQ(netlist.modules.size(), 1u);
        EXPECT_EQ(describe(netlist.modules[0]), c.cells) << c.type;
        // The cell that keeps the name keeps the attributes.
        for (const BR_CELL& cell : netlist.modules[0].cells)
            EXPECT_EQ(cell.attrs.size(), cell.name == "g" ? 1u : 0u)
                << c.type << " " << cell.name.view();
        // The writer gives the same cells back, but for the gate groups.
        if (c.type.find("OI") != std::string::npos || c.type.find("SDFFCE") != std::string::npos)
            continue;
        // The remaining cases must come back from the writer and reader with exactly the same
        // description.
        BR_LOSSES losses;
        const BR_NETLIST back = round_trip(netlist, losses);
        ASSERT_EQ(back.modules.size(), 1u);
        EXPECT_EQ(describe(back.modules[0]), c.cells) << c.type;
    }
}

TEST_F(BridgeJsonTest, BitsAreNamedAfterPortsThenVisibleNames) {
    // Port i has two bits with offset 4 and upto, so bit 2 is named i[5] and bit 3 is i[4]; net 10
    // has both a hidden and a visible name, and the visible w wins; in top, x has the constant bit
    // "0", and bit 9 has no name at all.
    const std::string text = R"({"modules": {
 "leaf": {"ports": {"i": {"direction": "input", "bits": [2, 3], "offset": 4, "upto": 1},
                    "o": {"direction": "output", "bits": [4]}},
          "cells": {"n": {"type": "$_AND_", "connections": {"A": [2], "B": [3], "Y": [10]}},
                    "n2": {"type": "$_BUF_", "connections": {"A": [10], "Y": [4]}}},
          "netnames": {"$hidden": {"hide_name": 1, "bits": [10]},
                       "w": {"hide_name": 0, "bits": [10], "attributes": {"keep": "00000000000000000000000000000001", "src": "a.v:1"}}}},
 "top": {"attributes": {"top": "00000000000000000000000000000001"},
         "ports": {"x": {"direction": "input", "bits": [2, "0"]}, "z": {"direction": "output", "bits": [5]}},
         "cells": {"u": {"type": "leaf", "connections": {"i": [2, 9], "o": [5]}}},
         "netnames": {}}}})";
    BR_NETLIST netlist;
    ASSERT_TRUE(read(text, netlist)) << first_error();
    ASSERT_EQ(netlist.modules.size(), 2u);
    const BR_MODULE& leaf = netlist.modules[0];
    EXPECT_EQ(describe(leaf), "AND2 n: IN0=i[5] IN1=i[4] OUT=w\nBUF n2: IN=w OUT=o\n");
    // The bus is split into the single-bit ports i[5] and i[4], followed by o.
    ASSERT_EQ(leaf.ports.size(), 3u);
    EXPECT_EQ(leaf.ports[0].name, "i[5]");
    EXPECT_EQ(leaf.ports[2].name, "o");
    const BR_NET& w = leaf.nets[leaf.cells[0].conns[2].net];
    ASSERT_EQ(w.attrs.size(), 2u);
    // The 32-digit binary keep value is stored as the plain value 1.
    EXPECT_EQ(w.attrs[0].kind, 1);
    EXPECT_EQ(w.attrs[0].value, "1");
    const BR_MODULE& top = netlist.modules[1];
    EXPECT_EQ(top.name, "top");
    // Bit 9 gets the invented name $net3, after its index among top's nets; the constant bit of x
    // is driven by a ZERO cell.
    EXPECT_EQ(describe(top), "leaf u: i[5]=x[0] i[4]=$net3 o=z\nZERO $zero: OUT=x[1]\n");
    EXPECT_TRUE(top.nets[3].invented);

    // Written and read back: the same modules, the bus kept whole.
    BR_LOSSES losses;
    std::string written;
    // The writer joins i[5] and i[4] back into one port with its offset and upto.
    const BR_NETLIST back = round_trip(netlist, losses, &written);
    EXPECT_NE(
        written.find(R"("i": {"direction": "input", "bits": [2, 3], "offset": 4, "upto": 1})"),
        std::string::npos);
    ASSERT_EQ(back.modules.size(), 2u);
    EXPECT_EQ(describe(back.modules[0]), describe(leaf));
    EXPECT_EQ(describe(back.modules[1]),
              "leaf u: i[5]=x[0] i[4]=$net3 o=z\nZERO $zero: OUT=x[1]\n");
    // This netlist holds nothing the writer cannot put into JSON.
    EXPECT_TRUE(losses.kinds.empty());
}

// Escaped names are decoded into storage of their own: they must outlive
// the moves of the module list as more modules are read.
TEST_F(BridgeJsonTest, EscapedNamesSurviveLaterModules) {
    std::string text = R"({"modules": {
 "le\u0061f": {"ports": {"i\"n": {"direction": "input", "bits": [2]},
                          "o": {"direction": "output", "bits": [3]}},
                "cells": {"g\\1": {"type": "$_N\u004fT_", "connections": {"A\u0042": [2], "Y": [3]}}}},
 "top": {"attributes": {"top": 1}, "ports": {"x": {"direction": "input", "bits": [2]}},
         "cells": {"u\/1": {"type": "le\u0061f", "connections": {"i\"n": [2], "o": [5]}}},
         "netnames": {"w\u0031": {"bits": [5]}}})";
    // Nine empty pad modules after top mean more modules are read after leaf's decoded names have
    // been stored.
    for (int k = 0; k < 9; ++k)
        text += ", \"pad" + std::to_string(k) + "\": {}";
    BR_NETLIST netlist;
    ASSERT_FALSE(read(text + "}}", netlist));
    // The error quotes the decoded names at the line and column of the bad connection key.
    EXPECT_EQ(first_error(), "t.json:4:75: cell 'g\\1' of type '$_NOT_' has no port 'AB'\n");
    text.replace(text.find("A\\u0042"), 7, "A");
    ASSERT_TRUE(read(text + "}}", netlist)) << first_error();
    // The instance in top still shows its decoded names once the pad modules have been read.
    EXPECT_EQ(describe(netlist.modules.back()), "leaf u/1: i\"n=x o=w1\n");
}

TEST_F(BridgeJsonTest, WriterCoversEveryPrimitive) {
    BR_MODULE m{"m", {}, {}, {}, {}};
    for (const char* name : {"a", "b", "c", "d", "y0", "y1", "y2", "y3", "y4", "y5", "y6"})
        m.nets.push_back({name, false, {}});
    m.ports = {{"a", HX_PIN_IN, 0},
               {"b", HX_PIN_IN, 1},
               {"c", HX_PIN_IN, 2},
               {"d", HX_PIN_IN, 3},
               {"y6", HX_PIN_OUT, 10}};
    // and3 has three inputs and an inverted output; sff carries the float property W; ram names
    // its first address pin A rather than ADR0; ff inverts both IN and OUT.
    m.cells = {
        {"and3",
         HX_PRIM_AND,
         3,
         "",
         {{"IN0", 0, true}, {"IN1", 1, false}, {"IN2", 2, true}, {"OUT", 4, true}},
         {}},
        {"sff",
         HX_PRIM_SFF,
         0xFFFF,
         "",
         {{"IN", 0, false},
          {"CLK", 1, true},
          {"CE", BR_NO_NET, false},
          {"SET", 2, false},
          {"RST", BR_NO_NET, false},
          {"SSET", BR_NO_NET, false},
          {"SRST", 3, true},
          {"OUT", 5, false}},
         {{"INIT", 3, "0"}, {"W", 2, "1.5"}}},
        {"ram",
         HX_PRIM_RAM,
         2,
         "",
         {{"IN", 0, false},
          {"A", 1, true},
          {"ADR1", 2, false},
          {"CE", 3, false},
          {"OUT", 6, false}},
         {}},
        {"ff",
         HX_PRIM_FF,
         0xFFFF,
         "",
         {{"IN", 0, true},
          {"CLK", 1, false},
          {"CE", 2, false},
          {"SET", BR_NO_NET, false},
          {"RST", BR_NO_NET, false},
          {"OUT", 7, true}},
         {}},
        {"one", HX_PRIM_ONE, 0xFFFF, "", {{"OUT", 10, false}}, {}},
    };
    BR_NETLIST netlist{{m}};
    BR_LOSSES losses;
    std::string written;
    const BR_NETLIST back = round_trip(netlist, losses, &written);
    std::string kinds;
    for (const auto& [kind, count] : losses.kinds)
        kinds += kind + "=" + std::to_string(count) + ";";
    // One gate chain, the float property W and the pin name A are the three losses counted.
    EXPECT_EQ(kinds,
              "gates of more than two inputs (written as chains of two-input gates)=1;"
              "float properties=1;primitive pin names=1;");
    ASSERT_EQ(back.modules.size(), 1u);
    // ~(~a & b & ~c) is written as a | ~b | c in a two-gate OR chain; A comes back as ADR0; ff's
    // inversions become the buffers a$not and ff$not; the invented nets are numbered from 11,
    // after the eleven named nets.
    EXPECT_EQ(describe(back.modules[0]),
              "OR2 and3$1: IN0=a IN1=~b OUT=$net11\n"
              "OR2 and3: IN0=$net11 IN1=c OUT=y0\n"
              "SFF sff: IN=a CLK=~b CE=- SET=c RST=- SSET=- SRST=~d OUT=y1\n"
              "RAM2 ram: IN=a ADR0=~b ADR1=c CE=d OUT=y2\n"
              "BUF a$not: IN=~a OUT=$net12\n"
              "FF ff: IN=$net12 CLK=b CE=c SET=- RST=- OUT=$net13\n"
              "BUF ff$not: IN=~$net13 OUT=y3\n"
              "ONE $one: OUT=y6\n");
    // cells[2] is sff; INIT survives and the float W is dropped.
    EXPECT_EQ(back.modules[0].cells[2].attrs.size(), 1u);  // the float one lost

    // yosys reads the output as a sound netlist.
    if (std::system("yosys -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "yosys is not installed";
    // hierarchy -check and check -assert make yosys exit non-zero on an unsound netlist.
    const std::string command = "yosys -q -p 'read_json " + dir_.file("out.json") +
                                "; hierarchy -check; check -assert' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << written;
}

TEST_F(BridgeJsonTest, BadInputGetsOneClearMessage) {
    const std::string and_cell = cell_json("$_AND_", R"("A": [2], "B": [3], "Y": [7])");
    struct Case {
        std::string text, message;
    };
    // Positions are given as line and column in t.json, and a message without a position concerns
    // the whole netlist.
    const Case cases[] = {
        {"", "t.json:1:1: unexpected end of the text, expected an object"},
        {"{\"modules\": {}} x", "t.json:1:17: unexpected 'x' after the end of the JSON value"},
        {"{\"modules\": {},\n \"x\": [}}", "t.json:2:8: unexpected '}', expected a value"},
        {"{\"a\": \"\\q\"}", "t.json:1:8: invalid escape in a string"},
        {"{\"a\": \"x", "t.json:1:7: unterminated string"},
        {"{\"a\": 1 2}", "t.json:1:9: unexpected '2', expected ',' or '}'"},
        {"{\"creator\": \"t\"}", "t.json:1:1: no \"modules\" in the netlist"},
        {"{\"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}",
         "t.json:1:1007: values nested deeper than 1000 levels"},
        {module_json(cell_json("$_FOO_", "")),
         "t.json:6:13: cell 'g' has the unknown type '$_FOO_'"},
        {module_json(cell_json("$_AND_", R"("A": [2], "Y": [7])")),
         "t.json:6:13: cell 'g' of type '$_AND_' has no connection 'B'"},
        {module_json(cell_json("$_AND_", R"("A": [2, 3], "B": [3], "Y": [7])")),
         "t.json:6:53: connection 'A' of cell 'g' of type '$_AND_' has 2 bits, expected 1"},
        {module_json(cell_json("$_AND_", R"("A": [2], "B": [3], "Y": ["1"])")),
         "t.json:6:73: output 'Y' of cell 'g' of type '$_AND_' drives the constant \"1\""},
        {module_json(cell_json("$_AND_", R"("A": [2], "B": [3], "Q": [7], "Y": [7])")),
         "t.json:6:73: cell 'g' of type '$_AND_' has no port 'Q'"},
        {module_json(cell_json("$_AND_", R"("A": [2], "B": [99999999999], "Y": [7])")),
         "t.json:6:69: number 99999999999 is not an integer from 0 to 2147483647"},
        {module_json(cell_json("m", "")),
         "t.json:6:13: cell 'g' of module 'm' instantiates 'm', "
         "which contains it"},
        {module_json(and_cell, R"("n": {"cells": {}}, )"),
         "t.json: no module is marked top and several are not instantiated ('n', 'm')"},
        {module_json(cell_json("n", R"("z": [2])"), R"("n": {"ports": {}}, )"),
         "t.json:6:48: module 'n' has no port 'z'"},
    };
    for (const Case& c : cases) {
        BR_NETLIST netlist;
        // Each bad input must make the read fail, and its first error must be exactly the expected
        // message.
        EXPECT_FALSE(read(c.text, netlist)) << c.message;
        EXPECT_EQ(first_error(), c.message + "\n");
    }
}

TEST_F(BridgeJsonTest, TwentyErrorsEndTheRun) {
    std::string cells;
    for (int k = 0; k < 30; ++k)
        cells += (k > 0 ? ", \"" : "\"") + std::to_string(k) + R"(": {"type": "$_X_"})";
    BR_NETLIST netlist;
    EXPECT_FALSE(read(module_json(cells), netlist));
    // Twenty errors are reported, then a twenty-first about the limit, and the run ends with exit
    // code 2.
    EXPECT_EQ(capture_.texts(PORT_MSG_ERROR).size(), 21u);  // the last: the limit
    EXPECT_EQ(capture_.exits(), std::vector<int>{2});
}

// Through the library: a .json path is read and written as JSON.
TEST_F(BridgeJsonTest, TheLibraryTakesJsonByItsExtension) {
    const std::string in = dir_.file("in.json"), out = dir_.file("out.json");
    ScratchDir::write_file(in,
                           module_json(cell_json("$_XNOR_", R"("A": [2], "B": [3], "Y": [7])")));
    VRX vrx;
    ASSERT_EQ(vrx.vrx_read(in.c_str(), 1, 0, 0), VX_OK);
    ASSERT_EQ(vrx.netlist_write(out.c_str()), VX_OK);
    BR_NETLIST netlist;
    ASSERT_TRUE(read(ScratchDir::read_file(out), netlist)) << first_error();
    ASSERT_EQ(netlist.modules.size(), 1u);
    // The $_XNOR_ cell goes through the database and comes back as an XOR2 with its second input
    // inverted.
    EXPECT_EQ(describe(netlist.modules[0]), "XOR2 g: IN0=a IN1=~b OUT=y\n");
}

// The real cores' netlists read into the database.
TEST_F(BridgeJsonTest, RealCoresReadIntoTheDatabase) {
    const char* env = std::getenv("VRX_NETLISTS");
    // VRX_NETLISTS, when set, replaces the default root for the core netlists.
    const std::string root = env != nullptr ? env : VRX_DEFAULT_NETLISTS;
    int found = 0;
    for (const char* core : {"serv", "picorv32", "biriscv"}) {
        const std::string gz = root + "/" + core + "/" + core + ".json.gz";
        // A core whose archive cannot be read is skipped; the whole test is skipped only when no
        // core is found.
        if (::access(gz.c_str(), R_OK) != 0) continue;
        ++found;
        const std::string path = dir_.file(std::string(core) + ".json");
        // gzip unpacks each archive into the scratch directory before it is read.
        ASSERT_EQ(std::system(("gzip -dc '" + gz + "' > '" + path + "'").c_str()), 0);
        BR_NETLIST netlist;
        ASSERT_TRUE(read(ScratchDir::read_file(path), netlist)) << core << ": " << first_error();
        HX_LIBRARY* library = hx_env.create_library(core, 0);
        BR_DIAGNOSTICS diag(path);
        // Each core that is found must also build into a database library.
        EXPECT_NE(br_build_designs(netlist, *library, diag), nullptr) << core;
        hx_env.delete_library(library);
    }
    if (found == 0) GTEST_SKIP() << "no core netlists under " << root;
}

}  // namespace
