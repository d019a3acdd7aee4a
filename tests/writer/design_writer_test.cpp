#include <map>
#include <regex>
#include <string>

#include "squeezed.h"
#include "writer_fixture.h"

namespace writer_test {
namespace {

/// A design "d" of the test's own, written by a writer of its own.
class DesignWriterTest : public ::testing::Test {
  protected:
    /// The text of `design`.
    std::string body() {
        ScratchWriter out(dir);
        out.writer.write_design(design);
        EXPECT_EQ(out.writer.indent(), 0);
        return out.bytes();
    }

    MsgCapture capture;
    ScratchDir dir;
    HX_LIBRARY lib{"lib", 0};
    HX_DESIGN* design = lib.create_design("d");
};

// Sections, their labels, and the signal statements of each.
TEST_F(DesignWriterTest, BlocksWithChildrenGetSectionsDeepestFirst) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    HX_LOGBLOCK* a = design->create_logblock(top, 2, "a");
    name_pin(a, 0, "p", HX_PIN_IN);
    name_pin(a, 1, "r", HX_PIN_NOTYPE);
    a->create_prop("HP", 1);
    HX_LOGBLOCK* b = design->create_logblock(a, 1, "b");
    name_pin(b, 0, "q", HX_PIN_IN);
    HX_LOGPRIM* g = design->create_logprim(b, HX_PRIM_BUF, 0, "g");
    design->create_logblock(a, 0, "e");                              // a leaf, empty
    design->create_signal(design->create_logblock(a, 0, "f"), "s");  // a leaf with contents
    HX_SIGNAL* n = design->create_signal(top, "n");
    HX_SIGNAL* m = design->create_signal(a, "m");
    HX_SIGNAL* k = design->create_signal(b, "k");
    HX_SIGNAL* vcc = design->create_global_signal("VCC");
    ASSERT_TRUE(design->create_conn(n, a, 0) && design->create_conn(m, a, 0) &&
                design->create_conn(m, b, 0) && design->create_conn(k, b, 0) &&
                design->create_conn(k, g, 0) && design->create_conn(vcc, a, 1));
    vcc->get_network()->create_prop("NP", 2);
    n->get_network()->create_prop("NETP", 1);  // written once, with the highest signal
    // Net tags become net names, in a section as seen from it; a tag without
    // a net and a time stamp are left out, and so is the list they would open.
    const auto tag = [](const HX_SIGNAL* s) { return int32_t(s->get_network()->get_tag()); };
    m->create_prop("JOINED", tag(n));
    HX_SIGNAL* tags = design->create_signal(top, "tags");
    tags->create_prop("MERGEDTO", tag(vcc));
    design->create_signal(top, "lost")->create_prop("MERGEDTO", 999);
    // Labels of a block named like its root, an unnamed one, a transparent one.
    design->create_logblock(design->create_logblock(top, 0, "top"), 0, "z");
    design->create_logblock(design->create_logblock(top, 0, nullptr), 0, "z2");
    HX_LOGBLOCK* t = design->create_logblock(top, 0, "t");
    t->create_prop("TRANSPARENT", "old value", 1);
    t->create_prop("X", 1);
    design->create_logblock(t, 0, "z3");
    EXPECT_EQ(
        vrx_test::squeezed(body()),
        "DESIGN top/a/b { BLOCK top/a/b 1 { PIN q (TYPE=IN CONN=k) } PRIM BUF (NAME=g) { PIN IN "
        "(NAME=IN CONN=k) PIN OUT (NAME=OUT) } } DESIGN top/a { BLOCK top/a 2 { PIN p (TYPE=IN "
        "CONN=m) PIN r (TYPE=NOTYPE) } BLOCK top/a/b (NAME=b) { PIN q (CONN=m) } BLOCK e 0 "
        "(NAME=e) { } BLOCK top/a/f 0 (NAME=f) { } SIGNAL m (JOINED=top/a/m) } DESIGN OBJ_$1_top { "
        "BLOCK top/top 0 { } BLOCK z 0 (NAME=z) { } } DESIGN OBJ_$2 { BLOCK OBJ_$2 0 { } BLOCK z2 "
        "0 (NAME=z2) { } } DESIGN top/t.TRANSPARENT { BLOCK top/t.TRANSPARENT 0 { } BLOCK z3 0 "
        "(NAME=z3) { } } DESIGN d { BLOCK top 0 (NAME=top) { } BLOCK top/a (NAME=a HP=1) { PIN p "
        "(CONN=n) PIN r (CONN=VCC) } BLOCK OBJ_$1_top (NAME=top) { } BLOCK OBJ_$2 (NAME=OBJ_$2) { "
        "} BLOCK top/t.TRANSPARENT (NAME=t X=1 TRANSPARENT) { } SIGNAL VCC ( GLOBAL NP=2) SIGNAL n "
        "(NETP=1) SIGNAL tags (MERGEDTO=VCC) SIGNAL lost }");
    EXPECT_EQ(reports(capture),
              one(PORT_MSG_INTERNAL, kWriter, "No net found for tag in MERGEDTO=999 property.\n"));
}
// A name is invented for an unnamed object with an identity that no object
// holds in a name of its own, so that reading does not take two for one.
TEST_F(DesignWriterTest, InventedNamesSkipIdentitiesThatNamesHold) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    HX_LOGBLOCK* a = design->create_logblock(top, 3, "a");
    name_pin(a, 0, "OBJ_$1", HX_PIN_IN);
    name_pin(a, 1, nullptr, HX_PIN_IN);
    name_pin(a, 2, "OBJ_$3_x", HX_PIN_IN);
    HX_SIGNAL* named = design->create_signal(top, "OBJ_$2");
    HX_SIGNAL* unnamed = design->create_signal(top, nullptr);
    ASSERT_TRUE(design->create_conn(named, a, 0) && design->create_conn(unnamed, a, 1));
    design->create_signal(top, "OBJ_$g");  // not a number: holds nothing
    design->create_signal(top, "obj_$4");  // read alike where case is ignored
    EXPECT_EQ(vrx_test::squeezed(body()),
              "DESIGN d { BLOCK top 0 (NAME=top) { } BLOCK top/a 3 (NAME=a) { PIN OBJ_$1 (TYPE=IN "
              "CONN=OBJ_$2) PIN OBJ_$5 (TYPE=IN CONN=OBJ_$6) PIN OBJ_$3_x (TYPE=IN) } }");
}

