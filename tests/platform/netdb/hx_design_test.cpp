// The design database in memory: what the file and text round trips cannot
// tell apart, the rules of building and the identity of joined networks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drain.h"
#include "hx_library.h"
#include "hx_storage.h"

namespace {

// drain turns an iterator into a vector of its items; here the property names are collected in
// iteration order.
std::vector<std::string> prop_names(const HX_OBJECT& object) {
    std::vector<std::string> names;
    for (HX_PROPERTY* prop : drain(object.create_prop_iter()))
        names.emplace_back(prop->get_name());
    return names;
}

// Works for any owner that offers create_conn_iter, such as a signal or a map signal, and lists
// each connection's block in iteration order.
template <class Owner>
std::vector<HX_BLOCK*> conn_blocks(Owner* owner) {
    std::vector<HX_BLOCK*> blocks;
    for (HX_CONN* conn : drain(owner->create_conn_iter()))
        blocks.push_back(conn->get_block());
    return blocks;
}

// Each test starts from a library with one design whose root is a logical block named top with two
// pins.
class DesignTest : public ::testing::Test {
  protected:
    HX_LIBRARY library{"lib", 0};
    HX_DESIGN* design = library.create_design("top");
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 2, "top");
};

// Making A again, now with text, replaces it where it stood instead of appending, and changes its
// kind. The second argument of delete_prop is a case flag: 'b' with 1 matches B, while 'a' with 0
// finds nothing.
TEST_F(DesignTest, PropertiesKeepOrderReplaceInPlaceAndSurviveDeletionWhileWalked) {
    top->create_prop("A", 1);
    top->create_prop("B", "x", 1);
    top->create_prop("A", "now text", 1);
    EXPECT_EQ(prop_names(*top), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(top->find_prop("A")->get_kind(), HX_PROP_STRING);
    EXPECT_TRUE(top->delete_prop("b", 1));
    EXPECT_FALSE(top->delete_prop("a", 0));
    for (const char* name : {"P1", "P2"})
        top->create_prop(name, 0);
    // The walk deletes every odd-numbered property it visits and appends one named after it.
    // Traced: A is replaced by NA, P1 stays, P2 is replaced by NP2, NA stays, NP2 is replaced by
    // NNP2, and NNP2 stays. The iterator must step past each deleted entry and still reach the
    // appended ones.
    std::vector<std::string> seen;
    auto* iter = top->create_prop_iter();
    while (HX_PROPERTY* prop = iter->l_next()) {
        seen.emplace_back(prop->get_name());
        if (seen.size() % 2 == 1) {
            top->create_prop(("N" + seen.back()).c_str(), 1);
            top->delete_prop(prop);
        }
    }
    top->delete_prop_iter(iter);
    // Appends made during the walk are visited too.
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "P1", "P2", "NA", "NP2", "NNP2"}));
    EXPECT_EQ(prop_names(*top), (std::vector<std::string>{"P1", "NA", "NNP2"}));
    // get_type gives the fixed kind of a known property name and matches case-sensitively.
    HX_PROP_TYPE kind = HX_PROP_STRING;
    EXPECT_TRUE(HX_PROPERTY::get_type("CLKREF", kind) && kind == HX_PROP_PINREF);
    EXPECT_FALSE(HX_PROPERTY::get_type("clkref", kind));
}

