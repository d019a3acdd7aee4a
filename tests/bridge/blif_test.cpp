// BLIF through the module view: covers become the gates they are, bad text
// gets line-numbered messages, and a design written as BLIF reads back the
// same, also through the converter's calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "br_netlist.h"
#include "design_compare.h"
#include "hx_library.h"
#include "msg_capture.h"
#include "port_file.h"
#include "scratch_dir.h"
#include "vrx.h"

namespace {

// The cells of a one-model BLIF text: "TYPE/width:inverted pins" each.
std::string cells_of(const std::string& text) {
    // Parses the text as BLIF and returns "error" if that fails. Otherwise it writes, for each
    // cell of the last module, the primitive number, the width as stored and one 0 or 1 per
    // connection for its inversion. For example, the BUF case gives "0/65535:10 ", meaning input a
    // inverted and output y plain.
    BR_NETLIST netlist;
    BR_DIAGNOSTICS diag("t.blif");
    if (!br_read_blif(text, netlist, diag)) return "error";
    std::string out;
    // For the one-model texts used here, the last module is model m.
    for (const BR_CELL& cell : netlist.modules.back().cells) {
        out += std::to_string(cell.prim) + "/" + std::to_string(cell.width) + ":";
        for (const BR_CONN& conn : cell.conns)
            out += conn.inverted ? "1" : "0";
        out += " ";
    }
    return out;
}

TEST(BlifReadTest, CoversBecomeTheirGates) {
    // A single capture spans every case in the loop below.
    MsgCapture capture;
    struct Case {
        const char* cover;
        const char* cells;
    };
    // Declares inputs a, b and c and output y, so every cover below may use them. Each case
    // appends its cover and then ".end".
    const std::string head = ".model m\n.inputs a b c\n.outputs y\n";
    const Case cases[] = {
        {".names a y\n0 1\n", "0/65535:10 "},                           // BUF, inverted input
        {".names a b y\n10 1\n", "2/2:010 "},                           // AND
        {".names a b c y\n111 0\n", "2/3:0001 "},                       // NAND: off-set
        {".names a b y\n1- 1\n-0 1\n", "3/2:010 "},                     // OR
        {".names a b c y\n100 1\n010 1\n001 1\n111 1\n", "4/3:0000 "},  // XOR
        {".names a b y\n00 1\n11 1\n", "4/2:001 "},                     // XNOR
        {".names a b c y\n0-0 1\n-11 1\n", "17/65535:1000 "},           // MUX
        {".names y\n1\n", "9/65535:0 "},                                // ONE
        {".names a y\n", "10/65535:0 "},                                // ZERO
        {".names a b c y\n11- 1\n--0 1\n", "2/2:000 3/2:010 "},         // sum of products
        {".latch a y fe b 1\n", "6/65535:010000 "},                     // FF, falling clock
        {".subckt $TRI!CTL IN=a CTL=b OUT=y\n", "5/65535:010 "},        // other primitive
    };
    // On a mismatch, the failing cover is printed next to the expectation. Trace of the AND case:
    // ".names a b y" with cube "10" is a AND NOT b, so the result is prim 2, width 2, with only
    // pin b inverted ("010").
    for (const Case& c : cases)
        EXPECT_EQ(cells_of(head + c.cover + ".end\n"), c.cells) << c.cover;
}

// A chain long enough to grow the net index many times: each gate's input
// is the net its predecessor drives, and every name is one net.
TEST(BlifReadTest, EveryNameOfALongChainIsOneNet) {
    // There are 150000 gates over nets n0 to n150000, so the module must hold kGates + 1 nets and
    // kGates cells.
    constexpr int kGates = 150000;
    std::string text = ".model m\n.inputs n0\n.outputs n" + std::to_string(kGates) + "\n";
    for (int i = 0; i < kGates; ++i)
        text += ".names n" + std::to_string(i) + " n" + std::to_string(i + 1) + "\n1 1\n";
    BR_NETLIST netlist;
    BR_DIAGNOSTICS diag("t.blif");
    ASSERT_TRUE(br_read_blif(text, netlist, diag));
    const BR_MODULE& m = netlist.modules.back();
    ASSERT_EQ(m.nets.size(), size_t{kGates} + 1);
    ASSERT_EQ(m.cells.size(), size_t{kGates});
    // Port 0 is input n0. It must resolve to the same net index as the first gate's input.
    EXPECT_EQ(m.ports[0].net, m.cells[0].conns[0].net);
    for (int i = 0; i < kGates; ++i) {
        const BR_CONNS& conns = m.cells[i].conns;
        ASSERT_EQ(m.nets[conns[0].net].name, "n" + std::to_string(i));
        ASSERT_EQ(m.nets[conns[1].net].name, "n" + std::to_string(i + 1));
        if (i > 0) {
            // Each input must carry the very index its predecessor's output got. This shows that a
            // name seen again is found, not added anew, however often the index has grown.
            ASSERT_EQ(conns[0].net, m.cells[i - 1].conns[1].net);
        }
    }
}

// Each case must fail to parse, and its first error must match exactly, including the file name,
// line, column and a trailing newline.
TEST(BlifReadTest, BadTextIsReportedWithLineAndColumn) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {".inputs a\n", "t.blif:1:1: .inputs outside a .model"},
        {".model m\n.names a y\n12 1\n",
         "t.blif:3:1: the input plane must have 1 characters of 0, 1 and -"},
        {".model m\n.names a y\n1 1\n0 0\n", "t.blif:4:3: a cover mixes on-set and off-set lines"},
        {".model m\n.gate and2 A=a B=b O=y\n", "t.blif:2:1: the directive .gate is not read"},
        {".model m\n.latch a y as c\n", "t.blif:2:12: the latch type as is not read"},
        {".model m\n.subckt n x=a\n.end\n", "t.blif:2:9: model n is not defined"},
        {".model m\n.subckt n \\\n  z=a\n.end\n.model n\n.inputs x\n.end\n",
         "t.blif:3:3: model n has no port z"},
        {".model m\n.end\n.model n\n.subckt m\n.end\n",
         "t.blif:1:8: model m, the first and so the top, is instantiated by another"},
        {".model m\n.subckt m\n.end\n", "t.blif:1:8: model m instantiates itself"},
        {".model m\n.inputs a a\n", "t.blif:2:11: port a is declared twice"},
        {"# nothing\n", "t.blif:1: no .model in the file"},
        {nullptr, "t.blif:2:1: a gate of 70000 inputs is more than a primitive takes"},
    };
    std::string wide = ".model m\n.names";  // more inputs than a pin index holds
    for (int i = 0; i < 70000; ++i)
        wide += " a";
    wide += " y\n" + std::string(70000, '1') + " 1\n";
    for (const Case& c : cases) {
        // The capture is made per case, so errors[0] is that case's first error and not one left
        // from an earlier case.
        MsgCapture capture;
        BR_NETLIST netlist;
        BR_DIAGNOSTICS diag("t.blif");
        EXPECT_FALSE(br_read_blif(c.text ? c.text : wide, netlist, diag)) << c.message;
        const auto errors = capture.texts(PORT_MSG_ERROR);
        ASSERT_FALSE(errors.empty()) << c.message;
        EXPECT_EQ(errors[0], std::string(c.message) + "\n");
    }
}

