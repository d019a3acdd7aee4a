// Round trips between the netlist database and text netlists.
//
// Text to database to text is stable after one pass: a text T0 read and
// written gives T1, T1 read and written gives T2, and T1 and T2 are the same
// bytes apart from the time stamp on the first line. Checked on texts written from random designs
// and libraries (the examples test does the same for the bundled examples), and on the real
// netlists of the shared netlists folder (VRX_NETLISTS overrides where that is): the EPFL circuits,
// converted at test time with its aig2vrx.py, and three processor cores read as designs (the last
// design is the top).
//
// Database to text to database gives an equal design, for every design the
// text format can express (vrx_test::RandomDesignOptions::text_expressible
// makes only such designs; the comparison pairs objects by their place in
// the hierarchy, as vrx_test::CompareOptions::structural describes). What
// text cannot express, found in the writer and reader and by experiment:
// - names: absent or empty ones (written as "OBJ_$<number>", which reads
//   back as that name), a double quote in a name, names beyond 1022 bytes;
//   duplicate names among a block's pins, among siblings or among a block's
//   signals (text joins objects by name);
// - a block with children becomes a DESIGN of its own, named by its
//   hierarchical name: in a library these must not clash, and a library read
//   back holds those designs beside the original ones;
// - signals of blocks without children (such blocks have no section), signals
//   that no pin names and that carry no network property, global signals on
//   the outer side of root pins, merged signals;
// - USER values other than 1, USER on physical blocks; primitive pin
//   directions other than the role's own; primitives of width 1;
// - empty map-signal names; map inversion except on pins of map connections; map
//   connections to a logical block placed in another physical block;
// - properties whose kind their name and value do not give back on reading
//   (an integer under a free name reads back as a string, an empty string as
//   a flag, a string starting with '@' as a parameter), integers of
//   INT32_MIN, floats that "%f" rounds, timing values and pin references off
//   the pins of child blocks, object references, properties of root blocks
//   and root pins, signal properties other than SIG_ALIAS, USER_ALIAS and
//   RECOVERED_NAME (the rest belongs to the network), names that the reader
//   takes for itself (NAME, TYPE, CONN, ...);
// - a library's name (taken from the file name);
// - global signals that no child pin carries;
// - a pin reference anywhere but last among its pin's properties (the reader
//   attaches it once all pins of the block are named);
// - creation orders (of a block's signals, of connections, of networks): the
//   reader makes objects in the order the text names them, so that of
//   several signals equally high in a network another may be the highest
//   and name the network.
// And text to database to text: a library read from text holds a design per
// block with children beside the design that holds the block; written again,
// such a design appears only as the section it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "design_compare.h"
#include "hx_file.h"
#include "hx_library.h"
#include "msg_capture.h"
#include "random_design.h"
#include "scratch_dir.h"
#include "vrx.h"