// Lists sit in tables of the design and the library, apart from the objects.
TEST_F(DesignTest, PropertyListsStayWithTheirObjectsAndLeaveWithThem) {
    HX_LOGPRIM* prim = design->create_logprim(top, HX_PRIM_BUF, 0, "p");
    HX_LOGBLOCK* child = design->create_logblock(top, 1, "c");
    HX_SIGNAL* outer = design->create_signal(top, "o");
    HX_SIGNAL* inner = design->create_signal(child, "i");
    HX_PHYSBLOCK* phys = design->create_physblock(nullptr, 1, "phys");
    // One object of each kind that can hold a list: library, design, root block, primitive, pin,
    // signal, network, map signal and global signal. Each is given its index as WHO, so each one's
    // own list can be checked.
    HX_OBJECT* const objects[] = {&library,
                                  design,
                                  top,
                                  prim,
                                  prim->get_pin(1),
                                  outer,
                                  outer->get_network(),
                                  phys->create_map_signal(0, "m"),
                                  design->create_global_signal("G")};
    for (int32_t i = 0; i < 9; ++i)
        objects[i]->create_prop("WHO", i);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(objects[i]->find_prop("WHO")->get_int(), i);
        EXPECT_EQ(objects[i]->prop_count(), 1);
    }
    // Pin 0 of the primitive has no list until something is put on it, and the child's signal
    // never got one.
    EXPECT_EQ(prim->get_pin(0)->get_props(), nullptr);
    EXPECT_EQ(inner->find_prop("WHO"), nullptr);
    // A block holds its pins' lists, and has none of its own for that.
    child->get_pin(0)->create_prop("PIN_ONLY", 1);
    EXPECT_EQ(child->get_props(), nullptr);
    EXPECT_EQ(prop_names(*child->get_pin(0)), (std::vector<std::string>{"PIN_ONLY"}));

    // A join drops the lower network, whose place the next new one takes:
    // the newcomer starts with no list of its own.
    inner->get_network()->create_prop("LOWER", 1);
    ASSERT_NE(design->create_conn(outer, child, 0), nullptr);
    ASSERT_NE(design->create_conn(inner, child, 0), nullptr);
    // After the join, outer's network holds its own WHO followed by the lower net's LOWER.
    EXPECT_EQ(prop_names(*outer->get_network()), (std::vector<std::string>{"WHO", "LOWER"}));
    // Four rounds, so that every network made after the join, including the one in the dropped
    // network's place, must start without a list.
    for (int i = 0; i < 4; ++i) {
        HX_NETWORK* fresh = design->create_signal(top, "fresh")->get_network();
        EXPECT_EQ(fresh->get_props(), nullptr);
        fresh->create_prop("NEW", 1);
        EXPECT_EQ(prop_names(*fresh), (std::vector<std::string>{"NEW"}));
    }

    // A pin's inverted byte is kept as given, beside its neighbour's.
    HX_PIN* pin = prim->get_pin(0);
    // Bytes other than 0 and 1 are kept as given. Setting pin 1 each round shows the neighbour's
    // byte is undisturbed, and writing the byte never gives the pin a list.
    for (const uint8_t value : {7, 1, 0, 255, 2, 0}) {
        pin->set_inverted(value);
        prim->get_pin(1)->set_inverted(1);
        EXPECT_EQ(pin->get_inverted(), value);
        EXPECT_EQ(prim->get_pin(1)->get_inverted(), 1);
        EXPECT_EQ(pin->find_prop("WHO"), nullptr);
    }
}