TEST_F(DesignWriterTest, ALibraryDesignIsLeftOutOnlyWhereTheSectionOfItsNameHoldsItWhole) {
    HX_LIBRARY source("L", 0);
    HX_DESIGN* part = source.create_design("top/u1");
    HX_LOGBLOCK* root = part->create_logblock(nullptr, 1, "top/u1");
    name_pin(root, 0, "z", HX_PIN_OUT);
    HX_SIGNAL* z = part->create_signal(root, "z");
    HX_LOGPRIM* constant = part->create_logprim(root, HX_PRIM_ONE, 0, "c");
    ASSERT_TRUE(part->create_conn(z, root, 0) && part->create_conn(z, constant, 0));
    HX_DESIGN* whole = source.create_design("TOP");
    HX_LOGBLOCK* u1 = whole->create_logblock(whole->create_logblock(nullptr, 0, "top"), 1, "u1");
    name_pin(u1, 0, "z", HX_PIN_OUT);
    ASSERT_NE(whole->graft(u1, part, 0, 0, nullptr, 0), nullptr);
    const auto sections = [&] {
        ScratchWriter out(dir);
        out.writer.write_library(&source);
        const std::string written = out.bytes();
        const std::regex header("DESIGN top/u1 \\{");
        return std::distance(std::sregex_iterator(written.begin(), written.end(), header), {});
    };
    EXPECT_EQ(sections(), 1);
    EXPECT_EQ(
        capture.texts(PORT_MSG_STATUS),
        (std::vector<std::string>{"   design top/u1 is written as a section of another design\n",
                                  "   processing design TOP ...\n"}));
    EXPECT_EQ(reports(capture), std::vector<Report>{});
    root->set_user(1);  // a section carries no USER flag of its own
    EXPECT_EQ(sections(), 2);
    root->set_user(0);
    constant->set_name("other");  // the library's design no longer is what the section holds
    capture.clear();
    EXPECT_EQ(sections(), 2);
    EXPECT_EQ(reports(capture),
              one(PORT_MSG_WARNING, kFile,
                  "design top/u1 differs from the section of design TOP written under the same "
                  "name: the text holds two designs of that name and will not read back as "
                  "written\n"));
}

