// The database side of the module view: a design read from text goes to
// modules and back to a design equal to it.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "br_netlist.h"
#include "design_compare.h"
#include "hx_library.h"
#include "msg_capture.h"
#include "scratch_dir.h"
#include "text_design_test.h"
#include "vrx.h"

namespace {

// Two instances of one definition, a template block, a global signal, an
// inverted primitive pin, a renamed primitive pin and properties of the
// kinds the view carries.
constexpr const char* kText = R"(
DESIGN fa {
   BLOCK fa 3 { PIN a (TYPE=IN CONN=a) PIN b (TYPE=IN CONN=b) PIN s (TYPE=OUT CONN=s) }
   PRIM XOR 2 (NAME=x) { PIN IN (CONN=a) PIN IN (INV CONN=b) PIN OUT (CONN=s) }
   PRIM FF (NAME=r INIT=@1) { PIN IN (CONN=s) PIN CLK (CONN=a) PIN CE (CONN=b)
      PIN SET PIN RST (CONN=gsr) PIN OUT (CONN=q) }
   SIGNAL gsr (GLOBAL)
}
DESIGN top (AUTHOR=me) {
   BLOCK top 4 { PIN x (TYPE=IN CONN=x) PIN y (TYPE=IN CONN=y) PIN z (TYPE=OUT CONN=z)
      PIN w (TYPE=OUT CONN=w) }
   BLOCK fa (NAME=u0 USER CRITICAL) { PIN a (CONN=x) PIN b (CONN=y) PIN s (CONN=m) }
   BLOCK fa (NAME=u1) { PIN a (CONN=m) PIN b (CONN=y) PIN s (CONN=z) }
   BLOCK box 2 (NAME=bb LOAD=0.25 COUNT=3) { PIN i (TYPE=IN CONN=m) PIN o (TYPE=OUT CONN=w) }
   PRIM ROM 2 (NAME=rom) { PIN ADR (NAME=A0 CONN=x) PIN ADR (CONN=y) PIN OUT (CONN=k) }
   PRIM BUF { PIN IN (CONN=k) PIN OUT (CONN=gsr) }
   SIGNAL m (SIG_ALIAS=mid KEEP)
   SIGNAL gsr (GLOBAL)
}
)";

// The fixture adds nothing of its own: read_text, rebuilt_difference and the capture_ used below
// come from TextDesignTest.
class BridgeDatabaseTest : public TextDesignTest {
  protected:
};

TEST_F(BridgeDatabaseTest, DesignToModulesAndBackIsTheSameDesign) {
    HX_DESIGN* design = read_text(kText);
    ASSERT_NE(design, nullptr);
    BR_LOSSES losses;
    // br_netlist_of records in losses, by kind, each part of the design the module view cannot
    // hold; for kText every part has a place, so no kind may be recorded.
    const BR_NETLIST netlist = br_netlist_of(*design, losses);
    EXPECT_TRUE(losses.kinds.empty());

    // The two instances share their library design's module; the template
    // is a module without cells; the top comes last.
    ASSERT_EQ(netlist.modules.size(), 3u);
    // The template block becomes a module without cells, and it is named bb after its instance's
    // NAME rather than box; it sits between the library design fa and the top.
    EXPECT_EQ(netlist.modules[1].name, "bb");
    EXPECT_TRUE(netlist.modules[1].cells.empty());
    const BR_MODULE& fa = netlist.modules[0];
    EXPECT_EQ(fa.name, "fa");
    // The global signal gsr of fa is turned into a fourth port of direction in, after the three
    // block pins.
    ASSERT_EQ(fa.ports.size(), 4u);  // a, b, s and the global gsr
    EXPECT_EQ(fa.ports[3].name, "gsr");
    EXPECT_EQ(fa.ports[3].dir, HX_PIN_IN);
    const BR_MODULE& top = netlist.modules[2];
    EXPECT_EQ(top.name, "top");
    // Cells follow the order of kText: u0 and u1 first, both pointing at the single module fa,
    // then bb, then the ROM.
    EXPECT_EQ(top.cells[0].module, "fa");
    EXPECT_EQ(top.cells[1].module, "fa");
    // The first ADR pin of the ROM was renamed A0 by its NAME property, and that name, not ADR, is
    // what its connection carries.
    EXPECT_EQ(top.cells[3].conns[0].pin, "A0");

    // rebuilt_difference builds designs back from the netlist and returns an empty string when
    // they equal the original; the callback gets the rebuilt design and its library.
    EXPECT_EQ(rebuilt_difference(*design, netlist,
                                 [](HX_DESIGN& rebuilt, HX_LIBRARY& library) {
                                     // The library design fa is built into the library as a design
                                     // of its own, not folded into top.
                                     EXPECT_NE(library.find_design("fa"), nullptr);
                                     BR_LOSSES again_losses;
                                     // Converting the rebuilt design again gives three modules
                                     // with fa still first, so the module order survives a full
                                     // round trip.
                                     const BR_NETLIST again = br_netlist_of(rebuilt, again_losses);
                                     ASSERT_EQ(again.modules.size(), 3u);
                                     EXPECT_EQ(again.modules[0].name, "fa");
                                 }),
              "");
}