TEST_F(DesignTest, BlocksPrimitivesAndPinsFollowTheRules) {
    // A second logical root is refused, but a physical root named top may sit beside it. Nothing
    // can be created under a primitive.
    EXPECT_EQ(design->create_logblock(nullptr, 2, "again"), nullptr);
    HX_PHYSBLOCK* phys = design->create_physblock(nullptr, 1, "top");
    HX_LOGBLOCK* a = design->create_logblock(top, 1, "a");
    HX_LOGPRIM* mem = design->create_logprim(top, HX_PRIM_RAMD, 2, "mem");
    EXPECT_EQ(design->create_logblock(mem, 1, "under a primitive"), nullptr);
    EXPECT_EQ(drain(top->create_child_iter()), (std::vector<HX_BLOCK*>{a, mem}));
    // Block iteration follows creation order across logical and physical blocks.
    EXPECT_EQ(drain(design->create_block_iter()), (std::vector<HX_BLOCK*>{top, phys, a, mem}));
    EXPECT_STREQ(mem->get_hiername(), "top/mem");
    EXPECT_EQ(phys->get_flags(), HX_BLK_PHYSICAL);
    // A RAMD of width 2 has two write and two read address pins between IN and CLK. get_prim_index
    // counts the pins of one role from 0, so RADR index 1 is pin 4 and index 2 does not exist.
    HX_PRIMITIVE* prim = mem->get_primitive();
    std::vector<std::string> names;
    for (uint16_t i = 0; i < prim->get_pin_count(); ++i)
        names.emplace_back(prim->get_prim_pin(i)->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"IN", "WADR0", "WADR1", "RADR0", "RADR1", "CLK",
                                               "CE", "OUT"}));
    std::vector<int> roles;
    for (uint16_t i = 0; i < prim->get_pin_count(); ++i)
        roles.push_back(prim->get_prim_pin(i)->get_role());
    EXPECT_EQ(roles, (std::vector<int>{HX_PPIN_IN, HX_PPIN_WADR, HX_PPIN_WADR, HX_PPIN_RADR,
                                       HX_PPIN_RADR, HX_PPIN_CLK, HX_PPIN_CE, HX_PPIN_OUT}));
    // set_mapinv keeps any byte, such as 7, and a later 0 clears an earlier 1, so the two pins
    // read 7 and 0, giving 70.
    mem->get_pin(3)->set_mapinv(7);
    mem->get_pin(4)->set_mapinv(1);
    mem->get_pin(4)->set_mapinv(0);
    EXPECT_EQ(mem->get_pin(3)->get_mapinv() * 10 + mem->get_pin(4)->get_mapinv(), 70);
    EXPECT_EQ(prim->get_prim_index(HX_PPIN_RADR, 1), 4);
    EXPECT_EQ(prim->get_prim_index(HX_PPIN_RADR, 2), HX_NO_INDEX);
    EXPECT_EQ(prim->get_prim_index(HX_PPIN_SEL, HX_NO_INDEX), HX_NO_INDEX);
    EXPECT_TRUE(prim->is_param_pin(HX_PPIN_WADR) && !prim->is_param_pin(HX_PPIN_IN));
    EXPECT_EQ(mem->get_pin(7)->get_dir(), HX_PIN_OUT);
    EXPECT_EQ(design->create_logprim(top, HX_PRIM_TRI, 5, nullptr)->get_pin(2)->get_dir(),
              HX_PIN_TRI);
    // Refused: an AND with HX_NO_INDEX as width, type 19, and a RAMD of width 40000.
    EXPECT_EQ(design->create_logprim(top, HX_PRIM_AND, HX_NO_INDEX, nullptr), nullptr);
    EXPECT_EQ(design->create_logprim(top, 19, 0, nullptr), nullptr);
    EXPECT_EQ(design->create_logprim(top, HX_PRIM_RAMD, 40000, nullptr), nullptr);

    // Kinds made in turn each keep their own pins, whatever was made before.
    const struct {
        int32_t type;
        uint16_t width;
        const char* pins;  // name:direction of each pin
    } kinds[] = {
        {HX_PRIM_AND, 2, "IN0:1 IN1:1 OUT:2"}, {HX_PRIM_AND, 3, "IN0:1 IN1:1 IN2:1 OUT:2"},
        {HX_PRIM_TRI, 5, "IN:1 CTL:1 OUT:3"},  {HX_PRIM_AND, 0, nullptr},
        {HX_PRIM_TRI, 9, "IN:1 CTL:1 OUT:3"},  {HX_PRIM_AND, 2, "IN0:1 IN1:1 OUT:2"},
    };
    for (const auto& kind : kinds) {
        HX_LOGPRIM* made = design->create_logprim(top, kind.type, kind.width, nullptr);
        ASSERT_EQ(made != nullptr, kind.pins != nullptr) << kind.type << " " << kind.width;
        if (made == nullptr) continue;
        std::string pins;
        for (uint16_t i = 0; i < made->get_pin_count(); ++i) {
            const HX_PIN* pin = made->get_pin(i);
            pins += (i ? " " : "") + std::string(pin->get_name()) + ":" +
                    std::to_string(pin->get_dir());
        }
        EXPECT_EQ(pins, kind.pins) << kind.type << " " << kind.width;
    }

    // The first find_pin builds a name index for this 40-pin block. Later renames must show in the
    // next lookup: p33 is gone, q is found case-insensitively with flag 1, and renaming p7 to its
    // own name still finds it.
    HX_LOGBLOCK* wide = design->create_logblock(top, 40, "wide");
    for (uint16_t i = 0; i < 40; ++i)
        wide->get_pin(i)->set_name(("p" + std::to_string(i)).c_str());
    EXPECT_EQ(wide->find_pin("p33", 0), 33);  // builds the index
    EXPECT_TRUE(wide->check_pins(0));
    wide->get_pin(33)->set_name("q");
    wide->get_pin(7)->set_name("p7");
    EXPECT_EQ(wide->find_pin("p33", 0), HX_NO_INDEX);
    EXPECT_EQ(wide->find_pin("Q", 1), 33);
    EXPECT_EQ(wide->find_pin("p7", 0), 7);
    // check_pins(0) fails while two pins share a name and passes once they are emptied;
    // check_pins(1) does not accept the two empty names.
    wide->get_pin(5)->set_name("q");
    EXPECT_FALSE(wide->check_pins(0));
    wide->get_pin(5)->set_name("");
    wide->get_pin(6)->set_name("");
    EXPECT_TRUE(wide->check_pins(0));
    EXPECT_FALSE(wide->check_pins(1));
    wide->get_pin(9)->set_name("");
    wide->get_pin(9)->set_name(nullptr);  // absent and empty names stay apart
    EXPECT_EQ(wide->get_pin(9)->get_name(), nullptr);
    wide->get_pin(9)->set_name("");
    EXPECT_STREQ(wide->get_pin(9)->get_name(), "");
}