// A property named like an entry of its statement's own reads back as that
// entry (or is refused), a pin statement finds the first pin of its name,
// and two blocks with one label are joined to one section: all are written,
// counted or warned of.
TEST_F(DesignWriterTest, WhatCannotReadBackAsWrittenIsCountedOrWarned) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 2, "top");
    name_pin(top, 0, "q", HX_PIN_IN);
    name_pin(top, 1, "q", HX_PIN_OUT);
    HX_LOGBLOCK* twins[2];
    for (HX_LOGBLOCK*& twin : twins) {
        twin = design->create_logblock(top, 1, "a");
        name_pin(twin, 0, "p", HX_PIN_IN);
        design->create_logblock(design->create_logblock(top, 0, "same"), 0, "x");
    }
    design->create_logprim(twins[0], HX_PRIM_BUF, 0, "g");
    HX_LOGPRIM* g = design->create_logprim(twins[1], HX_PRIM_CKBUF, 0, "g");
    twins[0]->get_pin(0)->create_prop("TYPE", "bidir", 1);   // refused on reading
    twins[0]->get_pin(0)->create_prop("INV", HX_PROP_FLAG);  // a block pin's INV is a property
    g->get_prim_pin(0)->create_prop("INV", HX_PROP_FLAG);    // a primitive pin's toggles its flag
    twins[1]->create_prop("USER", HX_PROP_FLAG);
    twins[1]->create_prop("CONN", "s", 1);  // a block's CONN is a property
    design->create_signal(top, "s")->create_prop("GLOBAL", HX_PROP_FLAG);
    // A section whose root pin holds a global inside cannot be grafted on reading.
    HX_SIGNAL* inside = design->create_signal(twins[1], "i");
    ASSERT_TRUE(design->create_conn(inside, twins[1], 0));
    ASSERT_TRUE(design->merge_signals(design->create_global_signal("VCC"), inside, 0, 0));
    ScratchWriter out(dir);
    out.writer.write_design(design);
    out.bytes();
    EXPECT_EQ(out.writer.unreadable_names(), 5u);
    EXPECT_EQ(out.writer.first_unreadable(), "INV");  // sections come first
    EXPECT_EQ(reports(capture),
              (std::vector<Report>{
                  {PORT_MSG_WARNING, kWriter,
                   "design d has two blocks labelled top/a whose sections differ: the text holds "
                   "two designs of that name and will not read back as written\n"},
                  {PORT_MSG_WARNING, kWriter,
                   "design d: block top/a has global signal VCC on the inside of a pin: the "
                   "section of the block cannot be used on reading, so the text will not read "
                   "back as written\n"}}));
}

// The reader takes a timing on pins only: one written on a primitive, a
// block or a signal is counted, while the same on a pin is not.
TEST_F(DesignWriterTest, ATimingOffAPinIsCounted) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    HX_LOGPRIM* buf = design->create_logprim(top, HX_PRIM_BUF, 0, "g");
    const HX_PROP_TIMING_DATA delay{1, 2, HX_UNIT_NONE};
    buf->get_prim_pin(0)->create_prop(HX_PROPERTY::make_timing("MAXDELAY", delay), nullptr);
    const auto unreadable = [&] {
        ScratchWriter out(dir);
        out.writer.write_design(design);
        out.bytes();
        return std::pair(out.writer.unreadable_names(), out.writer.first_unreadable());
    };
    EXPECT_EQ(unreadable().first, 0u);
    buf->create_prop(HX_PROPERTY::make_timing("MAXDELAY", delay), nullptr);
    design->create_signal(top, "s")->create_prop(HX_PROPERTY::make_timing("SETUP", delay), nullptr);
    EXPECT_EQ(unreadable(), std::pair(2u, std::string("MAXDELAY")));
}

// A map statement names a block by its hierarchical name, which the reader
// resolves to the first block of that name: a name that siblings share is
// counted, whether the block is mapped by a pin or placed only.
TEST_F(DesignWriterTest, MapStatementsNamingASharedLabelAreCounted) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    HX_LOGBLOCK* twins[2] = {design->create_logblock(top, 1, "u"),
                             design->create_logblock(top, 1, "u")};
    HX_LOGBLOCK* single = design->create_logblock(top, 1, "v");
    HX_PHYSBLOCK* chip = design->create_physblock(nullptr, 0, "chip");
    HX_PHYSBLOCK* slot = design->create_physblock(chip, 1, "slot");
    for (HX_LOGBLOCK* block : {twins[0], twins[1], single})
        name_pin(block, 0, "p", HX_PIN_IN);
    HX_MAPSIGNAL* map = slot->create_map_signal(0, "m");
    ASSERT_NE(map->create_mapconn(single, 0), nullptr);
    const auto unreadable = [&] {
        ScratchWriter out(dir);
        out.writer.write_design(design);
        out.bytes();
        return out.writer.unreadable_names();
    };
    EXPECT_EQ(unreadable(), 0u);
    ASSERT_NE(map->create_mapconn(twins[1], 0), nullptr);
    EXPECT_EQ(unreadable(), 1u);
    HX_PHYSBLOCK* other = design->create_physblock(chip, 0, "other");
    ASSERT_TRUE(design->set_block_phys_parent(twins[0], other));
    EXPECT_EQ(unreadable(), 2u);
}

