// The database utilities: the design-rule check's findings, the property
// filter's rules and the text forms of property values, word for word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hx_library.h"
#include "hxb_drc.h"
#include "hxb_propfilter.h"
#include "hxb_util.h"
#include "msg_capture.h"
#include "pm_device.h"
#include "scratch_dir.h"
#include "ut_str.h"

namespace {

using Texts = std::vector<std::string>;

// A clean design to spoil: root "top" with pins a (in) and y (out), a buffer u1 from a to y.
class DrcTest : public testing::Test {
  protected:
    // The body runs after every member below has been initialized in declaration order, so
    // design_, top_, a_ and y_ already exist here. library_ must stay declared before design_,
    // which is created from it.
    DrcTest() {
        top_->get_pin(0)->set_name("a");
        top_->get_pin(0)->set_dir(HX_PIN_IN);
        top_->get_pin(1)->set_name("y");
        top_->get_pin(1)->set_dir(HX_PIN_OUT);
        design_->create_conn(a_, top_, 0);
        design_->create_conn(y_, top_, 1);
        // With u1 the design is clean: a is driven by the root's input pin, y by u1, and every pin
        // is connected, as the first run below shows by returning 0.
        prim(HX_PRIM_BUF, "u1", a_, y_);
    }
    // A primitive with `in` on every pin but the last and `out` on the last.
    HX_LOGPRIM* prim(int32_t type, const char* name, HX_SIGNAL* in, HX_SIGNAL* out,
                     HX_BASELOGBLOCK* parent = nullptr) {
        // The pin count comes from the type, so the loop covers every input pin a wider primitive
        // has. A null `in` or `out` leaves those pins unconnected.
        HX_LOGPRIM* p = design_->create_logprim(parent ? parent : top_, type, 2, name);
        const uint16_t last = static_cast<HX_BLOCK*>(p)->get_pin_count() - 1;
        for (uint16_t i = 0; in && i < last; ++i)
            design_->create_conn(in, p, i);
        if (out) design_->create_conn(out, p, last);
        return p;
    }
    // A buffer whose output is marked unused.
    void load(const char* name, HX_SIGNAL* in) {
        // UNUSED on the output keeps the unconnected-pin check quiet about it, so the buffer only
        // adds its input as a load on `in`.
        prim(HX_PRIM_BUF, name, in, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    }
    HX_LOGBLOCK* box(const char* name, HX_SIGNAL* in, HX_SIGNAL* out) {
        HX_LOGBLOCK* b = design_->create_logblock(top_, 2, name);
        b->get_pin(0)->set_name("i");
        b->get_pin(0)->set_dir(HX_PIN_IN);
        b->get_pin(1)->set_name("o");
        b->get_pin(1)->set_dir(HX_PIN_OUT);
        design_->create_conn(in, b, 0);
        design_->create_conn(out, b, 1);
        return b;
    }
    // Captured messages are cleared first so that each run's texts stand alone. The result is 0
    // with no finding, 1 when only warnings were reported and 2 when any error was.
    int run() {
        capture_.clear();
        return drc_.run(design_);
    }
    Texts errors() const { return capture_.texts(PORT_MSG_ERROR); }
    Texts warnings() const { return capture_.texts(PORT_MSG_WARNING); }

    MsgCapture capture_;
    HX_LIBRARY library_{"lib", 0};
    HX_DESIGN* design_ = library_.create_design("d");
    HX_LOGBLOCK* top_ = design_->create_logblock(nullptr, 2, "top");
    HX_SIGNAL* a_ = design_->create_signal(top_, "a");
    HX_SIGNAL* y_ = design_->create_signal(top_, "y");
    Hxb_DRC drc_;
};

TEST_F(DrcTest, PinFindingsAndTheirSeverities) {
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(capture_.messages().empty());
    // A box with no contents whose five pins all sit on a. Pin 0 has no name, which is a warning.
    // Pins 1, 3 and 4 are all named p, which is reported once as an error, not once per copy.
    HX_LOGBLOCK* b = design_->create_logblock(top_, 5, "box");
    const char* names[] = {nullptr, "p", "q", "p", "p"};
    for (uint16_t i = 0; i < 5; ++i) {
        if (names[i]) b->get_pin(i)->set_name(names[i]);
        design_->create_conn(a_, b, i);
    }
    // Neither pin of u2 is connected, but OUT is flagged UNUSED, so only IN is reported.
    prim(HX_PRIM_BUF, "u2", nullptr, nullptr)->get_pin(1)->create_prop("UNUSED", HX_PROP_FLAG);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(warnings(), Texts{"design 'd': pin 0 of block 'top/box' has no name"});
    EXPECT_EQ(errors(), (Texts{"design 'd': block 'top/box' has more than one pin named 'p'",
                               "design 'd': pin 'IN' of block 'top/u2' has no outer signal"}));
    EXPECT_EQ(capture_.messages()[0].module, "Hxb");
    EXPECT_EQ(drc_.getNumErrors(), 2);
    // As a warning, the unconnected pin joins the unnamed pin among the warnings. The duplicate
    // name stays the one error, so run still returns 2.
    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_WARNING);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(drc_.getNumWarnings(), 2);
    // Ignored, the unconnected pin is neither reported nor counted, leaving one error and one
    // warning for the sum of 2.
    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_IGNORE);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(drc_.getNumErrors() + drc_.getNumWarnings(), 2);
}