// Long names and many objects cross chunk and huge-page boundaries of the arenas.
// Enough signals to fill the growing signal chunks and two of full size.
TEST_F(DesignTest, NamesAndSignalsSurviveEveryKindOfChunk) {
    // The hint of 10 is far below the 70000 blocks and signals made, so the arenas must grow past
    // it.
    design->expect(10, 10);  // a hint that the design outgrows
    // A 300000-character name needs more room than an ordinary chunk; a second one is made after
    // the loop to check that the arenas still take one.
    const std::string long_name(300000, 'n');
    HX_SIGNAL* big = design->create_signal(top, long_name.c_str());
    std::vector<HX_BLOCK*> blocks;
    std::vector<HX_SIGNAL*> signals;
    // Names get 0 to 22 extra characters, so their lengths vary and fall at different places in a
    // chunk. Even i connects its signal to pin 0 and odd i to pin 1.
    for (int i = 0; i < 70000; ++i) {
        blocks.push_back(design->create_logprim(
            top, HX_PRIM_BUF, 0, ("s" + std::to_string(i) + std::string(i % 23, 'x')).c_str()));
        signals.push_back(design->create_signal(top, std::to_string(i).c_str()));
        design->create_conn(signals[i], blocks[i], static_cast<uint16_t>(i % 2));
    }
    EXPECT_EQ(big->get_name(), long_name);
    EXPECT_EQ(design->create_signal(top, long_name.c_str())->get_name(), long_name);
    // Each block's pins must still point back to it, and only the connected pin has an outer
    // signal.
    for (int i = 0; i < 70000; ++i) {
        ASSERT_EQ(blocks[i]->get_name(), "s" + std::to_string(i) + std::string(i % 23, 'x'));
        ASSERT_EQ(blocks[i]->get_pin(1)->get_block(), blocks[i]);
        ASSERT_EQ(blocks[i]->get_pin(i % 2)->get_outer_signal(), signals[i]);
        ASSERT_EQ(blocks[i]->get_pin(1 - i % 2)->get_outer_signal(), nullptr);
        ASSERT_EQ(signals[i]->get_name(), std::to_string(i));
    }
}