TEST_F(BridgeDatabaseTest, WhatTheViewCannotCarryIsCounted) {
    HX_DESIGN* design = read_text(R"(
DESIGN d {
   BLOCK d 1 { PIN a (TYPE=IN CONN=a) }
   PRIM FF (NAME=r) { PIN IN (CONN=a SETUP=:1ns SETUPREF=CLK,R) PIN CLK (CONN=a) PIN OUT (CONN=q) }
   PHYSBLOCK d 1 { PIN P1 (TYPE=IN CONN=p) }
   PHYSBLOCK slice 1 (NAME=S0) { PIN I (TYPE=IN CONN=p) }
   MAPSIGNAL d/S0 I { MAPCONN d/r CLK }
}
)");
    ASSERT_NE(design, nullptr);
    BR_LOSSES losses;
    // Only the losses matter here, so the netlist returned is dropped.
    br_netlist_of(*design, losses);
    std::string kinds;
    // The expected text follows the order in which losses.kinds yields its kinds, which is not
    // alphabetical.
    for (const auto& [kind, count] : losses.kinds)
        kinds += kind + "=" + std::to_string(count) + ";";
    // Two PHYSBLOCKs, one MAPSIGNAL, and the SETUP and SETUPREF properties on the FF's IN pin,
    // which count as two pin properties.
    EXPECT_EQ(kinds, "physical blocks=2;map signals=1;pin properties=2;");
}

TEST_F(BridgeDatabaseTest, BadModulesAreReportedAndBuildNothing) {
    struct Case {
        const char* what;
        BR_NETLIST netlist;
        const char* message;
    };
    // A module with a single input port a on net index 0 and a single net a, used as the instance
    // target and, doubled, as the duplicate.
    BR_MODULE leaf{"leaf", {{"a", HX_PIN_IN, 0}}, {{"a", false, {}}}, {}, {}};
    // An AND of width 2 has three pins, two inputs and the output, but is given only one
    // connection.
    BR_CELL bad_prim{"g", HX_PRIM_AND, 2, "", {{"IN0", 0, false}}, {}};
    // A prim of -1 marks an instance of the named module, and a width of 0xFFFF marks a cell
    // without a width; the module nope does not exist.
    BR_CELL unknown{"u", -1, 0xFFFF, "nope", {}, {}};
    BR_CELL bad_port{"u", -1, 0xFFFF, "leaf", {{"zz", 0, false}}, {}};
    // Net 7 is out of range for a module with one net; both pins are unnamed, so the message calls
    // the second one by the BUF's default name OUT.
    BR_CELL bad_net{"g", HX_PRIM_BUF, 0xFFFF, "", {{"", 0, false}, {"", 7, false}}, {}};
    // Each case pairs a netlist with the first error it must raise; the prefix test is the name
    // given to BR_DIAGNOSTICS.
    const Case cases[] = {
        {"empty", {}, "test: no module to read"},
        {"twice", {{leaf, leaf}}, "test: module leaf: defined twice"},
        {"pins",
         {{leaf, {"top", {}, {{"n", false, {}}}, {bad_prim}, {}}}},
         "test: module top, cell g: has 1 connections for 3 pins"},
        {"unknown", {{{"top", {}, {}, {unknown}, {}}}}, "test: module top, cell u: no module nope"},
        {"port",
         {{leaf, {"top", {}, {{"n", false, {}}}, {bad_port}, {}}}},
         "test: module top, cell u: module leaf has no port zz"},
        {"net",  // an unnamed pin goes by its default name
         {{{"top", {}, {{"n", false, {}}}, {bad_net}, {}}}},
         "test: module top, cell g: pin OUT names no net of its module"},
    };
    for (const Case& c : cases) {
        capture_.clear();
        // Each case gets a library of its own, named after the case and deleted at the end of the
        // iteration.
        HX_LIBRARY* library = hx_env.create_library(c.what, 0);
        BR_DIAGNOSTICS diag("test");
        // A null result means that no design was built for the netlist.
        EXPECT_EQ(br_build_designs(c.netlist, *library, diag), nullptr) << c.what;
        const auto errors = capture_.texts(PORT_MSG_ERROR);
        ASSERT_FALSE(errors.empty()) << c.what;
        // Captured messages end in a newline, so one is appended before comparing.
        EXPECT_EQ(errors[0], std::string(c.message) + "\n") << c.what;
        hx_env.delete_library(library);
    }
}