namespace {

namespace fs = std::filesystem;

/// Reports that are not status lines or the design-rule check's findings.
std::string reports(const MsgCapture& capture) {
    std::string out;
    for (const CapturedMsg& m : capture.messages())
        if (m.level != PORT_MSG_STATUS && m.module != "Hxb" && !m.text.starts_with("DRC "))
            out += m.module + ": " + m.text;
    return out;
}

/// The text without its time stamp line, so that texts of two runs compare.
std::string normalised(const std::string& text) {
    const std::size_t start = text.find("// Created ");
    return start == std::string::npos ? text : text.substr(text.find('\n', start) + 1);
}

/// Reads the text `in` (design-rule errors leave it complete all the same),
/// hands the converter to `check`, then deletes what was read. A `clean` read
/// reports nothing but the design-rule check's findings.
void read_text(const std::string& in, bool is_design, const std::function<void(VRX&)>& check,
               bool clean = true) {
    MsgCapture capture;
    HX_LIBRARY* library = nullptr;
    {
        VRX vrx;
        const VX_STATUS read = vrx.vrx_read(in.c_str(), is_design ? 1 : 0, 0, 0);
        EXPECT_TRUE(read == VX_OK || read == VX_DRC_ERROR) << in;
        library = vrx.get_library();
        if (library != nullptr) check(vrx);
    }
    if (clean) {
        EXPECT_EQ(reports(capture), "") << in;
    }
    EXPECT_TRUE(capture.exits().empty());
    if (library != nullptr) hx_env.delete_library(library);
}

/// T0 -> T1 -> T2 in `dir`; T1 and T2 must be the same bytes but for the time stamp.
void expect_stable(const std::string& t0, const ScratchDir& dir, bool is_design) {
    std::string texts[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::string out = dir.file("t" + std::to_string(pass + 1) + ".vrx");
        read_text(
            pass == 0 ? t0 : dir.file("t1.vrx"), is_design,
            [&](VRX& vrx) { EXPECT_EQ(vrx.vrx_write(out.c_str(), nullptr, 0), VX_OK); }, false);
        texts[pass] = normalised(ScratchDir::read_file(out));
    }
    EXPECT_TRUE(texts[0] == texts[1]) << t0;
}

/// Stores a design (`library` null) or a library as a database file, then writes it as text.
bool database_to_text(const std::string& db, const std::string& text, HX_DESIGN* design,
                      HX_LIBRARY* library) {
    ScratchDir::write_file(
        db, library != nullptr ? HX_FILE_IO::encode(*library) : HX_FILE_IO::encode(*design));
    MsgCapture capture;
    VRX vrx;
    const bool done =
        vrx.hxb_read(db.c_str()) == VX_OK && vrx.vrx_write(text.c_str(), nullptr, 0) == VX_OK;
    EXPECT_TRUE(done) << db << ": " << reports(capture);
    return done;
}

// Database -> text -> database gives an equal design or library, and the
// text is stable after one pass, read as a design (the last one) or a library.
TEST(RoundTrip, ExpressibleRandomDesignsAndLibrariesComeBackEqualAndStable) {
    vrx_test::RandomDesignOptions options;
    options.text_expressible = true;
    vrx_test::CompareOptions compare;
    compare.structural = true;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ScratchDir dir;
        options.flat = seed % 4 == 0;
        const bool whole_library = seed % 3 == 0;
        HX_LIBRARY* original = whole_library
                                   ? vrx_test::make_random_library(hx_env, seed, 3, options)
                                   : hx_env.create_library("work", 0);
        HX_DESIGN* design = whole_library ? nullptr : original->create_design("top");
        if (design != nullptr) vrx_test::fill_random_design(*design, seed, options);
        const std::string name = whole_library ? original->get_name() : "top";
        const std::string text = dir.file(name + ".vrx");  // the library's name on reading
        const std::string db = dir.file(name + (whole_library ? ".hxl" : ".hxb"));
        if (database_to_text(db, text, design, design ? nullptr : original)) {
            compare.extra_designs = whole_library;
            read_text(text, !whole_library, [&](VRX& vrx) {
                EXPECT_EQ(whole_library
                              ? vrx_test::compare_libraries(*original, *vrx.get_library(), compare)
                              : vrx_test::compare_designs(*design, *vrx.get_design(), compare),
                          "");
            });
            if (whole_library) expect_stable(text, dir, true);
            expect_stable(text, dir, !whole_library);
        }
        hx_env.delete_library(original);
    }
}

