// The grammar: which statements a text makes, with which arguments, in which
// order, at which line, and where errors stop the parse.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder.h"
#include "ut_btr_tree.h"

namespace {

// Every case runs through the plain parse and the one on a thread of its own.
class Parser : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(PlainAndOverlapped, Parser, testing::Bool());

using Events = std::vector<std::string>;

std::string parse_error(int line) {
    return "ERROR: Line number " + std::to_string(line) + ": parse error\n";
}

const std::string kLib = "do_library_props({}) @1";
const std::string kD = "begin_design(d, {}) @1";
const std::string kB = "begin_block(b, 65535, 0, {}) @1";

struct Case {
    std::string text;
    int32_t result;
    Events events;
};

TEST_P(Parser, StatementsTheirArgumentsAndTheirLines) {
    const std::string map_head = "DESIGN d { BLOCK b\n";
    const Events map_start = {kLib, kD, "begin_block(b, 65535, 0, {}) @2", "end_block() @2"};
    auto map = [&](Events more) {
        Events all = map_start;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"// VRX netlist\n(P=1 Q)\nDESIGN top (R=x) {\n BLOCK top 2 (NAME=top) {\n"
         "  PIN a (TYPE=IN CONN=a)\n }\n BLOCK u1 (NAME=u1)\n SIGNAL a (GLOBAL)\n}\n",
         0,
         {"do_library_props({P=1, Q=}) @2", "begin_design(top, {R=x}) @3",
          "begin_block(top, 2, 0, {NAME=top}) @4", "do_pin(a, {TYPE=IN, CONN=a}) @5",
          "end_block() @6", "begin_block(u1, 65535, 0, {NAME=u1}) @7", "end_block() @8",
          "do_signal(a, VX_SIGNAL, {GLOBAL=}) @8", "end_design() @9"}},
        {"DESIGN a b { }\nDESIGN \"DESIGN\" 7 {}",
         0,
         {kLib, "add_alias(a, b) @1", "add_alias(DESIGN, 7) @2"}},
        // Nothing behind the offending "(" is read: the NUL would be reported.
        {std::string("DESIGN a b (\0P=1) { }", 21), 1, {kLib, parse_error(1)}},
        {"// a\n// b\n", 1, {"do_library_props({}) @3", parse_error(3)}},
        {"(A)\n", 1, {"do_library_props({A=}) @1", parse_error(2)}},
        {"DESIGN d {\n}", 1, {kLib, kD, parse_error(2)}},
        {"DESIGN d { BLOCK b { PIN p\n", 1, {kLib, kD, kB, "do_pin(p, {}) @2", parse_error(2)}},
        {"DESIGN d { BLOCK b } }",
         1,
         {kLib, kD, kB, "end_block() @1", "end_design() @1", parse_error(1)}},
        // A statement without a list or pin block is complete once the next
        // token is read: its action shows that token's line.
        {"DESIGN d {\nPHYSPRIM AND 2\n\nPHYSSIGNAL n\n}",
         0,
         {kLib, kD, "begin_prim(AND, 2, 1, {}) @4", "end_block() @4",
          "do_signal(n, VX_PHYSSIGNAL, {}) @5", "end_design() @5"}},
        {"DESIGN d { PRIM BUF {} PHYSBLOCK p (A) {\n} }",
         0,
         {kLib, kD, "begin_prim(BUF, 65535, 0, {}) @1", "end_block() @1",
          "begin_block(p, 65535, 1, {A=}) @1", "end_block() @2", "end_design() @2"}},
        {"DESIGN 1 {\nBLOCK 5 6\nBLOCK x 70000 { PIN 007 (007=0010) }\n}",
         0,
         {kLib, "begin_design(1, {}) @1", "begin_block(5, 6, 0, {}) @3", "end_block() @3",
          "WARNING: Line number 3: width 70000 is above 65535: its low 16 bits, 4464, are used\n",
          "begin_block(x, 4464, 0, {}) @3", "do_pin(7, {7=10}) @3", "end_block() @3",
          "end_design() @4"}},
        // A digit run above the int range is a name, never a width.
        {"DESIGN d { BLOCK 99999999999 BLOCK x 99999999999 }",
         1,
         {kLib, kD, "begin_block(99999999999, 65535, 0, {}) @1", "end_block() @1",
          "begin_block(x, 65535, 0, {}) @1", "end_block() @1", parse_error(1)}},
        {"DESIGN d { SIGNAL s BLOCK b }", 1, {kLib, kD, parse_error(1)}},
        {"DESIGN d { BLOCK b SIGNAL s MAPSIGNAL p { } SIGNAL t }",
         1,
         {kLib, kD, kB, "end_block() @1", "do_signal(s, VX_SIGNAL, {}) @1",
          "do_mapsignal(p, null, null) @1", parse_error(1)}},
        {map_head + "MAPSIGNAL pb {\nMAPCONN lb\nMAPCONN lb2 p2 (INV)\n}\n}", 0,
         map({"do_mapsignal(pb, null, null) @2", "add_mapconn(lb, null, {}) @4",
              "add_mapconn(lb2, p2, {INV=}) @4", "end_design() @6"})},
        {map_head + "MAPSIGNAL pb p (P=1)\n}", 1,
         map({"do_mapsignal(pb, p, {P=1}) @2", parse_error(3)})},
        {map_head + "MAPSIGNAL pb p\n{ MAPCONN a \"\" } MAPSIGNAL q {}}", 0,
         map({"do_mapsignal(pb, p, {}) @3", "add_mapconn(a, , {}) @3",
              "do_mapsignal(q, null, null) @3", "end_design() @3"})},
        // The one-name head is complete as soon as the token behind it is no name.
        {map_head + "MAPSIGNAL pb\n(P=1) { }", 1,
         map({"do_mapsignal(pb, null, null) @3", parse_error(3)})},
        {"(A = \"x y\" B=\"\" C \"D E\"=007)",
         1,
         {"do_library_props({A=x y, B=, C=, D E=7}) @1", parse_error(1)}},
        {"(A=1B=2)", 1, {parse_error(1)}},  // 1B is one word: "=" has no name before it
        // Scanner errors leave the parse running.
        {"DESIGN \"" + std::string(1023, 'n') + "\" { BLOCK b }\n" +
             std::string("DESIGN d {\0 BLOCK b }", 21),
         0,
         {kLib, "ERROR: Line number 1: maximum string length exceeded\n", "begin_design(, {}) @1",
          kB, "end_block() @1", "end_design() @1", "begin_design(d, {}) @2",
          "ERROR: Line number 2: invalid NUL byte in input\n", "begin_block(b, 65535, 0, {}) @2",
          "end_block() @2", "end_design() @2"}},
    };
    for (const Case& c : cases) {
        Recorder r{GetParam()};
        EXPECT_EQ(r.parse(c.text), c.result) << c.text;
        EXPECT_EQ(r.events, c.events) << c.text;
        const auto errors = std::count_if(c.events.begin(), c.events.end(),
                                          [](const auto& e) { return e.rfind("ERROR", 0) == 0; });
        EXPECT_EQ(r.statuses.size(), static_cast<std::size_t>(errors)) << c.text;
    }
}