// A netlist given up builds the same designs as one kept, while the memory
// of the cells built is given back: enough cells for whole huge pages of
// them, with long names, inverted pins, properties and module instances.
TEST_F(BridgeDatabaseTest, ANetlistGivenUpBuildsTheSameDesigns) {
    // The lambda builds an equal netlist on each call, so one copy can be kept as a named value
    // while the other is handed over as a temporary.
    const auto netlist = [] {
        constexpr uint32_t kCells = 20000;  // 2.5 MB of cells
        BR_MODULE leaf{"leaf",
                       {{"a", HX_PIN_IN, 0}, {"y", HX_PIN_OUT, 1}},
                       {{"a", false, {}}, {"y", false, {}}},
                       {},
                       {}};
        // The leaf buffer inverts its input; its pins are unnamed and take the default names.
        leaf.cells.push_back(BR_CELL{"b", HX_PRIM_BUF, 0xFFFF, "", {{"", 0, true}, {"", 1}}, {}});
        BR_MODULE top{"top", {{"x", HX_PIN_IN, 0}}, {}, {}, {}};
        // There are kCells + 1 nets because cell i drives from net i to net i + 1, making one long
        // chain.
        for (uint32_t i = 0; i <= kCells; ++i)
            top.nets.push_back(BR_NET{"net_of_a_long_name_" + std::to_string(i), false, {}});
        for (uint32_t i = 0; i < kCells; ++i) {
            const std::string name = "cell_of_a_long_name_" + std::to_string(i);
            // Every thousandth cell (i = 999, 1999, …) is an instance of leaf, which gives 20
            // instances placed among the buffers.
            if (i % 1000 == 999) {
                top.cells.push_back(
                    BR_CELL{name, -1, 0xFFFF, "leaf", {{"a", i}, {"y", i + 1}}, {}});
                continue;
            }
            top.cells.push_back(
                BR_CELL{name, HX_PRIM_BUF, 0xFFFF, "", {{"", i, i % 3 == 0}, {"", i + 1}}, {}});
            if (i % 7 == 0) top.cells.back().attrs.push_back(BR_ATTR{"P", HX_PROP_STRING, name});
        }
        BR_NETLIST made;
        made.modules.push_back(std::move(leaf));
        made.modules.push_back(std::move(top));
        return made;
    };
    HX_LIBRARY* kept = hx_env.create_library("lib", 0);
    HX_LIBRARY* given = hx_env.create_library("lib", 0);
    BR_DIAGNOSTICS diag("test");
    const BR_NETLIST source = netlist();
    ASSERT_NE(br_build_designs(source, *kept, diag), nullptr);
    // This call takes a temporary netlist, the given-up case; its library must still compare equal
    // to the one built from source.
    ASSERT_NE(br_build_designs(netlist(), *given, diag), nullptr);
    // compare_libraries returns an empty string when the two libraries hold the same designs.
    EXPECT_EQ(vrx_test::compare_libraries(*kept, *given), "");
    hx_env.delete_library(kept);
    hx_env.delete_library(given);
}

