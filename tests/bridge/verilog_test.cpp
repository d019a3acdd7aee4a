// Structural Verilog: the writer's output reads back to the same modules and
// the same design, the reader maps each construct onto the view, every
// message is exact, and yosys reads what is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "br_netlist.h"
#include "msg_capture.h"
#include "port_file.h"
#include "scratch_dir.h"
#include "text_design_test.h"
#include "vrx.h"

namespace {

// Every primitive kind, inverted pins of each sort, renamed and unconnected
// pins, hierarchy with an instance port feeding two outputs, names that need
// escaping and properties of the kinds Verilog carries.
constexpr const char* kText = R"(
DESIGN leaf {
   BLOCK leaf 3 { PIN a (TYPE=IN CONN=a) PIN "q.out" (TYPE=OUT CONN=q) PIN r (TYPE=OUT CONN=q) }
   PRIM SFF (NAME=s) { PIN IN (CONN=a) PIN CLK (INV CONN=a) PIN CE PIN SET PIN RST
      PIN SSET PIN SRST (INV CONN=a) PIN OUT (CONN=q) }
}
DESIGN top (AUTHOR=me COUNT=3) {
   BLOCK top 4 { PIN x (TYPE=IN CONN=x) PIN y (TYPE=IN CONN=y) PIN z (TYPE=OUT CONN=z)
      PIN t (TYPE=TRI CONN=t) }
   BLOCK leaf (NAME=u0 KEEP) { PIN a (CONN=x) PIN "q.out" (CONN="n[1]") PIN r (CONN=wire) }
   PRIM AND 3 (NAME=g1) { PIN IN (CONN=x) PIN IN (INV CONN=y) PIN IN (CONN="n[1]")
      PIN OUT (INV CONN=m) }
   PRIM OR 2 { PIN IN (CONN=x) PIN IN (CONN=y) PIN OUT (CONN=o) }
   PRIM XOR 2 (NAME=g3) { PIN IN (CONN=m) PIN IN (CONN=o) PIN OUT (CONN=z) }
   PRIM BUF (NAME=b) { PIN IN (INV CONN=m) PIN OUT (INV CONN=bb) }
   PRIM CKBUF (NAME=ck) { PIN IN (CONN=x) PIN OUT (CONN=clk) }
   PRIM AND 2 (NAME=open) { PIN IN (CONN=x) PIN IN PIN OUT (CONN=ao) }
   PRIM MUX (NAME=mx) { PIN INA (INV CONN=x) PIN INB (CONN=y) PIN SEL (CONN=m) PIN OUT (CONN=mo) }
   PRIM TRI (NAME=tr) { PIN IN (CONN=mo) PIN CTL (CONN=y) PIN OUT (CONN=t) }
   PRIM FF (NAME=f) { PIN IN (CONN=mo) PIN CLK (CONN=clk) PIN CE (INV CONN=y) PIN SET
      PIN RST (CONN=x) PIN OUT (INV CONN=fq) }
   PRIM LATCH (NAME=l) { PIN IN (CONN=fq) PIN CTL (CONN=y) PIN SET PIN RST PIN OUT (CONN=lq) }
   PRIM PAD (NAME=p) { PIN PAD (CONN=pad) }
   PRIM ONE (NAME=one) { PIN OUT (CONN=hi) }
   PRIM ZERO (NAME=lo) { PIN OUT (CONN=lo) }
   PRIM ZERO { PIN OUT (CONN=lo2) }
   PRIM PULLUP (NAME=pu) { PIN OUT (CONN=pad) }
   PRIM PULLDOWN (NAME=pd) { PIN OUT (CONN=pdn) }
   PRIM RAM 2 (NAME=ram) { PIN IN (CONN=x) PIN ADR (CONN=hi) PIN ADR (CONN=lo) PIN CE (CONN=y)
      PIN OUT (CONN=r1) }
   PRIM RAMS 2 (NAME=rams) { PIN IN (CONN=x) PIN ADR (CONN=x) PIN ADR (CONN=y) PIN CLK (CONN=clk)
      PIN CE PIN OUT (CONN=r2) }
   PRIM RAMD 2 (NAME=ramd) { PIN IN (CONN=x) PIN WADR (CONN=x) PIN WADR (CONN=y)
      PIN RADR (CONN=y) PIN RADR (CONN=x) PIN CLK (CONN=clk) PIN CE PIN OUT (CONN=r3) }
   PRIM ROM 3 (NAME=rom) { PIN ADR (CONN=r1) PIN ADR (CONN=r2) PIN ADR (CONN=r3) PIN OUT (CONN=ro) }
   SIGNAL m (NOTE="a note, (with) \\ back" WEIGHT=-7 MARK)
}
)";