TEST_P(Parser, PropertyCountLimit) {
    std::string text = "(\n";  // P<k> stands on line k + 2
    for (int k = 0; k < 260; ++k)
        text += "P" + std::to_string(k) + "\n";
    Recorder r{GetParam()};
    EXPECT_EQ(r.parse(text + ")\n"), 1);
    ASSERT_EQ(r.events.size(), 6u);
    // A name alone is appended once the token behind it has been read.
    EXPECT_EQ(r.events[0], "ERROR: Line number 259: maximum property count exceeded\n");
    EXPECT_EQ(r.events[3], "ERROR: Line number 262: maximum property count exceeded\n");
    EXPECT_EQ(r.events[4].substr(0, 27), "do_library_props({P0=, P1=,");
    EXPECT_NE(r.events[4].find(", P255=}) @262"), std::string::npos);
}

// The twentieth error of a file, here from a builder, ends the run. The exit
// handler returns: the parse reads no further token (the NUL behind would be
// reported) and makes no further statement. Reports carry the whole text.
TEST_P(Parser, TwentiethErrorEndsTheRunAndNothingFollows) {
    std::string text = "DESIGN d {";
    for (int k = 1; k <= 20; ++k)
        text += " BLOCK b" + std::to_string(k) + " ()";
    const std::string name(5000, 'n');
    Recorder r{GetParam()};
    r.on_statement = [&](const std::string& entry) {
        if (entry.rfind("begin_block(b1,", 0) == 0) r.diag.warning(("no " + name).c_str());
        if (entry.rfind("begin_block", 0) == 0) r.diag.error("bad block");
    };
    EXPECT_EQ(r.parse(text + std::string("\0 }", 3)), 1);
    ASSERT_EQ(r.events.size(), 2u + 20 * 3 - 1 + 3);
    EXPECT_EQ(r.events[3], "WARNING: Line number 1: no " + name + "\n");
    EXPECT_EQ(std::vector<std::string>(r.events.end() - 4, r.events.end()),
              (Events{"begin_block(b20, 65535, 0, {}) @1", "ERROR: Line number 1: bad block\n",
                      "ERROR: maximum error limit reached...aborting\n", "exit(2)"}));
    EXPECT_EQ(r.statuses, std::vector<VX_PARSER_STATUS>(20, VX_PARSER_ERROR));
    EXPECT_EQ(r.diag.error_count(), 20);
}