// Hierarchy, flip-flops plain and not, a latch, inverted
// pins and gates of every cover the writer makes: what BLIF carries.
constexpr const char* kDesign = R"(
DESIGN cell {
   BLOCK cell 3 { PIN d (TYPE=IN CONN=d) PIN c (TYPE=IN CONN=c) PIN q (TYPE=OUT CONN=q) }
   PRIM FF (INIT=@1) { PIN IN (CONN=d) PIN CLK (INV CONN=c) PIN OUT (CONN=q) }
   PRIM FF { PIN IN (CONN=d) PIN CLK (CONN=c) PIN RST (INV CONN=d) PIN OUT (CONN=r) }
   PRIM LATCH { PIN IN (CONN=d) PIN CTL (CONN=c) PIN OUT (CONN=l) }
}
DESIGN top {
   BLOCK top 4 { PIN a (TYPE=IN CONN=a) PIN b (TYPE=IN CONN=b) PIN s (TYPE=IN CONN=s)
      PIN y (TYPE=OUT CONN=y) }
   BLOCK cell { PIN d (CONN=a) PIN c (CONN=b) PIN q (CONN=m) }
   BLOCK cell { PIN d (CONN=m) PIN c (CONN=b) PIN q (CONN=n) }
   PRIM AND 3 { PIN IN (CONN=a) PIN IN (INV CONN=b) PIN IN (CONN=m) PIN OUT (INV CONN=p) }
   PRIM OR 2 { PIN IN (INV CONN=p) PIN IN (CONN=n) PIN OUT (CONN=o) }
   PRIM XOR 2 { PIN IN (CONN=o) PIN IN (CONN=a) PIN OUT (CONN=x) }
   PRIM MUX { PIN INA (INV CONN=x) PIN INB (CONN=o) PIN SEL (CONN=s) PIN OUT (CONN=y) }
   PRIM BUF { PIN IN (INV CONN=s) PIN OUT (CONN=t) }
   PRIM ZERO { PIN OUT (CONN=z) }
   PRIM ROM 2 (INIT=@5) { PIN ADR (CONN=z) PIN ADR (CONN=t) PIN OUT (CONN=w) }
}
)";