// Names, connections and properties are kept in place up to a size and on
// the heap beyond it: both sides of each limit, and copies and moves of each.
TEST(BridgeModuleView, CompactStorageKeepsWhatItIsGiven) {
    // 15 and 16 characters fall on either side of the in-place limit for names.
    const std::string fifteen(15, 'a');
    const std::string sixteen(16, 'b');
    // 70000 is above 65535, the most two bytes can hold.
    const std::string long_one(70000, 'c');  // a length of three bytes
    // The empty string is included, so a name of length zero also goes through copy, move and
    // self-assignment.
    for (const std::string& text : {std::string(), fifteen, sixteen, long_one}) {
        BR_NAME name(text);
        EXPECT_EQ(name.size(), text.size());
        // Even a name kept in place must hand back zero-terminated text through c_str.
        EXPECT_EQ(std::string(name.c_str()), text);  // ends in its zero
        BR_NAME copy = name;
        BR_NAME moved = std::move(name);
        // Moving a name leaves the source empty.
        EXPECT_TRUE(copy == text && moved == text && name.empty());
        // The view points into moved's own storage, so the assignment has to read the text before
        // it overwrites it; the result drops the first character.
        moved = std::string_view(moved).substr(text.empty() ? 0 : 1);  // a view into itself
        EXPECT_EQ(moved, text.empty() ? text : text.substr(1));
    }
    // The raw memory is filled with 'x' so that the default constructor is shown to write its own
    // terminator rather than relying on zeroed memory.
    alignas(BR_NAME) unsigned char room[sizeof(BR_NAME)];
    std::memset(room, 'x', sizeof room);
    BR_NAME* fresh = new (room) BR_NAME();
    EXPECT_STREQ(fresh->c_str(), "");
    // The destructor is called by hand because the object was made by placement new.
    fresh->~BR_NAME();
    // Three connections fit in place (see full below); four and nine go beyond that room.
    for (std::size_t count : {3u, 4u, 9u}) {
        BR_CONNS conns;
        for (uint32_t i = 0; i < count; ++i)
            conns.push_back(BR_CONN{i == 0 ? sixteen : "p" + std::to_string(i), i, i % 2 == 1});
        BR_CONNS copy = conns;
        BR_CONNS moved = std::move(conns);
        EXPECT_TRUE(conns.empty());
        for (const BR_CONNS* list : {&copy, &moved}) {
            ASSERT_EQ(list->size(), count);
            for (uint32_t i = 0; i < count; ++i)
                EXPECT_TRUE((*list)[i].net == i && (*list)[i].inverted == (i % 2 == 1) &&
                            (*list)[i].pin == (i == 0 ? sixteen : "p" + std::to_string(i)));
        }
        // Copy-assigning over a list that already holds items, then shrinking moved, checks that
        // copy owns its own storage.
        copy = moved;
        moved.resize(1);
        EXPECT_EQ(copy.size(), count);
        EXPECT_EQ(moved.back().pin, sixteen);
    }
    BR_CONNS full{{"p", 1, false}, {"q", 2, false}, {"r", 3, false}};
    // The pushed element lives in the storage that the push replaces, so it must be copied before
    // the old room is released.
    full.push_back(full[0]);  // from the room it outgrows
    EXPECT_TRUE(full.size() == 4 && full[3].pin == "p" && full[3].net == 1);
    BR_ATTRS attrs;
    // An empty attribute list still has begin equal to end.
    EXPECT_TRUE(attrs.empty() && attrs.begin() == attrs.end());
    attrs.push_back(BR_ATTR{"W", HX_PROP_INT, "2"});
    const BR_ATTRS copy = attrs;
    attrs.clear();
    // Clearing the original leaves the copy with its single attribute.
    EXPECT_TRUE(attrs.empty() && copy.size() == 1 && copy[0].value == "2");
}

}  // namespace