void* failing_realloc(void*, std::size_t) {
    return nullptr;
}
void* realloc_no_growth(void* block, std::size_t size) {
    return block ? nullptr : std::realloc(block, size);
}

TEST_P(Parser, FatalScannerStopsEndTheRunSafely) {
    const std::pair<const char*, VX_REALLOC_FN> cases[] = {
        {"out of dynamic memory in yy_create_buffer()\n", failing_realloc},
        {"fatal error - scanner input buffer overflow\n", realloc_no_growth},
        {"input in flex scanner failed\n", nullptr},
    };
    for (const auto& [expected, allocator] : cases) {
        Recorder r{GetParam()};
        r.input("\"" + std::string(20000, 'x'));
        std::FILE* write_only = allocator ? nullptr : std::fopen("/dev/null", "w");
        if (allocator) r.scanner.realloc_fn = allocator;
        if (write_only) r.scanner.set_input(write_only);  // reading it fails
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.run(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_EQ(r.events, Events{"exit(2)"});
        if (write_only) std::fclose(write_only);
    }
}

}  // namespace

// A text of many read blocks, with statements that report and, the twentieth
// time, end the run far before the text's end: the overlapped parse makes the
// plain one's calls, reports and progress calls in its order. A statement that
// throws leaves it with the exception, its thread joined.
TEST(ParserOverlapped, KeepsTheOrderOfThePlainParse) {
    // Nets named short enough to be their own key words, longer, and longer
    // than a length byte counts; lines far apart; more properties than a
    // count byte counts.
    auto net = [](std::size_t k) {
        std::string name = "n";
        name += std::to_string(k);
        if (k % 7 == 0) name += "_is_longer";
        if (k % 101 == 0) name.append(300, 'x');
        return name;
    };
    std::string text = "(P=1)\nDESIGN d {\n BLOCK many 2 (";
    for (int k = 0; k < 255; ++k)
        text.append("P").append(std::to_string(k)).append("=1 ");
    text += ") { }\n";
    for (std::size_t k = 0; k < 4000; ++k) {
        text.append(" BLOCK b").append(std::to_string(k)).append(" 2 (NAME=x) { PIN p (CONN=");
        text.append(net(k)).append(") }\n");
        if (k % 13 == 0) text.append(k % 40, '\n');
    }
    auto parse = [&](bool overlapped, const std::string& throw_at) {
        Recorder r{overlapped};
        r.scanner.set_progress(
            [](void* events, uint64_t bytes) {
                static_cast<Events*>(events)->push_back("progress " + std::to_string(bytes));
            },
            &r.events);
        r.on_statement = [&](const std::string& entry) {
            if (entry == throw_at) throw std::runtime_error("full");
            if (entry.rfind("begin_block(b", 0) != 0 || r.events.size() % 97 != 0) return;
            r.diag.warning("odd block");
            r.diag.error("bad block");
        };
        const int32_t result = r.parse(text);
        return std::make_pair(result, r.events);
    };
    text += "}\n";
    const auto plain = parse(false, "");
    EXPECT_EQ(plain.second.back(), "exit(2)");
    EXPECT_GT(std::count_if(plain.second.begin(), plain.second.end(),
                            [](const auto& e) { return e.rfind("progress", 0) == 0; }),
              2);
    EXPECT_EQ(parse(true, ""), plain);
    EXPECT_THROW(parse(true, "do_pin(p, {CONN=n5})"), std::runtime_error);

    // Each pin's CONN value is keyed and previewed, in order, before its
    // statement comes; the plain parse keys nothing.
    Recorder ahead{true};
    std::size_t pins = 0;
    ahead.on_statement = [&](const std::string& entry) {
        if (entry.rfind("do_pin", 0) != 0) return;
        const uint64_t key = ut_key_word(net(pins).c_str());
        EXPECT_EQ(ahead.previews.at(pins), key);
        EXPECT_EQ(ahead.keys.at(pins), key);
        ++pins;
    };
    EXPECT_EQ(ahead.parse(text), 0);
    EXPECT_EQ(pins, 4000u);
    Recorder plain_keys;
    EXPECT_EQ(plain_keys.parse(text), 0);
    EXPECT_TRUE(plain_keys.keys.empty());
}