TEST(BlifRoundTripTest, WrittenAndReadBackIsTheSameDesign) {
    MsgCapture capture;
    ScratchDir dir;
    const std::string vrx_path = dir.file("d.vrx");
    const std::string blif_path = dir.file("d.blif");
    ScratchDir::write_file(vrx_path, kDesign);
    VRX vrx;
    ASSERT_EQ(vrx.vrx_read(vrx_path.c_str(), 1, 0, 0), VX_OK);
    HX_DESIGN* original = vrx.get_design();
    ASSERT_EQ(vrx.netlist_write(blif_path.c_str()), VX_OK);
    // Collects every warning that reports something "not written". Exactly one property is
    // expected to be lost.
    std::string losses;  // the ROM's contents; the flip-flop's INIT goes into .latch
    for (const std::string& text : capture.texts(PORT_MSG_WARNING))
        if (text.find("not written") != std::string::npos) losses += text;
    EXPECT_EQ(losses, blif_path + ": 1 properties not written (BLIF cannot carry them)\n");
    // The ROM is the last block of top. Its INIT is removed from the original so that the
    // structural comparison does not count the property BLIF dropped.
    HX_BLOCK* rom = original->block_at(original->block_count() - 1);
    ASSERT_TRUE(rom->delete_prop("INIT", 0));

    VRX again;
    ASSERT_EQ(again.netlist_read(blif_path.c_str(), 1), VX_OK);
    vrx_test::CompareOptions structural;
    structural.structural = true;
    // compare_designs returns an empty string when the two designs agree under the structural
    // options.
    EXPECT_EQ(vrx_test::compare_designs(*original, *again.get_design(), structural), "");
    // The hierarchy survives the round trip: the re-read library still holds design cell.
    EXPECT_NE(again.get_library()->find_design("cell"), nullptr);

    // Through the tools' paths: an unknown extension is refused, and a
    // parse error builds nothing.
    EXPECT_EQ(again.netlist_write(dir.file("d.edif").c_str()), VX_FILE_ERROR);
    // Overwrites the BLIF file with a cover whose plane holds a 2. Reading it must then return
    // VX_PARSE_ERROR.
    ScratchDir::write_file(blif_path, ".model m\n.names a\n2\n");
    EXPECT_EQ(again.netlist_read(blif_path.c_str(), 1), VX_PARSE_ERROR);
    // Reading the .vrx file through netlist_read returns VX_FILE_ERROR, not a parse error.
    EXPECT_EQ(again.netlist_read(vrx_path.c_str(), 1), VX_FILE_ERROR);
}

