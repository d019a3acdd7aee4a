// The bundled examples, run as a user would: both netlists and the design
// that make_design builds read without any finding, keep what they show and
// are stable from the second text on; the property filter changes what
// hxb2vrx writes as its rules say; the embedding example converts both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_env.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

struct Case {
    std::string command;                   ///< run by /bin/sh in a scratch folder
    std::string err;                       ///< standard error, whole
    std::vector<const char*> shown;        ///< what standard output holds
    std::vector<const char*> absent = {};  ///< what it does not
};

// Text -> database -> text twice over; prints the first text and whether the second differs.
const std::string kTwice =
    " && $H -q $F t1.vrx && $V -q $O -o $F t1.vrx && $H -q $F t2.vrx && "
    "tail -n +2 t1.vrx >a && tail -n +2 t2.vrx >b && cmp -s a b && cat t1.vrx";

TEST(Examples, ReadCleanKeepWhatTheyShowFilterAndEmbed) {
    ScratchDir dir;
    ScopedEnv v("V", VRX2HXB_PATH), h("H", HXB2VRX_PATH), e("E", VRX_EXAMPLE_PATH),
        m("M", MAKE_DESIGN_PATH), x("X", VRX_EXAMPLES_DIR);
    const Case cases[] = {
        {"O=; F=t.hxb; $V -q -o $F $X/design.vrx" + kTwice,
         "",
         {"SIGNAL flag (MERGEDFROM=accum/full)", "SIGNAL clk_b (USER_ALIAS=clock MAXSKEW=100ps)",
          "PHYSSIGNAL gclk (PERIOD=10ns)", "BLOCK accum/add1 (NAME=add1 USER CRITICAL)",
          "CLK2OUT=1:3ns CLKREF=CLK,R)", "PRIM ROM 2 (NAME=gray INIT=@0x2310)",
          "MAPCONN accum/r1 OUT (MAPINV)", "MAPSIGNAL accum P1 (NAME=clk_pad)"}},
        {"O=-l; F=t.hxl; $V -q -l -o $F $X/design.vrx" + kTwice,
         "",
         {"(CASESENSE LOG_PM=qx10 PROJECT=vrx_tour)", "DESIGN full_adder fa {",
          "DESIGN full_adder (AUTHOR=examples DESCRIPTION=\"one-bit full adder\")"}},
        {"O=-l; F=t.hxl; $V -q -l -o $F $X/library.vrx" + kTwice,
         "",
         {"DESIGN mux4 \"mux 4:1\" {", "DESIGN io_cell \"BLOCK\" {",
          "SETUP=:40ps HOLD=10:20ps SETUPREF=CLK,R)",
          "PIN PAD (NAME=PAD TYPE=BI CONN=pad CAP=1.500000)", "SIGNAL t (RECOVERED_NAME=carry_t)"}},
        {"O=; F=t.hxb; $M $F && $H -q $F t0.vrx && $V -q -o $F t0.vrx" + kTwice,
         "DRC complete with 4 warnings",
         {"DESIGN "}},
        {"$V -q -l -o d.hxl $X/design.vrx && $H -q -f $X/props.filter d.hxl - && "
         "$V -q -l -o l.hxl $X/library.vrx && $H -q -f $X/props.filter l.hxl -",
         "",
         {" SITE=R1C1", "IO_STANDARD=LVCMOS33", "TSU=:1ns TSUREF=CLK,R", "DRIVE=8", "TH=10:20ps",
          "CLK2OUT=50:90ps"},
         {"PURPOSE=", " LOC=R1C1", "IOSTANDARD=", "SETUP=", "AREA=", "DESCRIPTION=", "HOLD="}},
        {"$E $X/design.vrx . && $V -q design.vrx && $H -q design.hxb again.vrx && "
         "$V -q -o d.hxb again.vrx && $H -q d.hxb - | tail -n +2 >a && "
         "$H -q design.hxb - | tail -n +2 | cmp - a && $E none.vrx .; echo $?; $E one; echo $?",
         "vrx_example: converting none.vrx failed",
         {"vrx_example: design accum: 9 blocks, 20 primitives, 97 pins", "\n1\n64\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const vrx_test::ToolRun r =
            vrx_test::run_shell(c.command, dir.path(), dir.path(), dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(c.err.empty() ? r.err.empty() : r.err.find(c.err) != std::string::npos)
            << r.err;
        for (const char* part : c.shown)
            EXPECT_NE(r.out.find(part), std::string::npos) << "missing: " << part;
        for (const char* part : c.absent)
            EXPECT_EQ(r.out.find(part), std::string::npos) << "present: " << part;
    }
}

}  // namespace