TEST_F(DrcTest, DriversAreCountedPerNetThroughBlocksWithContents) {
    HX_SIGNAL* n = design_->create_signal(top_, "n");
    load("u2", n);
    design_->create_signal(top_, "floating");  // no pins: no loads either
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/n' has loads but no driver"});
    // Once unnamed, the network is named by its tag, which is read from the network after the run.
    n->set_name(nullptr);
    run();
    EXPECT_EQ(errors(), Texts{UT_STR::Format("design 'd': unnamed network with tag %u has loads "
                                             "but no driver",
                                             n->get_network()->get_tag())});
    n->set_name("n");
    // A block with contents passes a net through; a black box's output drives.
    HX_LOGBLOCK* sub = box("sub", a_, n);
    HX_SIGNAL* si = design_->create_signal(sub, "si");
    HX_SIGNAL* so = design_->create_signal(sub, "so");
    design_->create_conn(si, sub, 0);
    design_->create_conn(so, sub, 1);
    prim(HX_PRIM_BUF, "b", si, so, sub);
    HX_SIGNAL* k = design_->create_signal(top_, "k");
    // bb has no contents, so its output drives k and u3's load on k is satisfied. Its input,
    // though, is a load on undriven, which nothing drives.
    box("bb", design_->create_signal(top_, "undriven"), k);
    load("u3", k);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), Texts{"design 'd': network 'top/undriven' has loads but no driver"});
    // Globals and the root's inputs drive; tri-states and pulls share a net with one driver.
    HX_SIGNAL* gsr = design_->create_global_signal("GSR");
    // Each FF pin is wired by its role. OUT goes onto y, making ff a second driver beside u1. RST
    // goes onto the global GSR, which counts as driven. Every other pin goes onto a.
    HX_LOGPRIM* ff = design_->create_logprim(top_, HX_PRIM_FF, 0, "ff");
    for (uint16_t i = 0; i < static_cast<HX_BLOCK*>(ff)->get_pin_count(); ++i) {
        const uint8_t role = ff->get_pin(i)->get_role();
        design_->create_conn(role == HX_PPIN_OUT ? y_ : role == HX_PPIN_RST ? gsr : a_, ff, i);
    }
    HX_SIGNAL* bus = design_->create_signal(top_, "bus");
    // Two tri-states, a pull-up and u4 all drive bus without a finding. u5 then puts a third
    // driver on y, and the message still names only the first two.
    prim(HX_PRIM_TRI, "t1", a_, bus);
    prim(HX_PRIM_TRI, "t2", a_, bus);
    prim(HX_PRIM_PULLUP, "pu", nullptr, bus);
    prim(HX_PRIM_BUF, "u4", a_, bus);
    prim(HX_PRIM_BUF, "u5", bus, y_);
    run();
    EXPECT_EQ(errors(), (Texts{"design 'd': network 'top/y' has 3 drivers, among them pin 'OUT' "
                               "of block 'top/u1' and pin 'OUT' of block 'top/ff'",
                               "design 'd': network 'top/undriven' has loads but no driver"}));
}