// BLIF names no pins of gates and latches: a renamed one is a counted loss.
TEST(BlifWriteTest, RenamedGatePinsAreCounted) {
    MsgCapture capture;
    ScratchDir dir;
    const std::string vrx_path = dir.file("b.vrx"), blif_path = dir.file("b.blif");
    // The BUF's input pin is renamed to IN0. BLIF cannot carry that name, so the writer must count
    // exactly one lost pin name.
    ScratchDir::write_file(vrx_path, R"(DESIGN top {
   BLOCK top 2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) }
   PRIM BUF { PIN IN (NAME=IN0 INV CONN=a) PIN OUT (CONN=y) }
})");
    VRX vrx;
    ASSERT_EQ(vrx.vrx_read(vrx_path.c_str(), 1, 0, 0), VX_OK);
    ASSERT_EQ(vrx.netlist_write(blif_path.c_str()), VX_OK);
    std::string losses;
    for (const std::string& text : capture.texts(PORT_MSG_WARNING))
        if (text.find("not written") != std::string::npos) losses += text;
    EXPECT_EQ(losses, blif_path + ": 1 primitive pin names not written (BLIF cannot carry them)\n");
}

// Real netlists: a design read from BLIF and written as BLIF again reads
// back the same. The core is hierarchical, sequential and full of odd names.
TEST(BlifRoundTripTest, RealNetlistsReadBackTheSame) {
    namespace fs = std::filesystem;
    // VRX_NETLISTS, when set and non-empty, replaces the built-in netlist root.
    const char* from_env = std::getenv("VRX_NETLISTS");
    const fs::path root =
        from_env != nullptr && *from_env != '\0' ? from_env : VRX_DEFAULT_NETLISTS;
    // The test is skipped, not failed, when the EPFL directory is missing or python3 cannot run.
    // The probe command exits 0 only if python3 starts.
    if (!fs::is_directory(root / "epfl") || std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "no netlists at " << root << ", or no python3";
    MsgCapture capture;
    ScratchDir dir;
    std::vector<std::string> inputs{(root / "serv/serv.vrx").string()};
    // Each EPFL AIG is converted to BLIF in the scratch directory by the script under the root.
    // Any nonzero exit stops the test and prints the command.
    for (const char* circuit : {"ctrl", "router", "int2float", "cavlc"}) {
        inputs.push_back(dir.file(std::string(circuit) + ".blif"));
        const std::string command = "python3 '" + (root / "aig2vrx.py").string() + "' --blif '" +
                                    (root / "epfl" / circuit).string() + ".aig' -o '" +
                                    inputs.back() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    vrx_test::CompareOptions structural;
    structural.structural = true;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // The same two scratch paths are reused and overwritten for every input.
        const std::string first = dir.file("first.blif"), second = dir.file("second.blif");
        VRX source;
        // Only VX_PARSE_ERROR fails here; any other result of the read is accepted.
        ASSERT_NE(source.vrx_read(input.c_str(), 1, 0, 0), VX_PARSE_ERROR);
        ASSERT_EQ(source.netlist_write(first.c_str()), VX_OK);
        VRX once;
        ASSERT_NE(once.netlist_read(first.c_str(), 1), VX_PARSE_ERROR);
        ASSERT_EQ(once.netlist_write(second.c_str()), VX_OK);
        VRX twice;
        ASSERT_NE(twice.netlist_read(second.c_str(), 1), VX_PARSE_ERROR);
        // Compares the first and second read-backs rather than the source. Anything the first BLIF
        // write could not carry is then absent from both, and only a round trip of BLIF itself is
        // checked.
        EXPECT_EQ(vrx_test::compare_designs(*once.get_design(), *twice.get_design(), structural),
                  "");
    }
}

}  // namespace