// Adds Verilog round trips to TextDesignTest, whose scratch directory dir_ and message capture
// capture_ both helpers below use.
class BridgeVerilogTest : public TextDesignTest {
  protected:
    // Writes `netlist` as Verilog to `name` in the scratch directory and returns the file's text.
    // The writer adds to `losses`. A second call with the same name replaces the file, because it
    // is opened with O_TRUNC.
    std::string write(const BR_NETLIST& netlist, BR_LOSSES& losses, const char* name = "out.v") {
        const std::string path = dir_.file(name);
        // A write stream whose buffer is 1 << 12, that is 4096 bytes.
        Port::Stream out(Port::ACCESS_WRITE, 1 << 12);
        out.attach(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), path.c_str(), true);
        // EXPECT rather than ASSERT, so a failed write still closes the stream and returns
        // whatever reached the file.
        EXPECT_TRUE(br_write_verilog(netlist, out, losses));
        // The file is read only after the stream is closed, so the text returned holds everything
        // the writer gave the stream.
        EXPECT_TRUE(Port::File::close(&out));
        return ScratchDir::read_file(path);
    }

    // The reader's view of `text`, or the errors it reported.
    BR_NETLIST read(const std::string& text, std::string* errors = nullptr) {
        // Clears messages left by earlier reads in the same test, as in the loop over error cases,
        // so only this read's errors are gathered.
        capture_.clear();
        BR_NETLIST netlist;
        // "in.v" is the name each message starts with, as in "in.v:1:11: ...".
        BR_DIAGNOSTICS diag("in.v");
        const bool ok = br_read_verilog(text, netlist, diag);
        std::string reported;
        // Joins the error texts in the order given. Each expected text ends in a line end, so
        // several messages compare as consecutive lines.
        for (const std::string& e : capture_.texts(PORT_MSG_ERROR))
            reported += e;
        // With `errors`, a failing read is what the caller tests for, so `ok` is not checked.
        // Without it, a failed read fails the test and shows the errors.
        if (errors != nullptr) *errors = reported;
        if (errors == nullptr) {
            EXPECT_TRUE(ok) << reported;
        }
        // Returned even when the read failed.
        return netlist;
    }
};

// The Verilog written for kText reads back without errors, writes again to the same bytes, and
// rebuilds a design with no difference from the one read from text.
TEST_F(BridgeVerilogTest, DesignToVerilogAndBackIsTheSameDesign) {
    HX_DESIGN* design = read_text(kText);
    ASSERT_NE(design, nullptr);
    BR_LOSSES losses;
    const std::string text = write(br_netlist_of(*design, losses), losses);
    // Renders each lost kind as kind=count; so that a failure shows what was dropped. An empty
    // string means nothing of kText was lost.
    std::string kinds;
    for (const auto& [kind, count] : losses.kinds)
        kinds += kind + "=" + std::to_string(count) + ";";
    EXPECT_EQ(kinds, "");

    const BR_NETLIST netlist = read(text);
    BR_LOSSES again;
    // Written under another name, so out.v stays as the first write left it.
    EXPECT_EQ(write(netlist, again, "again.v"), text);  // the writer's output is a fixed point

    // Compares the design read from kText with what the read-back netlist rebuilds; an empty
    // string means they match.
    EXPECT_EQ(rebuilt_difference(*design, netlist), "");
}