// The real netlists: the EPFL circuits converted at test time with the
// netlists folder's aig2vrx.py, and three processor cores read as designs.
TEST(RoundTrip, RealNetlistsAreStable) {
    const char* from_env = std::getenv("VRX_NETLISTS");
    const fs::path root =
        from_env != nullptr && *from_env != '\0' ? from_env : VRX_DEFAULT_NETLISTS;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no netlists folder at " << root;
    ScratchDir dir;
    std::vector<std::string> texts;
    for (const char* core : {"serv/serv.vrx", "picorv32/picorv32.vrx", "biriscv/biriscv.vrx"})
        texts.push_back((root / core).string());
    const bool python = std::system("python3 -c '' >/dev/null 2>&1") == 0;
    if (!python) std::printf("[  SKIPPED ] the EPFL circuits: python3 is missing\n");
    if (python && fs::is_directory(root / "epfl")) {
        for (const auto& entry : fs::directory_iterator(root / "epfl")) {
            if (entry.path().extension() != ".aig") continue;
            texts.push_back(dir.file(entry.path().stem().string() + ".vrx"));
            const std::string command = "python3 '" + (root / "aig2vrx.py").string() + "' '" +
                                        entry.path().string() + "' -o '" + texts.back() +
                                        "' >/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    for (const std::string& t0 : texts) {
        SCOPED_TRACE(t0);
        ASSERT_TRUE(fs::exists(t0));
        // The sanitizers slow reading and writing down several times over.
        if (VRX_SANITIZED && fs::file_size(t0) > 6'000'000) {
            std::printf("[  SKIPPED ] %s: too large for a sanitized build\n", t0.c_str());
            continue;
        }
        expect_stable(t0, dir, true);
    }
}

// A design file of the first format, written by the tools of that time from
// format1.vrx beside it, reads to the design of its text, and written again
// (in today's format) reads to the same.
TEST(RoundTrip, FilesOfTheFirstFormatStillRead) {
    const std::string dir_in = VRX_TEST_DATA;
    ASSERT_EQ(ScratchDir::read_file(dir_in + "/format1.hxb").substr(12, 4),
              std::string("\1\0\0\0", 4));
    ScratchDir dir;
    const std::string again = dir.file("again.hxb");
    MsgCapture capture;
    // One converter at a time; what each read stays in the environment.
    const auto read = [](const std::string& path, const std::string& write_to) {
        VRX vrx;
        const VX_STATUS status = path.ends_with(".vrx") ? vrx.vrx_read(path.c_str(), 1, 0, 0)
                                                        : vrx.hxb_read(path.c_str());
        EXPECT_EQ(status, VX_OK) << path;
        if (!write_to.empty()) {
            EXPECT_EQ(vrx.hxb_write(write_to.c_str()), VX_OK);
        }
        return vrx.get_design();
    };
    HX_DESIGN* from_text = read(dir_in + "/format1.vrx", "");
    HX_DESIGN* from_old = read(dir_in + "/format1.hxb", again);
    HX_DESIGN* from_new = read(again, "");
    ASSERT_TRUE(from_text && from_old && from_new) << reports(capture);
    EXPECT_EQ(vrx_test::compare_designs(*from_text, *from_old), "");
    EXPECT_EQ(vrx_test::compare_designs(*from_text, *from_new), "");
    EXPECT_EQ(ScratchDir::read_file(again).substr(12, 4), std::string("\2\0\0\0", 4));
    for (HX_DESIGN* design : {from_text, from_old, from_new})
        hx_env.delete_library(design->get_library());
}

// Deeper than any call stack: every walk over the hierarchy keeps its own
// stack. Unnamed blocks keep the text linear in depth.
TEST(RoundTrip, HundredThousandLevelsCrossFilesGraftsAndTheWriter) {
    constexpr uint32_t kDepth = 100'000;
    ScratchDir dir;
    HX_LIBRARY* library = hx_env.create_library("deep", 0);
    HX_DESIGN* chain = library->create_design("chain");
    HX_BLOCK* block = chain->create_logblock(nullptr, 1, "chain");
    for (uint32_t level = 0; level <= kDepth; ++level) {
        block->get_pin(0)->set_name("p");
        block->get_pin(0)->set_dir(HX_PIN_IN);
        if (level == kDepth) break;
        HX_SIGNAL* net = chain->create_signal(block, "n");
        chain->create_conn(net, block, 0);
        block = chain->create_logblock(static_cast<HX_BASELOGBLOCK*>(block), 1, nullptr);
        chain->create_conn(net, block, 0);
    }
    const auto deepest = [](const HX_DESIGN& design) {
        uint32_t depth = 0;
        for (size_t i = 0; i < design.block_count(); ++i)
            depth = std::max(depth, design.block_at(i)->get_depth());
        return depth;
    };
    const std::string text = dir.file("chain.vrx");
    ASSERT_TRUE(database_to_text(dir.file("chain.hxb"), text, chain, nullptr));
    const std::string written = ScratchDir::read_file(text);
    std::size_t sections = 0;
    for (std::size_t at = 0; (at = written.find("\nDESIGN ", at)) != std::string::npos; ++at)
        ++sections;
    EXPECT_EQ(sections, kDepth);
    {
        MsgCapture capture;
        VRX vrx;
        ASSERT_EQ(vrx.hxb_read(dir.file("chain.hxb").c_str()), VX_OK);
        EXPECT_EQ(vrx_test::compare_designs(*chain, *vrx.get_design()), "");
        hx_env.delete_library(vrx.get_library());
    }
    HX_DESIGN* outer = library->create_design("outer");
    HX_LOGBLOCK* instance =
        outer->instantiate(outer->create_logblock(nullptr, 0, "outer"), chain, 1);
    ASSERT_NE(outer->graft(instance, chain, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(deepest(*outer), kDepth + 1);
    hx_env.delete_library(library);
}

}  // namespace
