// The whole-structure comparison: each kind of fault is found once, by its
// hierarchical name, and the options leave out what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hx_library.h"
#include "hxb_compare.h"

namespace {

// Each value but kNone picks one change that make_design applies to the design it builds, and
// kNone builds the reference that every row compares against. kInventedNames is not tested inside
// make_design; it reaches it only through the `invented` flag that the test sets for that row.
enum Fault { kNone, kNoBlock, kNoConnection, kOtherProp, kInventedNames, kReordered, kRenamed };

// Root top (a in, y out); in it BUF u1 from a to n (COLOR=red) and block sub
// from n to y holding BUF b; unnamed objects where `invented` names none.
HX_DESIGN* make_design(HX_LIBRARY& library, Fault fault, bool invented = false) {
    HX_DESIGN* d = library.create_design("top");
    HX_LOGBLOCK* top = d->create_logblock(nullptr, 2, "top");
    top->get_pin(0)->set_name("a");
    top->get_pin(0)->set_dir(HX_PIN_IN);
    top->get_pin(1)->set_name("y");
    top->get_pin(1)->set_dir(HX_PIN_OUT);
    HX_SIGNAL* a = d->create_signal(top, "a");
    HX_SIGNAL* y = d->create_signal(top, "y");
    // Net n runs from u1's output to sub's pin i and has no name in the reference, so the
    // comparison names it by a pin on it, as in "net at /sub pin i". With `invented` it is called
    // OBJ_$1 instead.
    HX_SIGNAL* n = d->create_signal(top, invented ? "OBJ_$1" : nullptr);
    d->create_conn(a, top, 0);
    d->create_conn(y, top, 1);
    // This is a lambda so that sub can be made before or after u1. Under kReordered, sub is
    // created first and top's children come in another order, which only the child_order option
    // makes count.
    const auto make_sub = [&] {
        HX_LOGBLOCK* sub = d->create_logblock(top, 2, "sub");
        sub->get_pin(0)->set_name("i");
        sub->get_pin(1)->set_name("o");
        HX_SIGNAL* i = d->create_signal(sub, "i");
        HX_SIGNAL* o = d->create_signal(sub, "o");
        d->create_conn(i, sub, 0);
        d->create_conn(o, sub, 1);
        // From the outer side, n and y reach sub's pins, which joins them with i and o. With a,
        // that makes the 3 networks and 5 signals that the kNoBlock row prints.
        d->create_conn(n, sub, 0);
        d->create_conn(y, sub, 1);
        HX_LOGPRIM* b =
            d->create_logprim(sub, HX_PRIM_BUF, HX_NO_INDEX, invented ? "OBJ_$2" : nullptr);
        d->create_conn(i, b, 0);
        d->create_conn(o, b, 1);
    };
    // Exactly one of this call and the one after the u1 branch runs, so sub is made once in every
    // design.
    if (fault == kReordered) make_sub();
    // Without u1 the block count falls from 4 (top, u1, sub, b) to 3, and that count is the first
    // of the 3 differences that row expects.
    if (fault != kNoBlock) {
        HX_LOGPRIM* u1 =
            d->create_logprim(top, HX_PRIM_BUF, HX_NO_INDEX, fault == kRenamed ? "u9" : "u1");
        u1->create_prop("COLOR", fault == kOtherProp ? "blue" : "red", 1);
        d->create_conn(a, u1, 0);
        // kNoConnection keeps u1 but leaves its OUT pin off n, which is one difference, named at
        // /u1 pin OUT.
        if (fault != kNoConnection) d->create_conn(n, u1, 1);
    }
    if (fault != kReordered) make_sub();
    return d;
}

TEST(Compare, FindsEachFaultOnceByHierarchicalName) {
    // total is the full count of differences. first is the text of the first one shown, and is
    // empty when there is none.
    struct Row {
        Fault fault;
        bool ignore_props, ignore_unnamed;
        uint64_t total;
        std::string first;
        bool ignore_names = false;
    };
    const std::vector<Row> rows = {
        {kNone, false, false, 0, ""},
        {kReordered, false, false, 0, ""},
        {kNoBlock, false, false, 3,
         "design: blocks, signals, globals, networks, map signals: 4 5 0 3 0 vs 3 5 0 3 0"},
        {kNoConnection, false, false, 1,
         "/u1 pin OUT: outer connection / signal (net at /sub pin i) missing in b"},
        {kOtherProp, false, false, 1, "/u1: property COLOR: string \"red\" vs string \"blue\""},
        {kOtherProp, true, false, 0, ""},
        // A renamed net changes every reference to it.
        {kInventedNames, false, false, 10,
         "/u1 pin OUT: outer connection: / signal (net at /sub pin i) vs / signal OBJ_$1"},
        {kInventedNames, false, true, 0, ""},
        {kInventedNames, false, false, 0, "", true},
        {kRenamed, false, false, 3, "/: children: [/u1,/sub] vs [/u9,/sub]"},
        {kRenamed, false, false, 0, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // Each row gets fresh libraries, deleted at its end, so no row sees another's designs; a
        // always holds the reference.
        HX_LIBRARY* la = hx_env.create_library("a", 0);
        HX_LIBRARY* lb = hx_env.create_library("b", 0);
        const HX_DESIGN* a = make_design(*la, kNone);
        const HX_DESIGN* b = make_design(*lb, row.fault, row.fault == kInventedNames);
        Hxb_Compare::Options options;
        options.structural = true;
        // Child order is compared in every row but kReordered, and turning it off there makes the
        // two designs equal.
        options.child_order = row.fault != kReordered;
        options.ignore_props = row.ignore_props;
        options.ignore_unnamed = row.ignore_unnamed;
        options.ignore_names = row.ignore_names;
        // The limit caps only what is shown; total still counts every difference, so the
        // kInventedNames row reports 10 but shows 2.
        options.limit = 2;
        const Hxb_Compare::Result result = Hxb_Compare::designs(*a, *b, options);
        EXPECT_EQ(result.total, row.total);
        EXPECT_EQ(result.shown.size(), std::min<uint64_t>(row.total, 2));
        EXPECT_EQ(result.shown.empty() ? "" : result.shown[0].text(), row.first);
        hx_env.delete_library(la);
        hx_env.delete_library(lb);
    }
}

// A library's missing design is one difference, whatever it holds; a
// hierarchy of any depth is compared without recursion.
TEST(Compare, MissingDesignsAndDeepHierarchies) {
    HX_LIBRARY* la = hx_env.create_library("work", 0);
    HX_LIBRARY* lb = hx_env.create_library("work", 0);
    // Both libraries get the same 50000-level chain, so it adds no difference and only tests the
    // walk through it.
    for (HX_LIBRARY* library : {la, lb}) {
        HX_DESIGN* deep = library->create_design("deep");
        HX_BASELOGBLOCK* block = deep->create_logblock(nullptr, 1, "root");
        for (int level = 0; level < 50000; ++level)
            block = deep->create_logblock(block, 1, "level");
    }
    // Only la gets top, so its designs [deep, top] stand against [deep], which gives the 2
    // differences checked below.
    make_design(*la, kNone);
    Hxb_Compare::Options options;
    options.structural = true;
    options.limit = 5;
    const Hxb_Compare::Result result = Hxb_Compare::libraries(*la, *lb, options);
    // ASSERT rather than EXPECT, so that shown[1] is read only when both differences exist.
    ASSERT_EQ(result.total, 2u);
    EXPECT_EQ(result.shown[0].text(), "library: designs: [\"deep\",\"top\"] vs [\"deep\"]");
    EXPECT_EQ(result.shown[1].text(), "design \"top\": design missing in b");
    hx_env.delete_library(la);
    hx_env.delete_library(lb);
}

}  // namespace