// Objects made in chunks that a thread of the design faults in ahead, with
// the supply stopped, ended and started again midway; a design that goes
// with its supply still running takes the thread along.
TEST_F(DesignTest, ObjectsMadeInChunksMadeAheadStayWhole) {
    // The test requires the supply to start only when the machine has at least two hardware
    // threads.
    ASSERT_TRUE(design->supply_objects_ahead() || std::thread::hardware_concurrency() < 2);
    std::vector<HX_BLOCK*> blocks;
    for (int i = 0; i < 120000; ++i) {
        // Creation carries on through each change of the supply: stopped at 40000, ended at 60000
        // and started again at 80000. Every object must be whole, whichever state made its chunk.
        if (i == 40000) design->stop_objects_supply();
        if (i == 60000) design->end_objects_supply();
        if (i == 80000) design->supply_objects_ahead();
        blocks.push_back(
            design->create_logprim(top, HX_PRIM_AND, 2, ("g" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 120000; ++i) {
        ASSERT_EQ(blocks[i]->get_name(), "g" + std::to_string(i));
        ASSERT_EQ(blocks[i]->get_pin(2)->get_block(), blocks[i]);
    }
    // This design still has its supply running when its library goes out of scope at the end of
    // the test.
    HX_LIBRARY other("other", 0);
    HX_DESIGN* left_running = other.create_design("d");
    left_running->supply_objects_ahead();
    left_running->create_logblock(nullptr, 2, "top");
}

// Two long lists under a size hint: the root's and a block's children and
// signals, which take room for the rest of the hint once long, and then
// outgrow it.
TEST_F(DesignTest, LongListsKeepEveryEntryAcrossTheHint) {
    // The hint is 3000 blocks and 3000 signals, and 6000 of each are made. Below 2600, odd i goes
    // to sub and even i to top; from 2600 on, all go to top. Both lists first interleave, then
    // top's alone grows past the hint.
    design->expect(3000, 3000);
    HX_LOGBLOCK* sub = design->create_logblock(top, 0, "sub");
    std::vector<HX_BLOCK*> in_top{sub}, in_sub;
    std::vector<HX_SIGNAL*> top_signals, sub_signals;
    for (int i = 0; i < 6000; ++i) {
        const bool to_sub = i < 2600 && i % 2 == 1;
        HX_BASELOGBLOCK* parent = to_sub ? static_cast<HX_BASELOGBLOCK*>(sub) : top;
        const std::string name = std::to_string(i);
        (to_sub ? in_sub : in_top)
            .push_back(design->create_logprim(parent, HX_PRIM_BUF, 0, name.c_str()));
        (to_sub ? sub_signals : top_signals).push_back(design->create_signal(parent, name.c_str()));
    }
    // Every list must come back whole and in creation order.
    EXPECT_EQ(drain(top->create_child_iter()), in_top);
    EXPECT_EQ(drain(sub->create_child_iter()), in_sub);
    EXPECT_EQ(drain(top->create_signal_iter()), top_signals);
    EXPECT_EQ(drain(sub->create_signal_iter()), sub_signals);
}

// The lower net is the larger one: the joined network is built from its ring
// but keeps the upper net's tag, properties, highest signal and place.
TEST_F(DesignTest, JoinedNetworksKeepTheUpperNetsIdentity) {
    // k is under u2, m under u1 and n under top. k and m meet across u2's pin first; then n
    // outside u1's pin brings m's network into its own.
    HX_LOGBLOCK* u1 = design->create_logblock(top, 1, "u1");
    HX_LOGBLOCK* u2 = design->create_logblock(u1, 1, "u2");
    HX_SIGNAL* n = design->create_signal(top, "n");
    HX_SIGNAL* other = design->create_signal(top, "other");
    HX_SIGNAL* m = design->create_signal(u1, "m");
    HX_SIGNAL* k = design->create_signal(u2, "k");
    ASSERT_NE(design->create_conn(k, u2, 0), nullptr);
    ASSERT_NE(design->create_conn(m, u2, 0), nullptr);
    ASSERT_NE(design->create_conn(m, u1, 0), nullptr);
    // A second connection on the same side of a pin is refused, and so is a signal two levels
    // above the block.
    EXPECT_EQ(design->create_conn(m, u1, 0), nullptr);  // side taken
    EXPECT_EQ(design->create_conn(n, u2, 0), nullptr);  // two levels down
    n->get_network()->create_prop("SIDE", "upper", 1);
    m->get_network()->create_prop("SIDE", "lower", 1);
    m->get_network()->create_prop("FROM_M", 1);
    const uint32_t tag_n = n->get_network()->get_tag();
    const uint32_t tag_m = m->get_network()->get_tag();

    // All three signals now share one network. It has n's tag, n as its highest signal and name
    // source, n's SIDE over m's, and m's extra FROM_M. m's tag no longer finds anything.
    ASSERT_NE(design->create_conn(n, u1, 0), nullptr);
    HX_NETWORK* net = k->get_network();
    EXPECT_EQ(n->get_network(), net);
    EXPECT_EQ(net->get_tag(), tag_n);
    EXPECT_EQ(net->get_highest_signal(), n);
    EXPECT_EQ(net->get_member_count(), 3u);
    EXPECT_STREQ(net->find_prop("SIDE")->get_text(), "upper");
    EXPECT_NE(net->find_prop("FROM_M"), nullptr);
    EXPECT_EQ(hx_find_net_tag(design, tag_n), net);
    EXPECT_EQ(hx_find_net_tag(design, tag_m), nullptr);
    EXPECT_EQ(drain(design->create_network_iter()),
              (std::vector<HX_NETWORK*>{net, other->get_network()}));
    EXPECT_STREQ(net->get_name(), "top/n");
    EXPECT_EQ(u1->get_pin(0)->get_inner_signal(), m);
    EXPECT_EQ(u1->get_pin(0)->get_outer_signal(), n);
    // A block from another library's design cannot be connected.
    HX_LIBRARY elsewhere("other", 0);
    HX_LOGBLOCK* x = elsewhere.create_design("x")->create_logblock(nullptr, 1, "x");
    EXPECT_EQ(design->create_conn(n, x, 0), nullptr);
}

// Joins drop networks whose memory new ones take over: slots and tags stay apart.
TEST_F(DesignTest, NetworksMadeAfterJoinsKeepTagsAndPlacesApart) {
    // Each round makes a 4-pin child and joins an outer and an inner signal across each pin,
    // dropping four networks; a fresh signal must then get a network of its own. Each round leaves
    // 4 joined networks and 1 fresh, so 50 rounds leave 250.
    for (int round = 0; round < 50; ++round) {
        HX_LOGBLOCK* child = design->create_logblock(top, 4, nullptr);
        for (uint16_t i = 0; i < 4; ++i) {
            design->create_conn(design->create_signal(top, "o"), child, i);
            design->create_conn(design->create_signal(child, "i"), child, i);
        }
        EXPECT_EQ(design->create_signal(top, "fresh")->get_network()->get_member_count(), 1u);
    }
    std::set<uint32_t> tags;
    size_t live = 0;
    // Every filled slot must hold a network that gives that slot as its own, is found again by its
    // tag, has a tag no other live network uses, and lists as many signals as its member count.
    for (size_t slot = 0; slot < design->network_slots(); ++slot) {
        HX_NETWORK* net = design->network_at(slot);
        if (net == nullptr) continue;
        ++live;
        EXPECT_EQ(net->get_slot(), slot);
        EXPECT_EQ(design->find_net_tag(net->get_tag()), net);
        EXPECT_TRUE(tags.insert(net->get_tag()).second);
        EXPECT_EQ(drain(net->create_signal_iter()).size(), net->get_member_count());
    }
    EXPECT_EQ(live, design->network_count());
    EXPECT_EQ(live, 50u * 5);
}

// A merged signal's connections, properties and the rest of its net move to the global.
TEST_F(DesignTest, MergeSignalsMovesEverythingToTheGlobal) {
    // n connects to a's pin 1, the inside of top's pin 0 and the outside of u1's pin 0, whose
    // inside is m, so n's network also holds m.
    HX_LOGPRIM* a = design->create_logprim(top, HX_PRIM_BUF, 0, "a");
    HX_LOGBLOCK* u1 = design->create_logblock(top, 1, "u1");
    HX_SIGNAL* n = design->create_signal(top, "n");
    HX_SIGNAL* other = design->create_signal(top, "other");
    HX_SIGNAL* m = design->create_signal(u1, "m");
    design->create_conn(n, a, 1);
    design->create_conn(n, top, 0);
    design->create_conn(m, u1, 0);
    design->create_conn(n, u1, 0);
    n->create_prop("SIG_ALIAS", "x", 1);
    n->get_network()->create_prop("KEEP", 7);
    HX_SIGNAL* vcc = design->create_global_signal("vcc");
    EXPECT_EQ(design->create_global_signal("vcc"), nullptr);
    const uint32_t global_tag = vcc->get_network()->get_tag();
    // merge_signals takes the merged signal by reference and sets it to the global on success;
    // only a global can be the target.
    HX_SIGNAL* ref = n;
    EXPECT_FALSE(design->merge_signals(other, ref, 0, 0));  // not a global
    ASSERT_TRUE(design->merge_signals(vcc, ref, 0, 0));
    EXPECT_EQ(ref, vcc);
    // vcc takes n's connections in their order, top's pin 0 now sees vcc inside, and n is gone
    // from top's signals.
    EXPECT_EQ(conn_blocks(vcc), (std::vector<HX_BLOCK*>{a, top, u1}));
    EXPECT_EQ(top->get_pin(0)->get_inner_signal(), vcc);
    EXPECT_EQ(drain(top->create_signal_iter()), (std::vector<HX_SIGNAL*>{other}));
    // The network keeps the global's tag and the global as its highest signal and takes n's
    // network properties, while n's own properties pass to vcc. Only vcc's and other's networks
    // remain.
    HX_NETWORK* net = vcc->get_network();
    EXPECT_EQ(m->get_network(), net);
    EXPECT_EQ(net->get_tag(), global_tag);
    EXPECT_EQ(net->get_highest_signal(), vcc);
    EXPECT_EQ(net->find_prop("KEEP")->get_int(), 7);
    EXPECT_STREQ(vcc->find_prop("SIG_ALIAS")->get_text(), "x");
    EXPECT_EQ(design->network_count(), 2u);
    EXPECT_EQ(drain(top->create_global_siglist(1)), (std::vector<HX_SIGNAL*>{vcc}));
    vcc->set_name("vdd");  // a renamed global is found by its new name only
    EXPECT_EQ(design->find_global_signal("vdd"), vcc);
    EXPECT_EQ(design->find_global_signal("vcc"), nullptr);
    // Deleted signals leave no trace: a block's only one, a global merged away.
    HX_SIGNAL* gnd = design->create_global_signal("gnd");
    HX_LOGBLOCK* u2 = design->create_logblock(top, 0, "u2");
    HX_SIGNAL* lone = design->create_signal(u2, "lone");
    // Merging u2's only signal leaves u2 empty. Merging one global into another removes it from
    // the global list and from lookups. u2 can still take new signals afterwards.
    ASSERT_TRUE(design->merge_signals(vcc, lone, 0, 0));
    ASSERT_TRUE(design->merge_signals(vcc, gnd, 0, 0));
    EXPECT_TRUE(u2->isempty());
    EXPECT_EQ(drain(u2->create_signal_iter()), std::vector<HX_SIGNAL*>{});
    EXPECT_EQ(drain(design->create_global_iter()), (std::vector<HX_SIGNAL*>{vcc}));
    EXPECT_EQ(design->find_global_signal("gnd"), nullptr);
    EXPECT_EQ(design->create_signal(u2, "again")->get_block(), u2);
}

TEST_F(DesignTest, MapSignalsAndPhysicalParents) {
    HX_LOGBLOCK* u1 = design->create_logblock(top, 2, "u1");
    HX_LOGBLOCK* u2 = design->create_logblock(top, 1, "u2");
    HX_PHYSBLOCK* chip = design->create_physblock(nullptr, 0, "top");
    HX_PHYSBLOCK* slot = design->create_physblock(chip, 2, "slot");
    // A map signal sits at one pin index of a physical block: a second at the same index, or one
    // at index 2 of a two-pin block, is refused.
    HX_MAPSIGNAL* m = slot->create_map_signal(1, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(slot->create_map_signal(1, "again"), nullptr);
    EXPECT_EQ(slot->create_map_signal(2, "out of range"), nullptr);
    // Its connections list the owning block first and then logical blocks. A pin already
    // connected, or slot itself, is refused.
    ASSERT_NE(m->create_mapconn(u1, 0), nullptr);
    EXPECT_EQ(m->create_mapconn(u1, 0), nullptr);
    EXPECT_EQ(m->create_mapconn(slot, 0), nullptr);
    EXPECT_EQ(u1->get_pin(0)->get_map_signal(), m);
    EXPECT_EQ(conn_blocks(m), (std::vector<HX_BLOCK*>{slot, u1}));
    // Once u1 is placed under slot, placing it under chip is refused, and a physical block cannot
    // be given a parent this way. Logical children are listed in the order they were placed.
    EXPECT_TRUE(design->set_block_phys_parent(u2, slot));
    EXPECT_TRUE(design->set_block_phys_parent(u1, slot));
    EXPECT_FALSE(design->set_block_phys_parent(u1, chip));
    EXPECT_FALSE(design->set_block_phys_parent(slot, chip));
    EXPECT_EQ(drain(slot->create_log_child_iter()), (std::vector<HX_BLOCK*>{u2, u1}));
}

// Grafting copies a design's contents into an instance (what the copies hold
// the builder's grafted texts show); the copies share names that must outlive
// the designs they came from.
TEST(GraftTest, CopiesContentsAndGlobalsAndOutliveTheSource) {
    HX_LIBRARY library("lib", 0);
    HX_DESIGN* leaf = library.create_design("leaf");
    // The root has pins a (an input) and y. The buffer b has its output renamed Q, with map
    // inversion 2, and a pull-up named OBJ_$p is tied to the global gnd.
    HX_LOGBLOCK* root = leaf->create_logblock(nullptr, 2, "leaf");
    root->get_pin(0)->set_name("a");
    root->get_pin(0)->set_dir(HX_PIN_IN);
    root->get_pin(1)->set_name("y");
    HX_LOGPRIM* buf = leaf->create_logprim(root, HX_PRIM_BUF, 0, "b");
    buf->get_pin(1)->set_name("Q");
    buf->get_pin(1)->set_mapinv(2);
    HX_SIGNAL* a = leaf->create_signal(root, "a");
    HX_SIGNAL* y = leaf->create_signal(root, "y");
    leaf->create_conn(a, root, 0);
    leaf->create_conn(a, buf, 0);
    leaf->create_conn(y, buf, 1);
    leaf->create_conn(y, root, 1);
    leaf->create_conn(leaf->create_global_signal("gnd"),
                      leaf->create_logprim(root, HX_PRIM_PULLUP, 0, "OBJ_$p"), 0);
    EXPECT_TRUE(leaf->holds_invented_form());  // the writer's form of name, carried by grafts

    // Held by a unique_ptr so the test can destroy mid partway through.
    auto mid = std::make_unique<HX_DESIGN>(&library, "mid");
    HX_LOGBLOCK* mid_root = mid->create_logblock(nullptr, 0, "mid");
    mid->create_signal(mid_root, "filler");  // so that tags differ from leaf's
    // A block whose pin names differ from leaf's root (z instead of y) is refused by graft, and
    // instantiating nothing is refused.
    HX_LOGBLOCK* wrong = mid->create_logblock(mid_root, 2, "leaf");
    wrong->get_pin(1)->set_name("z");
    EXPECT_EQ(mid->graft(wrong, leaf, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(mid->instantiate(mid_root, nullptr, 0), nullptr);
    EXPECT_FALSE(mid->holds_invented_form());
    // instantiate makes a block typed after leaf, with leaf's pin directions. graft then fills
    // that block, returns it and reports in globals the global names it used. A second graft into
    // the now filled block is refused.
    HX_LOGBLOCK* inst = mid->instantiate(mid_root, leaf, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_STREQ(inst->find_prop("TYPE")->get_text(), "leaf");
    EXPECT_EQ(inst->get_pin(0)->get_dir(), HX_PIN_IN);
    DARRAY_NAME globals;
    ASSERT_EQ(mid->graft(inst, leaf, 0, 0, &globals, 0), inst);
    EXPECT_EQ(mid->graft(inst, leaf, 0, 0, nullptr, 0), nullptr);  // no longer empty
    ASSERT_EQ(globals.count(), 1);
    EXPECT_STREQ(globals[0], "gnd");
    EXPECT_TRUE(mid->holds_invented_form());
    auto children = drain(inst->create_child_iter());
    auto signals = drain(inst->create_signal_iter());
    ASSERT_EQ(children.size(), 2u);
    ASSERT_EQ(signals.size(), 2u);
    // The pull-up's copy is tied to a gnd global of mid's own, which mid did not have before the
    // graft.
    EXPECT_EQ(children[1]->get_pin(0)->get_outer_signal(), mid->find_global_signal("gnd"));
    const HX_PIN* copied = children[0]->get_pin(1);  // name and map inversion copied, role kept
    EXPECT_EQ(copied->get_name() + std::to_string(copied->get_mapinv() * 10 + copied->get_role()),
              "Q21");

    HX_LIBRARY other("other", 0);
    HX_DESIGN* last = other.create_design("last");
    // A second level of grafting, into another library.
    HX_LOGBLOCK* outer = last->instantiate(last->create_logblock(nullptr, 0, "last"), mid.get(), 1);
    ASSERT_EQ(last->graft(outer, mid.get(), 0, 0, nullptr, 0), outer);
    // After mid is destroyed and leaf's root pin is renamed, the copies still read the old
    // hierarchical and pin names, so the shared names follow neither change.
    mid.reset();
    root->get_pin(0)->set_name("renamed");
    // Child 1 is the copy of inst, because mid's refused block named leaf came first.
    auto copies = drain(drain(outer->create_child_iter())[1]->create_child_iter());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_STREQ(copies[0]->get_hiername(), "last/mid/leaf/b");
    EXPECT_STREQ(copies[0]->get_parent()->get_pin(0)->get_name(), "a");
}

TEST(LibraryTest, NamesAndAliasesFollowTheCaseSenseFlag) {
    // With case sense off, Cpu and CPU clash and aliases match in any case. An alias that differs
    // only in case from an existing alias is refused.
    HX_LIBRARY lib("lib", 0);
    HX_DESIGN* cpu = lib.create_design("Cpu");
    EXPECT_EQ(lib.create_design("CPU"), nullptr);
    EXPECT_TRUE(lib.alias_design("cpu", "core"));
    EXPECT_FALSE(lib.alias_design("nothing", "x"));
    EXPECT_FALSE(lib.alias_design("cpu", "CORE"));
    EXPECT_EQ(lib.find_design("Core"), cpu);
    // Turning case sense on makes lookups exact, so cpu becomes a name of its own. Turning it off
    // again is then refused, and the setting stays at 1.
    ASSERT_TRUE(lib.set_casesense(1));
    EXPECT_EQ(lib.find_design("cpu"), nullptr);
    ASSERT_NE(lib.create_design("cpu"), nullptr);
    EXPECT_FALSE(lib.set_casesense(0));  // Cpu and cpu would become one name
    EXPECT_EQ(lib.get_casesense(), 1);
}

}  // namespace