TEST_F(DrcTest, ReportLimitPerCheckExactCountsAndLibraryRuns) {
    // Pin 0 of each is flagged UNUSED, so each buffer gives one unconnected-pin finding, for OUT:
    // four findings of the same check.
    for (const char* name : {"b1", "b2", "b3", "b4"})
        prim(HX_PRIM_BUF, name, nullptr, nullptr)->get_pin(0)->create_prop("UNUSED", HX_PROP_FLAG);
    // b5 drives y a second time from n, a new net that nothing drives, which adds one finding to
    // each of two other checks.
    prim(HX_PRIM_BUF, "b5", design_->create_signal(top_, "n"), y_);
    // With a limit of 2 per check, b3 and b4 are held back and summed in a closing line that ends
    // with the given text. The other checks stay under the limit and show in full.
    drc_.setReportLimit(2, "ask for all");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(errors(), (Texts{"design 'd': pin 'OUT' of block 'top/b1' has no outer signal",
                               "design 'd': pin 'OUT' of block 'top/b2' has no outer signal",
                               "design 'd': network 'top/y' has 2 drivers, among them pin "
                               "'OUT' of block 'top/u1' and pin 'OUT' of block 'top/b5'",
                               "design 'd': network 'top/n' has loads but no driver",
                               "2 more findings 'pin without outer signal' not shown (the first "
                               "2 are above); ask for all"}));
    // Counts stay exact: 4 unconnected pins, the extra driver and the undriven net make 6,
    // although only 4 findings were printed.
    EXPECT_EQ(drc_.getNumErrors(), 6);
    EXPECT_EQ(drc_.getNumOmitted(Hxb_DRC::CHECK_UNCONNECTED_PIN), 2);

    // A separate library; the fixture's design d is not in it.
    HX_LIBRARY lib("lib", 0);
    HX_DESIGN* bad = lib.create_design("bad");
    // A physical root holding a ONE primitive whose OUT pin is on no signal, which is reported
    // below as a warning.
    bad->create_physprim(bad->create_physblock(nullptr, 0, "chip"), HX_PRIM_ONE, 0, "vcc");
    lib.create_design("e");
    drc_.setCheck(Hxb_DRC::CHECK_UNCONNECTED_PIN, Hxb_DRC::STATUS_WARNING);
    // Setting a check number that has no check behind it adds no finding.
    drc_.setCheck(static_cast<Hxb_DRC::Check>(5), Hxb_DRC::STATUS_ERROR);  // no such check
    capture_.clear();
    // Only warnings are reported, so the result is 1: one for bad's pin and one for e, which has
    // no root block.
    EXPECT_EQ(drc_.run(&lib), 1);
    EXPECT_EQ(warnings(), (Texts{"design 'bad': pin 'OUT' of block 'chip/vcc' has no outer signal",
                                 "design 'e' has no root block"}));
    EXPECT_EQ(drc_.getNumWarnings(), 2);
}

// The name a property passes under, or "-" when it is left out.
std::string mapped(Hxb_PropFilter& filter, const char* name) {
    // map_prop either leaves the property out, setting out to null, or sets out to the property to
    // write. The check ties its return value to which of these happened.
    const auto prop = HX_PROPERTY::make_int(name, 5);
    const HX_PROPERTY* out = nullptr;
    const bool kept = filter.map_prop(prop.get(), out);
    EXPECT_EQ(kept, out != nullptr);
    return out == nullptr ? "-" : out->get_name();
}