// A large section's children are formatted in runs, every second run on
// another thread; what depends on the text before a child (invented
// identities, global signals first met, unreadable names) stays in text order.
TEST_F(DesignWriterTest, ChildrenFormattedAheadKeepTheOrderOfTheText) {
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    // Runs of 1024: the thread's second run gives up, its first and third
    // do not.
    constexpr int kChildren = 9000;
    const std::map<int, const char*> odd = {{100, nullptr},  {3700, "PIN"},   {3800, "q\"q"},
                                            {3900, nullptr}, {5600, "BLOCK"}, {8500, nullptr}};
    std::vector<HX_BLOCK*> children;
    for (int i = 0; i < kChildren; ++i) {
        const auto it = odd.find(i);
        const std::string name = "g" + std::to_string(i);
        children.push_back(
            i == 3600 ? static_cast<HX_BLOCK*>(design->create_logblock(top, 1, name.c_str()))
                      : design->create_logprim(top, HX_PRIM_BUF, 0,
                                               it != odd.end() ? it->second : name.c_str()));
    }
    children[3500]->create_prop("P", 1);
    HX_SIGNAL* g1 = design->create_global_signal("G1");
    HX_SIGNAL* g2 = design->create_global_signal("G2");
    HX_SIGNAL* g3 = design->create_global_signal("G3");
    for (auto [signal, child] : {std::pair{g2, 1500}, {g3, 4600}, {g1, 5500}, {g1, 5650}})
        ASSERT_TRUE(design->create_conn(signal, children[child], 0));
    ScratchWriter out(dir);
    out.writer.write_design(design);
    const std::string written = out.bytes();
    std::size_t at = 0;
    for (const char* next :
         {"NAME=g0)", "NAME=OBJ_$", "NAME=g1500)", "NAME=g3500 P=1)", "BLOCK top/g3600 1",
          "PIN OBJ_$", "NAME=\"PIN\")", "NAME=q\"q)", "NAME=OBJ_$", "NAME=g4600)",
          "NAME=\"BLOCK\")", "NAME=OBJ_$", "NAME=g8999)", "SIGNAL G2 ( GLOBAL)",
          "SIGNAL G3 ( GLOBAL)", "SIGNAL G1 ( GLOBAL)"}) {
        at = written.find(next, at);
        ASSERT_NE(at, std::string::npos) << next;
    }
    const std::regex invented("OBJ_\\$([0-9a-f]+)");
    std::vector<std::string> ids;
    for (auto m = std::sregex_iterator(written.begin(), written.end(), invented);
         m != std::sregex_iterator(); ++m)
        ids.push_back((*m)[1]);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(out.writer.unreadable_names(), 1u);
    EXPECT_EQ(out.writer.first_unreadable(), "q\"q");
}

// Past the first buffers the text is written behind, by a thread of its
// own; a section written only to be compared must still go elsewhere.
TEST_F(DesignWriterTest, SectionsComparedWhileALargeTextIsWrittenStayOutOfIt) {
    HX_LIBRARY source("L", 0);
    HX_DESIGN* big = source.create_design("big");
    HX_LOGBLOCK* big_root = big->create_logblock(nullptr, 0, "big");
    constexpr int kGates = 5000;                // some 300 KB of text
    const std::string long_name(300'000, 'x');  // longer than a buffer, amid the text
    for (int i = 0; i < kGates; ++i)
        big->create_logprim(
            big_root, HX_PRIM_BUF, 0,
            i == kGates / 2 ? long_name.c_str() : ("g" + std::to_string(i)).c_str());
    HX_DESIGN* part = source.create_design("top/u1");
    HX_LOGBLOCK* root = part->create_logblock(nullptr, 0, "top/u1");
    part->create_logprim(root, HX_PRIM_ONE, 0, "c");
    HX_DESIGN* whole = source.create_design("TOP");
    HX_LOGBLOCK* u1 = whole->create_logblock(whole->create_logblock(nullptr, 0, "top"), 0, "u1");
    ASSERT_NE(whole->graft(u1, part, 0, 0, nullptr, 0), nullptr);
    ScratchWriter out(dir);
    out.writer.write_library(&source);
    const std::string written = out.bytes();
    const auto count = [&](const char* what) {
        std::size_t n = 0;
        for (std::size_t at = written.find(what); at != std::string::npos;
             at = written.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("DESIGN top/u1 {"), 1u);
    EXPECT_EQ(count("PRIM BUF"), std::size_t{kGates});
    EXPECT_EQ(count("PRIM ONE"), 1u);
    EXPECT_NE(written.find("PRIM BUF\r\n (NAME=" + long_name), std::string::npos);
    EXPECT_NE(written.find("g2499)"), std::string::npos);
    EXPECT_EQ(written.compare(written.size() - 3, 3, "}\r\n"), 0);
}

}  // namespace
}  // namespace writer_test