TEST_F(BridgeVerilogTest, YosysReadsTheWrittenVerilog) {
    // Skips when yosys -V does not exit with status 0, which includes yosys not being found.
    if (std::system("yosys -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "yosys is not installed";
    HX_DESIGN* design = read_text(kText);
    ASSERT_NE(design, nullptr);
    BR_LOSSES losses;
    // Only the file matters here: the command below reads it under the default name out.v.
    write(br_netlist_of(*design, losses), losses);
    // hierarchy -check -top top fails when an instantiated module is undefined, and check -assert
    // turns any problem it finds into an error. All yosys output goes to yosys.log, which is shown
    // on failure.
    const std::string command = "yosys -q -p 'read_verilog " + dir_.file("out.v") +
                                "; hierarchy -check -top top; proc; check -assert' > " +
                                dir_.file("yosys.log") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ScratchDir::read_file(dir_.file("yosys.log"));
}

// The processor cores (yosys-style names full of escapes, sequential cells,
// hierarchy): the design goes to Verilog and back unchanged.
TEST_F(BridgeVerilogTest, RealCoresGoToVerilogAndBack) {
    // VRX_NETLISTS, when set and not empty, takes the place of the built-in VRX_DEFAULT_NETLISTS
    // folder.
    const char* from_env = std::getenv("VRX_NETLISTS");
    const std::string root =
        from_env != nullptr && *from_env != '\0' ? from_env : VRX_DEFAULT_NETLISTS;
    for (const char* core : {"serv/serv.vrx", "picorv32/picorv32.vrx"}) {
        SCOPED_TRACE(core);
        // In sanitized builds only serv runs.
        if (VRX_SANITIZED && std::string_view(core) != "serv/serv.vrx") continue;  // too slow
        // GTEST_SKIP leaves the whole test, so a missing serv also keeps picorv32 from being
        // tried.
        if (::access((root + "/" + core).c_str(), R_OK) != 0)
            GTEST_SKIP() << "no " << core << " in " << root;
        VRX vrx;
        // The arguments after the path read it as a design, with neither physical roots nor
        // nograft, in the same order BuilderTest::read passes them.
        ASSERT_EQ(vrx.vrx_read((root + "/" + core).c_str(), 1, 0, 0), VX_OK);
        BR_LOSSES losses;
        // One chain: design to netlist, netlist to Verilog text, text back to a netlist. read() is
        // called without `errors`, so text that does not read fails the test.
        const BR_NETLIST netlist = read(write(br_netlist_of(*vrx.get_design(), losses), losses));
        EXPECT_TRUE(losses.kinds.empty());
        EXPECT_EQ(rebuilt_difference(*vrx.get_design(), netlist), "");
    }
}

// How each construct of the subset lands in the view.
TEST_F(BridgeVerilogTest, ConstructsMapOntoPrimitivesAndNets) {
    // sub is defined before m, which instantiates it twice. (* top *) is m's only attribute.
    const BR_NETLIST netlist = read(R"(
module sub (a, y); input [1:0] a; output y; xnor (y, a[1], a[0]); endmodule
(* top *) module m (input [2:0] v, input w, output o, output [1:0] p);
  wire \esc.n , n2;
  nand g (o, v[0], ~w, 1'b0);
  not (\esc.n , w);
  assign p = {n2, 1'bx}, n2 = ~v[2];
  sub s (v[2:1], \esc.n );
  sub t (.y(), .a({w, 1'b1}));
  VRX_FF #(.OUT_INV(1)) r (.IN(w), .CLK(v[1]), .CE(1'b1), .SET(~1'b0), .RST(w), .OUT(n2));
  wire x3; assign x3 = w ^ ~v[0];
endmodule)");
    // Modules keep the order they are defined in, so index 1 is m.
    ASSERT_EQ(netlist.modules.size(), 2u);
    const BR_MODULE& m = netlist.modules[1];
    EXPECT_EQ(m.name, "m");
    ASSERT_EQ(m.attrs.size(), 1u);
    // Seven ports: the three bits of v, then w, o and the two bits of p. Each vector is split into
    // single bits.
    ASSERT_EQ(m.ports.size(), 7u);
    EXPECT_EQ(m.ports[0].name, "v[0]");            // lowest bit first
    EXPECT_EQ(m.nets[m.ports[6].net].name, "n2");  // p[1] joined to n2
    struct Expect {
        std::size_t cell;
        int32_t prim;
        uint16_t width;
        std::string module;
        std::string pins;  // pin:net-name with '~' for inverted, '-' unconnected
    };
    // Renders a cell's connections in order as pin:net, with ~ for an inverted pin and - for no
    // net, each followed by a space.
    const auto pins_of = [&](const BR_CELL& cell) {
        std::string text;
        for (const BR_CONN& c : cell.conns)
            text += c.pin + ":" + (c.inverted ? "~" : "") +
                    (c.net == BR_NO_NET ? "-" : m.nets[c.net].name) + " ";
        return text;
    };
    // The 1'b0 in the nand makes ZERO cell 0 ahead of the gate. nand becomes a three-input AND
    // with an inverted output, and ~w becomes an inverted input. not becomes BUF with an inverted
    // output; assign n2 = ~v[2] becomes BUF with an inverted input. .y() leaves y out of cell 6.
    // VRX_FF's CE on 1'b1 becomes unconnected, and SET on ~1'b0 becomes an inverted unconnected
    // pin. 1'bx makes no cell.
    const Expect expects[] = {
        {0, HX_PRIM_ZERO, 0xFFFF, "", "OUT:$zero "},
        {1, HX_PRIM_AND, 3, "", "IN0:v[0] IN1:~w IN2:$zero OUT:~o "},
        {2, HX_PRIM_BUF, 0xFFFF, "", "IN:w OUT:~esc.n "},
        {3, HX_PRIM_BUF, 0xFFFF, "", "IN:~v[2] OUT:n2 "},
        {4, -1, 0xFFFF, "sub", "a[1]:v[2] a[0]:v[1] y:esc.n "},
        {5, HX_PRIM_ONE, 0xFFFF, "", "OUT:$one "},
        {6, -1, 0xFFFF, "sub", "a[1]:w a[0]:$one "},
        {7, HX_PRIM_FF, 0xFFFF, "", "IN:w CLK:v[1] CE:- SET:~- RST:w OUT:~n2 "},
        {8, HX_PRIM_XOR, 2, "", "IN0:w IN1:~v[0] OUT:x3 "},
    };
    // An equal count, so no cell beyond these nine was made.
    ASSERT_EQ(m.cells.size(), std::size(expects));
    for (const Expect& e : expects) {
        const BR_CELL& cell = m.cells[e.cell];
        EXPECT_EQ(cell.prim, e.prim) << e.cell;
        EXPECT_EQ(cell.width, e.width) << e.cell;
        EXPECT_EQ(cell.module, e.module) << e.cell;
        EXPECT_EQ(pins_of(cell), e.pins) << e.cell;
    }
}

// Each input gives exactly the listed errors, each with file, line and column.
TEST_F(BridgeVerilogTest, EveryErrorNamesItsPlace) {
    struct Case {
        const char* text;
        const char* errors;
    };
    // Columns count from 1: in the first case "module m; " is ten characters, so 'always' is at
    // column 11. Some inputs give several errors, in the order listed and one per line.
    const Case cases[] = {
        {"module m; always @* x = 1; endmodule",
         "in.v:1:11: 'always' is outside the structural Verilog read here\n"},
        {"module m (a); input a; reg r; endmodule",
         "in.v:1:24: 'reg' is outside the structural Verilog read here\n"},
        {"module m;\n  foo u (.a(x));\nendmodule", "in.v:2:7: unknown module 'foo'\n"},
        {"module m; and (a, b) endmodule",
         "in.v:1:22: expected ',' or ';' but found 'endmodule'\n"},
        {"module m (a, b); input a; endmodule",
         "in.v:1:14: port 'b' is not declared as input, output or inout\n"},
        {"module m; wire [3:0] w; buf (x, w[4]); endmodule",
         "in.v:1:33: bit select outside the range of 'w'\n"},
        {"module m; wire [1:0] w; assign w = 3'b101; endmodule",
         "in.v:1:34: assign of 3 bits to 2\n"},
        {"module m; wire a, b; assign a = b & b | b; endmodule",
         "in.v:1:39: operators of more than one kind in an assign\n"},
        {"module m; wire a; wire a; endmodule", "in.v:1:24: 'a' is declared twice\n"},
        {"module m; endmodule\nmodule m; endmodule", "in.v:2:8: module 'm' is defined twice\n"},
        {"module m; VRX_FF f (.Q(x)); endmodule", "in.v:1:18: cell 'VRX_FF' has no pin 'Q'\n"},
        {"module m; wire [1:0] w; wire \\w[0] ; endmodule",
         "in.v:1:30: '\\w[0]' and a bit of a vector have the same name\n"},
        {"module m; s u (); endmodule\nmodule s; m v (); endmodule",
         "in.v:1:1: module 'm' contains itself through its instances\n"
         "in.v:2:1: module 's' contains itself through its instances\n"},
        {"`define X 1\nmodule m; /* open",
         "in.v:1:1: compiler directive '`define' is not read\n"
         "in.v:2:11: comment without its closing */\n"
         "in.v:2:18: end of file inside module 'm'\n"},
        {"module m; wire [99999999:0] w; endmodule",
         "in.v:1:29: 'w' declares more bits than a file of this size can use\n"},
        {"module m; s u (.a(~x)); endmodule\nmodule s (a); input a; endmodule",
         "in.v:1:11: '~' is read on the pins of gates and cells only, not on those of module "
         "'s'\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        // Passes `errors`, so a failed read is what is expected, not a test failure.
        read(c.text, &errors);
        EXPECT_EQ(errors, c.errors) << c.text;
    }
}

TEST_F(BridgeVerilogTest, TheErrorLimitEndsTheRead) {
    // Thirty lines with the same fault, more errors than are reported before the limit ends the
    // read.
    std::string text = "module m;\n";
    for (int i = 0; i < 30; ++i)
        text += "  and (a, b) x;\n";
    std::string errors;
    read(text + "endmodule\n", &errors);
    EXPECT_EQ(capture_.texts(PORT_MSG_ERROR).size(), 21u);  // 20 and the limit's own
    // Reaching the limit ends the read with exit status 2, which the capture records as a single
    // exit.
    EXPECT_EQ(capture_.exits(), std::vector<int>{2});
}

// A chain as deep as the input allows costs no stack: nested braces are
// counted, not followed.
TEST_F(BridgeVerilogTest, DeepConcatenationsAreFlat) {
    // 100000 opening braces around one constant, and as many closing braces.
    const std::string braces(100000, '{');
    const std::string closing(100000, '}');
    const BR_NETLIST netlist =
        read("module m (output y); assign y = " + braces + "1'b1" + closing + "; endmodule");
    ASSERT_EQ(netlist.modules.size(), 1u);
    // The innermost 1'b1 becomes the module's first cell, a ONE.
    EXPECT_EQ(netlist.modules[0].cells[0].prim, HX_PRIM_ONE);
}

}  // namespace