TEST(PropFilter, RulesLeaveOutAndRenameEitherWayAndMalformedFilesNameTheLine) {
    ScratchDir dir;
    const std::string path = dir.file("filter.txt");
    // Each call rewrites the same file and reads it for one direction, into the database or out of
    // it. status receives the outcome of the read.
    const auto make = [&](const std::string& rules, Hxb_PropFiltStatus& status, bool into) {
        ScratchDir::write_file(path, rules);
        return std::make_unique<Hxb_PropFilter>(
            path.c_str(), &status, nullptr,
            into ? Hxb_PropFilter::INTO_DATABASE : Hxb_PropFilter::FROM_DATABASE);
    };
    // The file holds six rules. The CRLF comment line and the blank line are skipped, blanks
    // around names and the trailing comment are dropped, and the last line needs no newline. That
    // leaves DEBUG_KEEP=KEPT, DEBUG_*, LOC=PLACE, OLD_*=NEW_*, LOC and TIMESTAMP.
    const char* rules =
        "# c\r\n\n   DEBUG_KEEP = KEPT   # wins\nDEBUG_*\nLOC=PLACE\n"
        "\tOLD_*=NEW_*\nLOC  \nTIMESTAMP";
    MsgCapture capture;
    Hxb_PropFiltStatus status = HXB_PROPFILT_NOT_READ;
    auto out = make(rules, status, false);
    EXPECT_EQ(status, HXB_PROPFILT_READ);
    EXPECT_EQ(out->rule_count(), 6u);
    auto in = make(rules, status, true);
    // Out of the database, renames run forward and win over a drop of the same name, so LOC
    // becomes PLACE and DEBUG_KEEP becomes KEPT. Into it, renames run backward and the drops still
    // apply. DEBUG_* needs the underscore, so DEBUG passes. Names are compared with case, so loc
    // passes. OLD_ with nothing after the prefix still becomes NEW_.
    const std::vector<std::vector<const char*>> cases = {
        // name, out of the database, into it
        {"DEBUG_KEEP", "KEPT", "-"}, {"DEBUG_X", "-", "-"},      {"DEBUG", "DEBUG", "DEBUG"},
        {"LOC", "PLACE", "-"},       {"loc", "loc", "loc"},      {"OLD_A", "NEW_A", "OLD_A"},
        {"OLD_", "NEW_", "OLD_"},    {"TIMESTAMP", "-", "-"},    {"KEPT", "KEPT", "DEBUG_KEEP"},
        {"PLACE", "PLACE", "LOC"},   {"NEW_A", "NEW_A", "OLD_A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(mapped(*out, c[0]), c[1]) << c[0];
        EXPECT_EQ(mapped(*in, c[0]), c[2]) << c[0];
    }
    // A renamed property keeps its value: the timing 1, 2, ns reads back unchanged after OLD_*
    // renames it.
    const auto delay = HX_PROPERTY::make_timing("OLD_DELAY", {1, 2, HX_UNIT_NS});
    const HX_PROPERTY* renamed = nullptr;
    EXPECT_TRUE(out->map_prop(delay.get(), renamed));
    HX_PROP_TIMING_DATA record;
    EXPECT_TRUE(renamed->get_timing(record) && (record == HX_PROP_TIMING_DATA{1, 2, HX_UNIT_NS}));
    EXPECT_FALSE(out->map_prop(nullptr, renamed));
    // A lone * drops every name.
    EXPECT_EQ(mapped(*make("*", status, false), "ANY"), "-");
    EXPECT_TRUE(capture.messages().empty());
    // A file that cannot be opened leaves the filter with no rules, so every name passes, and the
    // filter prints nothing.
    Hxb_PropFilter missing(dir.file("missing").c_str(), &status, nullptr,
                           Hxb_PropFilter::FROM_DATABASE);
    EXPECT_EQ(status, HXB_PROPFILT_CANNOT_OPEN);
    EXPECT_EQ(mapped(missing, "ANY"), "ANY");
    EXPECT_TRUE(capture.messages().empty());  // the caller reports it

    // Each bad line comes third, after a good rule and a comment, and the error text must name
    // that line.
    for (const auto& [line, reason] : std::vector<std::pair<std::string, std::string>>{
             {"=NEW", "a name is missing: '=NEW'"},
             {"OLD = # gone", "a name is missing: 'OLD = # gone'"},
             {"A B", "a name holds a blank: 'A B'"},
             {"A=B=C", "more than one '=': 'A=B=C'"},
             {"A*B", "'*' may only end a name: 'A*B'"},
             {"A*=B", "a prefix can only be renamed to a prefix: 'A*=B'"},
             {std::string("A\0B", 3), "the line holds a NUL byte: 'A'"}}) {
        capture.clear();
        auto filter = make("KEEP\n# fine\n" + line + "\nDROP\n", status, false);
        EXPECT_EQ(status, HXB_PROPFILT_MALFORMED) << line;
        EXPECT_EQ(capture.texts(PORT_MSG_ERROR),
                  Texts{"property filter file '" + path + "', line 3: " + reason});
        EXPECT_EQ(mapped(*filter, "KEEP"), "KEEP");  // not read in full: everything passes
    }
}

class UtilTest : public testing::Test {
  protected:
    // `value` read as `name` and written back, or why it was refused.
    std::string reformed(const char* name, const char* value, HX_BLOCK* block = nullptr) {
        std::string message;
        // parse_prop reads the text according to the property's name and uses the block to resolve
        // pin names. When it refuses, it returns null and fills message.
        auto prop = Hxb_Util::parse_prop(name, value, message, block ? block : ff_);
        if (prop == nullptr) return "refused: " + message;
        HX_PROP_PINREF_DATA pinref;
        HX_PROP_TIMING_DATA timing;
        // The result is written back by its kind. Pin references and timings go through their own
        // writers and timing strings are written as text. Anything else is written as its kind
        // number, its text and any message that parse_prop left.
        if (prop->get_pinref(pinref)) return Hxb_Util::form_pinref(pinref, block ? block : ff_);
        if (prop->get_timing(timing)) return Hxb_Util::form_timing(timing);
        if (prop->get_kind() == HX_PROP_TIMINGSTR) return Hxb_Util::form_timingstr(prop.get());
        return std::to_string(prop->get_kind()) + ":" + (prop->get_text() ? prop->get_text() : "") +
               (message.empty() ? "" : " " + message);
    }
    HX_LIBRARY library_{"lib", 0};
    HX_DESIGN* design_ = library_.create_design("d");
    // top has 3 unnamed pins, which the pin-reference test uses. ff_ is u1, the default block, so
    // messages name it 'u1'.
    HX_LOGBLOCK* top_ = design_->create_logblock(nullptr, 3, "top");
    HX_LOGPRIM* ff_ = design_->create_logprim(top_, HX_PRIM_FF, HX_NO_INDEX, "u1");
};

TEST_F(UtilTest, TextFormsAreReadLenientlyWrittenInOneSpellingOrRefusedWithAReason) {
    const std::string pinref = "' is not a pin reference of the form PIN[,R|F][,MIN:MAXUNIT][,INV]";
    const std::string timing = "' is not a timing of the form MIN:MAXUNIT";
    // Each row gives a name, a text, and the written form or the refusal. Signs and unit case are
    // normalized (+3:-4NS becomes 3:-4ns), an empty timing after a pin is dropped (CLK,: becomes
    // CLK), and 32-bit limits hold: 2147483648 and -2147483648 are refused while 2147483647 and
    // -2147483647 are kept.
    const std::vector<std::vector<std::string>> cases = {
        {"SETUP", "2:5ns", "2:5ns"},
        {"SETUP", ":", ":"},
        {"SETUP", "+3:-4NS", "3:-4ns"},
        {"SETUP", "2147483647:-2147483647", "2147483647:-2147483647"},
        {"SETUP", "-7:0ps", "-7:0ps"},
        {"CLKREF", "IN", "IN"},
        {"CLKREF", "CLK,f,:1Us,inv", "CLK,F,:1us,INV"},
        {"CLKREF", "CLK,:", "CLK"},
        {"CLKREF", "CLK,:ps,INV", "CLK,:ps,INV"},
        {"CLKREF", "CLK,2147483647:US", "CLK,2147483647:us"},
        {"PERIOD", "10 ns HIGH", "10 ns HIGH"},
        {"INIT", "", "0:"},
        {"INIT", "@width", "7:width"},
        {"INIT", "x@y", "3:x@y"},
        {"TIMESPEC", "TS01 = PERIOD 10 ns", "TS01 = PERIOD 10 ns"},
        {"CLKREF", "clk,R", "refused: property CLKREF: no pin 'clk' on block 'u1'"},
        {"DRIVE", " 5", "refused: property DRIVE: ' 5' is not an integer"},
        {"DRIVE", "+-5", "refused: property DRIVE: '+-5' is not an integer"},
        {"DRIVE", "2147483648", "refused: property DRIVE: '2147483648' is out of range"},
        {"DRIVE", "-2147483648", "refused: property DRIVE: '-2147483648' is out of range"},
        {"LOAD", "nan", "refused: property LOAD: 'nan' is not a number"},
        {"LOAD", "1e999", "refused: property LOAD: '1e999' is out of range"},
        {"HOLD", "5ns", "refused: property HOLD: '5ns" + timing},
        {"HOLD", "1ns:2", "refused: property HOLD: '1ns:2" + timing},
        {"HOLD", "1:2:3", "refused: property HOLD: '1:2:3" + timing},
        {"HOLD", "1:-2147483648ns", "refused: property HOLD: '1:-2147483648ns' is out of range"},
        {"HOLDREF", "CLK,INV,R", "refused: property HOLDREF: 'CLK,INV,R" + pinref},
        {"HOLDREF", ",R", "refused: property HOLDREF: ',R" + pinref},
        {"HOLDREF", "CLK,R,", "refused: property HOLDREF: 'CLK,R," + pinref},
        {"HOLDREF", "CLK,R,1:2xs", "refused: property HOLDREF: 'CLK,R,1:2xs" + pinref},
        {"CLKREF", "**UNDEFINED.9**,INV",
         "refused: property CLKREF: no pin '**UNDEFINED.9**' on "
         "block 'u1'"},
        {"", "1", "refused: property without a name"},
    };
    // A pin reference must keep the order pin, edge, timing, INV. That is why CLK,INV,R is
    // refused, as are an empty pin, a trailing comma and an unknown unit.
    for (const auto& c : cases)
        EXPECT_EQ(reformed(c[0].c_str(), c[1].c_str()), c[2]) << c[0] << "=" << c[1];
    std::string message;
    // Without a block, no pin name can be resolved, so the reference is refused.
    EXPECT_EQ(Hxb_Util::parse_prop("CLKREF", "CLK,R", message, nullptr), nullptr);
    EXPECT_EQ(message, "property CLKREF: pin 'CLK' named outside a block");
    // Plain numbers come back as int and float values.
    EXPECT_EQ(Hxb_Util::parse_prop("FANOUT", "-12", message, ff_)->get_int(), -12);
    EXPECT_EQ(Hxb_Util::parse_prop("CAP", "2.5", message, ff_)->get_float(), 2.5);
}

// An unnamed pin is written under the name the reader gives it; a pin the
// block lacks is written with a warning. A physical block gets no device.
TEST_F(UtilTest, PinReferencesToUnnamedOrMissingPinsAndDevices) {
    MsgCapture capture;
    // Pin 1 of top has no name, so it is written under the placeholder a reader assigns. Once the
    // pin carries that name, the same text reads back to it.
    EXPECT_EQ(Hxb_Util::form_pinref({.pin = 1, .edge = HX_EDGE_RISING}, top_), "**UNDEFINED.1**,R");
    top_->get_pin(1)->set_name("**UNDEFINED.1**");
    EXPECT_EQ(reformed("CLKREF", "**UNDEFINED.1**,R", top_), "**UNDEFINED.1**,R");
    // Pin 9 does not exist on u1, and the default record is written as pin 65535 with no block.
    // Both are still written, each with a warning.
    EXPECT_EQ(Hxb_Util::form_pinref({.pin = 9, .inverted = 1}, ff_), "**UNDEFINED.9**,INV");
    EXPECT_EQ(Hxb_Util::form_pinref({}, nullptr), "**UNDEFINED.65535**");
    EXPECT_EQ(capture.texts(PORT_MSG_WARNING),
              (Texts{"pin reference to pin 9, which block 'u1' does not have",
                     "pin reference to pin 65535, which block '' does not have"}));
    const PM_PIC pic("dev1", nullptr, nullptr);
    // PHYSICAL is set from the device's name on a logical block. A physical block is refused and
    // gets no property, and a null device is refused too.
    EXPECT_TRUE(Hxb_Util::set_physical_prop(ff_, &pic));
    EXPECT_STREQ(Hxb_Util::get_string_prop(ff_, "PHYSICAL"), "dev1");
    HX_PHYSBLOCK* phys = design_->create_physblock(nullptr, 0, "p");
    EXPECT_FALSE(Hxb_Util::set_physical_prop(phys, &pic));
    EXPECT_EQ(phys->prop_count(), 0);
    EXPECT_FALSE(Hxb_Util::set_physical_prop(top_, nullptr));
}

}  // namespace
