/*
 * Checks Hxb_DRC finding by finding on a small design that the fixture builds clean: a rootless
 * design, pin names, unconnected pins, networks with no driver or too many, blocks that pass nets
 * through, black boxes, the per-check report limit and runs over a whole library. Each test adds
 * objects that spoil the design with the helpers, then calls run(), which clears the captured
 * messages first. It then compares the error and warning texts from the message port word for
 * word, together with the checker's counters. run() returns 0 with no finding, 1 when only
 * warnings were reported and 2 when any error was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "hxb_drc.h"
#include "msg_capture.h"
#include "ut_str.h"

namespace {

using Texts = std::vector<std::string>;

// A clean design to spoil: root "top" with input pin "a" and output pin "y",
// and a buffer "u1" from a to y.
class DrcTest : public testing::Test {
  protected:
    DrcTest() {
        // Members are assigned in dependency order: the design from library_, top from the design,
        // the signals under top, and then the connections, which need both.
        design_ = library_.create_design("d");
        top_ = design_->create_logblock(nullptr, 2, "top");
        name_pin(top_, 0, "a", HX_PIN_IN);
        name_pin(top_, 1, "y", HX_PIN_OUT);
        a_ = signal("a");
        y_ = signal("y");
        design_->create_conn(a_, top_, 0);
        design_->create_conn(y_, top_, 1);
        buffer("u1", a_, y_);
    }

    static void name_pin(HX_BLOCK* block, uint16_t index, const char* name, uint8_t dir) {
        block->get_pin(index)->set_name(name);
        block->get_pin(index)->set_dir(dir);
    }
    HX_SIGNAL* signal(const char* name, HX_BLOCK* block = nullptr) {
        return design_->create_signal(block ? block : top_, name);
    }
    // A primitive of `type` under `parent` with `in` on every pin but the
    // last and `out` on the last (either may be null).
    HX_LOGPRIM* prim(int32_t type, const char* name, HX_SIGNAL* in, HX_SIGNAL* out,
                     HX_BASELOGBLOCK* parent = nullptr) {
        // The pin count comes from the type, so every input of a wider primitive gets `in`. Each
        // requested connection must succeed, or the test fails here.
        HX_LOGPRIM* p = design_->create_logprim(parent ? parent : top_, type, 2, name);
        const uint16_t last = static_cast<HX_BLOCK*>(p)->get_pin_count() - 1;
        for (uint16_t i = 0; in && i < last; ++i) {
            EXPECT_NE(design_->create_conn(in, p, i), nullptr);
        }
        if (out) {
            EXPECT_NE(design_->create_conn(out, p, last), nullptr);
        }
        return p;
    }
    HX_LOGPRIM* buffer(const char* name, HX_SIGNAL* in, HX_SIGNAL* out,
                       HX_BASELOGBLOCK* parent = nullptr) {
        return prim(HX_PRIM_BUF, name, in, out, parent);
    }

    int run() {
        capture_.clear();
        return drc_.run(design_);
    }
    Texts errors() const { return capture_.texts(PORT_MSG_ERROR); }
    Texts warnings() const { return capture_.texts(PORT_MSG_WARNING); }

    MsgCapture capture_;
    HX_LIBRARY library_{"lib", 0};
    HX_DESIGN* design_;
    HX_LOGBLOCK* top_;
    HX_SIGNAL* a_;
    HX_SIGNAL* y_;
    Hxb_DRC drc_;
};

TEST_F(DrcTest, ACleanDesignAndOneWithoutRoot) {
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(capture_.messages().empty());

    capture_.clear();
    // e is made in library_ with no root block. run() checks only d, so this call alone reports e,
    // once and as a warning, which makes the result 1.
    EXPECT_EQ(drc_.run(library_.create_design("e")), 1);
    EXPECT_EQ(warnings(), Texts{"design 'e' has no root block"});
    EXPECT_EQ(capture_.messages()[0].module, "Hxb");
    EXPECT_EQ(drc_.getNumWarnings(), 1);
}

TEST_F(DrcTest, PinsWithoutNameOrWithTheSameName) {
    // Pins 1, 3 and 4 share the name p, reported once as an error. Pin 0 has no name, which is a
    // warning. All pins sit on a, so none is unconnected.
    HX_LOGBLOCK* box = design_->create_logblock(top_, 5, "box");
    const char* names[] = {nullptr, "p", "q", "p", "p"};
    for (uint16_t i = 0; i < 5; ++i) {
        if (names[i]) box->get_pin(i)->set_name(names[i]);
        design_->create_conn(a_, box, i);
    }
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(warnings(), Texts{"design 'd': pin 0 of block 'top/box' has no name"});
    EXPECT_EQ(errors(), Texts{"design 'd': block 'top/box' has more than one pin named 'p'"});
    EXPECT_EQ(drc_.getNumErrors(), 1);
    EXPECT_EQ(drc_.getNumWarnings(), 1);
}

TEST_F(DrcTest, UnconnectedPinsOfChildrenButNotOfTheRootOrUnused) {
    // OUT is flagged UNUSED, so only u2's IN is reported. box's single pin p sits on no signal and
    // is reported too.
    buffer("u2", nullptr, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    design_->create_logblock(top_, 1, "box")->get_pin(0)->set_name("p");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), (Texts{"design 'd': pin 'IN' of block 'top/u2' has no outer signal",
                               "design 'd': pin 'p' of block 'top/box' has no outer signal"}));

    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_WARNING);
    // As warnings, the two findings leave no error, so run returns 1. Ignored, they are neither
    // reported nor counted, and run returns 0.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(drc_.getNumErrors(), 0);
    EXPECT_EQ(drc_.getNumWarnings(), 2);

    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_IGNORE);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(capture_.messages().empty());
}

TEST_F(DrcTest, NetworksWithLoadsButNoDriver) {
    HX_SIGNAL* n = signal("n");
    // u2's input makes n a load. OUT is flagged UNUSED, so u2 adds no unconnected-pin finding.
    buffer("u2", n, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    signal("floating");  // no pins: no loads either
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/n' has loads but no driver"});

    // Without a name, the network is named by its tag, which is read back after the run.
    n->set_name(nullptr);
    run();
    EXPECT_EQ(errors(), Texts{UT_STR::Format("design 'd': unnamed network with tag %u has loads "
                                             "but no driver",
                                             n->get_network()->get_tag())});
}

TEST_F(DrcTest, DriversCountedOncePerNetUnlessWeak) {
    // Global signals and the root's inputs drive; a flip-flop's reset on a global is driven.
    HX_SIGNAL* gsr = design_->create_global_signal("GSR");
    // Pins are wired by role. OUT goes onto y beside u1. RST goes onto the global GSR, which
    // counts as driven. The rest go onto a, which the root's input drives. Only y is reported.
    HX_LOGPRIM* ff = design_->create_logprim(top_, HX_PRIM_FF, 0, "ff");
    for (uint16_t i = 0; i < static_cast<HX_BLOCK*>(ff)->get_pin_count(); ++i) {
        const uint8_t role = ff->get_pin(i)->get_role();
        design_->create_conn(role == HX_PPIN_OUT ? y_ : role == HX_PPIN_RST ? gsr : a_, ff, i);
    }
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/y' has 2 drivers, among them pin 'OUT' "
                              "of block 'top/u1' and pin 'OUT' of block 'top/ff'"});

    // Tri-state outputs and pulls share a net with each other and one driver.
    HX_SIGNAL* bus = signal("bus");
    // t1, t2, pu and u3 together drive bus with no finding. u4 then adds a third driver to y, yet
    // the message still names the first two.
    prim(HX_PRIM_TRI, "t1", a_, bus);
    prim(HX_PRIM_TRI, "t2", a_, bus);
    prim(HX_PRIM_PULLUP, "pu", nullptr, bus);
    buffer("u3", a_, bus);
    buffer("u4", bus, y_);
    run();
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/y' has 3 drivers, among them pin 'OUT' "
                              "of block 'top/u1' and pin 'OUT' of block 'top/ff'"});
}

TEST_F(DrcTest, BlocksWithContentsPassNetsThroughAndBlackBoxesEndThem) {
    // sub: its output pin driven inside by a buffer from its input pin.
    HX_LOGBLOCK* sub = design_->create_logblock(top_, 2, "sub");
    name_pin(sub, 0, "i", HX_PIN_IN);
    name_pin(sub, 1, "o", HX_PIN_OUT);
    HX_SIGNAL* si = signal("si", sub);
    HX_SIGNAL* so = signal("so", sub);
    design_->create_conn(si, sub, 0);
    design_->create_conn(so, sub, 1);
    // b inside sub drives o from i, so m, on sub's output, is driven from a through sub. That
    // satisfies u2's load on m, and there is no finding.
    buffer("b", si, so, sub);
    HX_SIGNAL* m = signal("m");
    design_->create_conn(a_, sub, 0);
    design_->create_conn(m, sub, 1);
    buffer("u2", m, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    EXPECT_EQ(run(), 0) << testing::PrintToString(errors());

    // A black box's output drives; its input loads.
    HX_LOGBLOCK* bb = design_->create_logblock(top_, 2, "bb");
    name_pin(bb, 0, "i", HX_PIN_IN);
    name_pin(bb, 1, "o", HX_PIN_OUT);
    HX_SIGNAL* k = signal("k");
    // bb has no contents, so its output drives k for u3. Its input, though, loads undriven, which
    // nothing drives.
    design_->create_conn(signal("undriven"), bb, 0);
    design_->create_conn(k, bb, 1);
    buffer("u3", k, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/undriven' has loads but no driver"});
}

TEST_F(DrcTest, ReportLimitHoldsFloodsBackPerCheckAndKeepsCountsExact) {
    for (const char* name : {"b1", "b2", "b3", "b4"})
        buffer(name, nullptr, nullptr)->get_pin(0)->create_prop("UNUSED", HX_PROP_FLAG);
    HX_SIGNAL* n = signal("n");
    buffer("b5", n, y_);  // y gets a second driver
    // With a limit of 2 per check, b3 and b4 go into the closing summary. The other checks stay
    // under the limit and show fully, and getNumErrors still counts all 6.
    drc_.setReportLimit(2, "ask for all");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), (Texts{"design 'd': pin 'OUT' of block 'top/b1' has no outer signal",
                               "design 'd': pin 'OUT' of block 'top/b2' has no outer signal",
                               "design 'd': network 'top/y' has 2 drivers, among them pin "
                               "'OUT' of block 'top/u1' and pin 'OUT' of block 'top/b5'",
                               "design 'd': network 'top/n' has loads but no driver",
                               "2 more findings 'pin without outer signal' not shown (the first "
                               "2 are above); ask for all"}));
    EXPECT_EQ(drc_.getNumErrors(), 6);
    EXPECT_EQ(drc_.getNumOmitted(Hxb_DRC::CHECK_UNCONNECTED_PIN), 2);
}

TEST_F(DrcTest, ALibraryRunCoversEveryDesignAndCountsAfresh) {
    // library_ now holds d, which is clean, along with bad and e.
    HX_DESIGN* bad = library_.create_design("bad");
    HX_PHYSBLOCK* root = bad->create_physblock(nullptr, 0, "chip");
    bad->create_physprim(root, HX_PRIM_ONE, 0, "vcc");
    library_.create_design("e");
    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_WARNING);
    // A check number that has no check behind it changes nothing.
    drc_.setCheck(static_cast<Hxb_DRC::Check>(5), Hxb_DRC::STATUS_ERROR);  // no such check

    capture_.clear();
    // The library run reports bad's unconnected vcc OUT and e's missing root, both as warnings, so
    // the result is 1; d adds nothing.
    EXPECT_EQ(drc_.run(&library_), 1);
    EXPECT_EQ(warnings(), (Texts{"design 'bad': pin 'OUT' of block 'chip/vcc' has no outer signal",
                                 "design 'e' has no root block"}));
    EXPECT_EQ(drc_.getNumWarnings(), 2);
    // The next run counts afresh: d alone, clean, with no warnings carried over.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(drc_.getNumWarnings(), 0);
}

}  // namespace
