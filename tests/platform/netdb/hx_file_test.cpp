// Database files: whole-structure round trips, and every damaged file refused
// with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "design_compare.h"
#include "file_size_limit.h"
#include "hx_file.h"
#include "hx_library.h"
#include "msg_capture.h"
#include "port_file.h"
#include "random_design.h"
#include "scratch_dir.h"
#include "sealed_file.h"
#include "ut_pages.h"
#include "ut_ptrfile.h"

namespace {

using Texts = std::vector<std::string>;
using vrx_test::compare_designs;
using vrx_test::compare_libraries;

// Frees the library through hx_env when it leaves scope, so a failed ASSERT that returns early
// still frees it; a null library, such as a refused read, is skipped.
struct LibraryOwner {
    HX_LIBRARY* library;
    ~LibraryOwner() {
        if (library != nullptr) hx_env.delete_library(library);
    }
};

// Returns true only if opening, writing and closing all succeed. The file is closed even when
// `write` fails, which lets tests check that a failed write leaves no file; if opening fails,
// `write` is never called.
bool store(const std::string& path, std::function<bool(UT_PTRFILE*)> write) {
    UT_PTRFILE file(Port::ACCESS_WRITE);
    if (Port::File::open(path.c_str(), &file, true) == nullptr) return false;
    const bool written = write(&file);
    return Port::File::close(&file) && written;
}

/// Reads as the converter does: the type first, then the content from the same file object.
HX_LIBRARY* load(const std::string& path, HX_FILE_TYPE want, bool ask_type = true) {
    UT_PTRFILE file(Port::ACCESS_READ);
    if (Port::File::open(path.c_str(), &file, true) == nullptr) return nullptr;
    // With ask_type false, type detection is skipped, so the create call below meets a file of the
    // wrong kind itself and issues its own refusal; tests rely on this to capture that message.
    if (ask_type && hx_env.get_file_type(&file) != want) return nullptr;
    HX_LIBRARY* library = nullptr;
    if (want == HX_FILE_LIBRARY) {
        library = hx_env.create_library(&file);
    } else if (HX_DESIGN* design = hx_env.create_design(&file, 0)) {
        // A design file yields the library that holds the design, so the caller's LibraryOwner
        // frees the design with it.
        library = design->get_library();
    }
    // Reached on every path after a successful open, whether the read was accepted or refused.
    Port::File::close(&file);
    return library;
}

/// The errors issued reading `bytes` as a design file; nothing may be left in memory.
Texts refusals_of(const std::string& path, const std::string& bytes) {
    ScratchDir::write_file(path, bytes);
    MsgCapture capture;
    // The library count is taken before the read so that a leaked library shows up as a difference
    // afterwards.
    const size_t libraries = hx_env.library_count();
    // The type check is skipped so that every damaged file goes through create_design and is
    // refused there, with its own message.
    LibraryOwner read{load(path, HX_FILE_DESIGN, false)};
    EXPECT_EQ(read.library, nullptr);
    // If a read is wrongly accepted, the one library it returns is allowed for, so this check
    // fails only when something beyond that library stays in memory.
    EXPECT_EQ(hx_env.library_count(), libraries + (read.library != nullptr));
    // Only error-level messages are returned; other levels captured during the read are ignored.
    return capture.texts(PORT_MSG_ERROR);
}

// Builds the single message expected from a refused read; for example, path "bad.hxb" and reason
// "x" give "cannot read database file 'bad.hxb': x\n".
Texts refusal(const std::string& path, const std::string& reason) {
    return {"cannot read database file '" + path + "': " + reason + "\n"};
}

// Blocks, signals, globals, connections, properties, map signals, merges.
const vrx_test::RandomDesignOptions kSmall{8, 8, 2, 20, 8, 2, 1};

// The output is fixed for a given seed. The source library is deleted on return, and only the
// encoded bytes are kept.
std::string small_design_bytes(uint64_t seed) {
    LibraryOwner owner{hx_env.create_library("source", 0)};
    HX_DESIGN* design = owner.library->create_design("top");
    vrx_test::fill_random_design(*design, seed, kSmall);
    return HX_FILE_IO::encode(*design);
}

// Checks the fast checksum against the portable one over the lengths where lane handling changes,
// plus one known value: CRC-32C of "123456789" is 0xE3069283. It also checks that checksums chain
// when a prior value is passed in, and that two separate checksums can be joined.
TEST(HxFile, ChecksumIsCrc32cWithOrWithoutProcessorSupport) {
    EXPECT_EQ(HX_FILE_IO::checksum("123456789", 9), 0xE3069283u);
    std::string bytes;
    // Fills a buffer whose bytes do not repeat in short cycles, so a lane joined at the wrong
    // offset would change the result.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 13));
    // Long runs are checksummed in lanes, joined at the end.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 1000u, 65535u, 65536u, 100003u, 200000u})
        EXPECT_EQ(HX_FILE_IO::checksum(bytes.data(), length),
                  HX_FILE_IO::checksum_portable(bytes.data(), length));
    // The third argument continues from an earlier value: the checksum of the first 10 bytes,
    // carried on over the next 990, must equal the checksum of all 1000 at once.
    EXPECT_EQ(HX_FILE_IO::checksum(bytes.data() + 10, 990, HX_FILE_IO::checksum(bytes.data(), 10)),
              HX_FILE_IO::checksum(bytes.data(), 1000));
    // checksum_join combines the checksums of two adjacent parts, given the second part's length;
    // splits 0 and 1000 cover an empty part on either side.
    for (size_t split : {0u, 1u, 20u, 999u, 1000u})
        EXPECT_EQ(HX_FILE_IO::checksum_join(
                      HX_FILE_IO::checksum(bytes.data(), split),
                      HX_FILE_IO::checksum(bytes.data() + split, 1000 - split), 1000 - split),
                  HX_FILE_IO::checksum(bytes.data(), 1000))
            << split;
}

// Every design and library comes back equal, and writing it again gives the same bytes.
TEST(HxFile, DesignsAndLibrariesRoundTripToTheSameBytes) {
    ScratchDir dir;
    for (uint64_t seed = 0; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seeds 2, 5, 8, … write library files, as does seed 0; all other seeds write a single
        // design. For example, seed 5 gives a library and seed 4 gives a design.
        const bool library = seed % 3 == 2 || seed == 0;  // 0: an empty library, empty design
        const std::string path = dir.file(library ? "lib.hxl" : "top.hxb");
        // Seed 0 builds an unnamed library holding one design with an empty name. Other library
        // seeds hold 1 + seed % 4 random designs; for example, seed 2 gives 3.
        LibraryOwner source{seed == 0 ? hx_env.create_library(nullptr, 1)
                            : library ? vrx_test::make_random_library(hx_env, seed, 1 + seed % 4)
                                      : hx_env.create_library("source", 0)};
        // Library seeds other than 0 make no design here, so `design` stays null for them.
        HX_DESIGN* design =
            seed == 0 || !library ? source.library->create_design(seed ? "top" : "") : nullptr;
        // Seed 0 counts as a library, so its design is never filled and stays empty.
        if (!library) vrx_test::fill_random_design(*design, seed);
        ASSERT_TRUE(store(path, [&](UT_PTRFILE* f) {
            return library ? hx_env.write_library(f, source.library)
                           : hx_env.write_design(f, design);
        }));
        // seed % 2 alternates the two reading paths: odd seeds ask for the type first, and even
        // seeds go straight to create.
        LibraryOwner read{load(path, library ? HX_FILE_LIBRARY : HX_FILE_DESIGN, seed % 2)};
        ASSERT_NE(read.library, nullptr);
        if (library) {
            EXPECT_EQ(compare_libraries(*source.library, *read.library), "");
            // Re-encoding must give the file's exact bytes, which shows that encoding depends only
            // on content.
            EXPECT_EQ(HX_FILE_IO::encode(*read.library), ScratchDir::read_file(path));
        } else {
            HX_DESIGN* copy = only_design(*read.library);
            // A design read from a file gets a library named after the design, not the source's
            // "source".
            EXPECT_STREQ(read.library->get_name(), "top");
            EXPECT_EQ(compare_designs(*design, *copy), "");
            EXPECT_EQ(HX_FILE_IO::encode(*copy), ScratchDir::read_file(path));
            // A control case: it shows that compare_designs does detect a difference.
            copy->create_global_signal("ANOTHER");  // the comparison sees it
            EXPECT_NE(compare_designs(*design, *copy), "");
        }
    }
}

// A file spans several pieces, a name fills more than one, and a global
// signal's connections span many rounds of a run.
TEST(HxFile, LargeDesignsRoundTripAcrossPiecesAndRuns) {
    // Sized so that the file spans several pieces and a single global signal gets connections on
    // every primitive pin.
    const vrx_test::RandomDesignOptions big{.blocks = 4000,
                                            .signals = 5000,
                                            .globals = 30,
                                            .connections = 16000,
                                            .props = 300,
                                            .map_signals = 40,
                                            .merges = 10};
    LibraryOwner source{hx_env.create_library("source", 0)};
    HX_DESIGN* design = source.library->create_design("top");
    vrx_test::fill_random_design(*design, 21, big);
    HX_SIGNAL* wide = design->create_global_signal("wide");
    for (size_t b = 0; b < design->block_count(); ++b) {
        HX_BLOCK* block = design->block_at(b);
        // Primitives only: a join could leave an object property naming a network that is gone.
        for (uint16_t p = 0; block->is_primitive() && p < block->get_pin_count(); ++p)
            design->create_conn(wide, block, p);
    }
    // Long names on primitives, which hold no signals: a network's name
    // (its highest signal's path) never repeats them, which would make
    // the comparison below copy megabytes per network.
    std::vector<HX_BLOCK*> named;
    // The search starts at index 1, so block 0 is never renamed.
    for (size_t b = 1; b < design->block_count() && named.size() < 3; ++b)
        if (design->block_at(b)->is_primitive()) named.push_back(design->block_at(b));
    ASSERT_EQ(named.size(), 3u);
    // Blocks 0 and 1 get 3 MiB names of 'b' and 'c', and block 2 gets a 5 MiB name of 'd': 11 MiB
    // in all, hence the size check below.
    for (size_t i = 0; i < named.size(); ++i)
        named[i]->set_name(
            std::string((i == 2 ? 5u : 3u) << 20, static_cast<char>('b' + i)).c_str());
    const std::string bytes = HX_FILE_IO::encode(*design);
    ASSERT_GT(bytes.size(), 11u << 20);
    std::string reason;
    // On refusal, `reason` receives the text; the caller's bytes are only read.
    auto read = HX_FILE_IO::decode(bytes.data(), bytes.size(), HX_FILE_DESIGN, reason);
    ASSERT_NE(read, nullptr) << reason;
    EXPECT_EQ(compare_designs(*design, *only_design(*read)), "");
    EXPECT_EQ(HX_FILE_IO::encode(*only_design(*read)), bytes);
    // Again from a buffer whose pages go back to the system once decoded.
    auto* owned = static_cast<char*>(UT_PAGES::buffer(bytes.size()));
    std::memcpy(owned, bytes.data(), bytes.size());
    auto again = HX_FILE_IO::decode(owned, bytes.size(), HX_FILE_DESIGN, reason, true);
    // The buffer is released before the decoded design is used, so the encode below shows the
    // design keeps nothing in those pages.
    UT_PAGES::release_buffer(owned, bytes.size());
    ASSERT_NE(again, nullptr) << reason;
    EXPECT_EQ(HX_FILE_IO::encode(*only_design(*again)), bytes);
    // And as the environment reads a file: the design takes the buffer's
    // decoded pages for its objects, and the buffer with them; a refusal
    // late in the file, once objects sit in those pages, leaves it.
    const auto in_buffer = [](const std::string& content) {
        // Reserves space, copies into it, then grows the size to cover the copied bytes, so the
        // buffer holds exactly `content`.
        auto buffer = std::make_unique<UT_PAGE_BYTES>();
        buffer->reserve(content.size());
        std::memcpy(buffer->data(), content.data(), content.size());
        buffer->grow(content.size());
        return buffer;
    };
    // The last byte is dropped and the file is sealed again, so the checksum passes and the
    // refusal comes late, from the content itself.
    auto damaged = in_buffer(sealed_file(bytes.substr(0, bytes.size() - 1)));
    EXPECT_EQ(HX_FILE_IO::decode(damaged, HX_FILE_DESIGN, reason), nullptr);
    EXPECT_EQ(reason, "corrupt (content ends early)");
    // After a refusal the caller still owns the buffer.
    EXPECT_NE(damaged, nullptr);
    auto buffer = in_buffer(bytes);
    auto taken = HX_FILE_IO::decode(buffer, HX_FILE_DESIGN, reason);
    ASSERT_NE(taken, nullptr) << reason;
    // An accepted decode takes the buffer, leaving the caller's pointer null.
    EXPECT_EQ(buffer, nullptr);
    HX_DESIGN& grown = *only_design(*taken);
    EXPECT_EQ(HX_FILE_IO::encode(grown), bytes);
    // Its arena goes on from there.
    for (int i = 0; i < 20000; ++i)
        ASSERT_NE(grown.create_signal(grown.get_log_root(), "later"), nullptr);
    EXPECT_GT(HX_FILE_IO::encode(grown).size(), bytes.size());
}

// A file large enough that its objects' fresh pages are made ahead on
// another thread while it decodes, until near its end: the design read
// writes the same file, whether the environment's buffer or the caller's
// bytes hold it.
TEST(HxFile, ADesignDecodedWithItsPagesMadeAheadIsTheOneWritten) {
    LibraryOwner source{hx_env.create_library("source", 0)};
    HX_DESIGN* design = source.library->create_design("top");
    HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
    const std::string padding(60, 'p');
    std::vector<HX_SIGNAL*> signals;
    // 120000 primitives and signals with names of about 65 characters push the file past 20 MiB,
    // large enough for pages to be made ahead.
    for (int i = 0; i < 120000; ++i) {
        const std::string name = padding + std::to_string(i);
        HX_LOGPRIM* buf = design->create_logprim(top, HX_PRIM_BUF, 0, name.c_str());
        signals.push_back(design->create_signal(top, name.c_str()));
        design->create_conn(signals.back(), buf, 1);
        // Pin 0 is wired to an earlier signal picked by stride. For example, i = 3 gives 3 * 7919
        // % 4 = 1, so signal 1 is used. Networks therefore join out of creation order.
        design->create_conn(signals[static_cast<std::size_t>(i) * 7919 % signals.size()], buf, 0);
    }
    const std::string bytes = HX_FILE_IO::encode(*design);
    ASSERT_GT(bytes.size(), 20u << 20) << bytes.size();
    auto buffer = std::make_unique<UT_PAGE_BYTES>();
    buffer->reserve(bytes.size());
    std::memcpy(buffer->data(), bytes.data(), bytes.size());
    buffer->grow(bytes.size());
    std::string reason;
    // This path decodes from the environment's buffer, which it takes.
    const auto taken = HX_FILE_IO::decode(buffer, HX_FILE_DESIGN, reason);
    ASSERT_NE(taken, nullptr) << reason;
    EXPECT_EQ(HX_FILE_IO::encode(*only_design(*taken)), bytes);
    // This path decodes from caller bytes, which it copies; both must re-encode to the same bytes.
    const auto copied = HX_FILE_IO::decode(bytes.data(), bytes.size(), HX_FILE_DESIGN, reason);
    ASSERT_NE(copied, nullptr) << reason;
    EXPECT_EQ(HX_FILE_IO::encode(*only_design(*copied)), bytes);
}

// A design of many signals has the records behind its blocks encoded beside
// them: they follow in order, properties and checksum included, also when
// many buffers of them wait (long names), and a write that fails on the way
// stops both.
TEST(HxFile, RecordsEncodedBesideTheBlocksFollowThemInOrder) {
    LibraryOwner source{hx_env.create_library("source", 0)};
    HX_DESIGN* design = source.library->create_design("top");
    vrx_test::fill_random_design(*design, 5, kSmall);
    const std::string padding(60, 'p');
    // 70000 signals with long names fill many buffers of records.
    for (int i = 0; i < 70000; ++i) {
        const std::string name = "late" + padding + std::to_string(i);
        HX_SIGNAL* signal = design->create_signal(design->get_log_root(), name.c_str());
        // Only i = 0, 9999, …, 69993 get the flag, so 8 signals carry a property spread through
        // the records.
        if (i % 9999 == 0) signal->create_prop("LATE", HX_PROP_FLAG);
    }
    const std::string bytes = HX_FILE_IO::encode(*design);
    ASSERT_GT(bytes.size(), 4u << 20);
    std::string reason;
    auto read = HX_FILE_IO::decode(bytes.data(), bytes.size(), HX_FILE_DESIGN, reason);
    ASSERT_NE(read, nullptr) << reason;
    EXPECT_EQ(compare_designs(*design, *only_design(*read)), "");
    EXPECT_EQ(HX_FILE_IO::encode(*only_design(*read)), bytes);

    ScratchDir dir;
    MsgCapture capture;
    const std::string path = dir.file("full.hxb");
    {
        // Caps file size for this scope only, so the write fails partway through the records; the
        // cap is lifted when the block ends.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(store(path, [&](UT_PTRFILE* f) { return hx_env.write_design(f, design); }));
    }
    // A write that fails partway removes its partial file.
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_EQ(capture.texts(PORT_MSG_ERROR),
              Texts{"cannot write database file '" + path + "': File too large\n"});
}

// Tags, the highest signal of equally high ones, and a tag property naming a
// network that a join took over all survive; new networks continue the numbering.
TEST(HxFile, NetworkTagsAndTagPropertiesSurvive) {
    HX_LIBRARY library("tags", 0);
    HX_DESIGN* d = library.create_design("top");
    HX_LOGBLOCK* top = d->create_logblock(nullptr, 0, "top");
    HX_LOGBLOCK* u1 = d->create_logblock(top, 3, "u1");
    HX_SIGNAL* inner = d->create_signal(u1, "x");
    HX_SIGNAL* a = d->create_signal(top, "a");
    HX_SIGNAL* b = d->create_signal(top, "b");
    HX_SIGNAL* g = d->create_global_signal("VCC");
    HX_SIGNAL* m = d->create_signal(u1, "m");
    HX_SIGNAL* merged = d->create_signal(top, "merged");
    // The tag of inner's network is taken before any connection; after the joins below, no network
    // has that tag any more, and following it leads to a's network.
    const uint32_t joined = inner->get_network()->get_tag();
    // m's network gets a property whose value is the tag that is about to be joined away.
    m->get_network()->create_prop("MERGEDTO", static_cast<int32_t>(joined));
    d->create_conn(inner, u1, 0);
    d->create_conn(inner, u1, 1);
    d->create_conn(b, u1, 1);
    d->create_conn(a, u1, 0);
    d->create_conn(g, u1, 2);
    // Merging the global VCC with `merged` exercises the path through merges.
    d->merge_signals(g, merged, 1, 0);
    ASSERT_EQ(d->find_net_tag(joined), nullptr);
    ASSERT_EQ(d->follow_net_tag(joined), a->get_network());

    const std::string bytes = HX_FILE_IO::encode(*d);
    std::string reason;
    auto read = HX_FILE_IO::decode(bytes.data(), bytes.size(), HX_FILE_DESIGN, reason);
    ASSERT_NE(read, nullptr) << reason;
    HX_DESIGN* copy = only_design(*read);
    // Tags 0 through 9 must match one for one in whether a network exists and, if so, in its name.
    for (uint32_t tag = 0; tag < 10; ++tag) {
        const HX_NETWORK* original = d->find_net_tag(tag);
        const HX_NETWORK* again = hx_find_net_tag(copy, tag);
        ASSERT_EQ(original == nullptr, again == nullptr) << "tag " << tag;
        EXPECT_STREQ(again ? again->get_name() : "", original ? original->get_name() : "");
    }
    const HX_NETWORK* m_again = copy->find_net_tag(m->get_network()->get_tag());
    ASSERT_NE(m_again, nullptr);
    // The property's value must resolve in the copy to the same network as a's current tag.
    const auto named = static_cast<uint32_t>(m_again->find_prop("MERGEDTO")->get_int());
    EXPECT_EQ(copy->find_net_tag(named), copy->find_net_tag(a->get_network()->get_tag()));
    // A new signal gets the same network tag in the original and in the copy, so the copy carries
    // on the numbering.
    EXPECT_EQ(d->create_signal(top, "n")->get_network()->get_tag(),
              copy->create_signal(copy->get_log_root(), "n")->get_network()->get_tag());
}

TEST(HxFile, EveryTruncationAndEverySingleByteChangeIsRefusedWithItsReason) {
    ScratchDir dir;
    const std::string path = dir.file("bad.hxb");
    const std::string bytes = small_design_bytes(5);
    // Kept under 4000 bytes because each length and each byte below costs a full read from disk.
    ASSERT_LT(bytes.size(), 4000u);
    const std::string size = std::to_string(bytes.size());
    // Every proper prefix is tried. Those shorter than kHeaderSize are reported against the
    // 32-byte header; longer ones are reported against the whole size.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::string n = std::to_string(length);
        ASSERT_EQ(refusals_of(path, bytes.substr(0, length)),
                  refusal(path, length < HX_FILE_IO::kHeaderSize
                                    ? "truncated (" + n + " bytes, the header alone takes 32)"
                                    : "truncated (" + n + " of " + size + " bytes)"));
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        // For each byte, 0x01 flips a single bit and 0xFF flips all eight.
        for (uint8_t mask : {0x01, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " mask " + std::to_string(mask));
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ mask);
            std::string reason = "corrupt (checksum mismatch)";
            uint64_t body = 0;
            // Reads bytes 16 to 23 of the changed file as a little-endian length; a file's total
            // size is this length plus the 32-byte header.
            for (int i = 7; i >= 0; --i)
                body = body << 8 | static_cast<uint8_t>(changed[16 + i]);
            const std::string announced = std::to_string(body + 32);
            // Bytes 0 to 7 identify the file, so any change there makes it not a database file at
            // all.
            if (at < 8) {
                reason = "not a netlist database file";
            } else if (at >= 16 && at < 24) {
                // A change to the length field is reported as truncated if the announced total
                // exceeds the real size, and as a size mismatch otherwise. Any other change fails
                // the checksum.
                reason =
                    body + 32 > bytes.size()
                        ? "truncated (" + size + " of " + announced + " bytes)"
                        : "corrupt (" + size + " bytes, the header announces " + announced + ")";
            }
            ASSERT_EQ(refusals_of(path, changed), refusal(path, reason));
        }
    }
}

// Content changed under a valid checksum: refused as corrupt, or read consistently.
TEST(HxFile, ContentChangesWithAValidChecksumAreRefusedOrReadConsistently) {
    const std::string bytes = small_design_bytes(7);
    int refused = 0;
    MsgCapture quiet;
    for (size_t at = HX_FILE_IO::kHeaderSize; at < bytes.size(); ++at) {
        for (uint8_t mask : {0x01, 0x10, 0xFF}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ mask);
            // The file is sealed again after the change, so the checksum passes and the content
            // checks are what decide.
            changed = sealed_file(changed);
            std::string reason;
            auto read = HX_FILE_IO::decode(changed.data(), changed.size(), HX_FILE_DESIGN, reason);
            if (read == nullptr) {
                ++refused;
                // Every refusal here must be reported as corrupt; truncation and header reasons
                // cannot apply to a freshly sealed file.
                EXPECT_EQ(reason.rfind("corrupt (", 0), 0u) << reason;
                continue;
            }
            // An accepted variant must re-encode into a file that decodes to an equal library.
            const std::string again = HX_FILE_IO::encode(*only_design(*read));
            auto reread = HX_FILE_IO::decode(again.data(), again.size(), HX_FILE_DESIGN, reason);
            ASSERT_NE(reread, nullptr) << "byte " << at << ": " << reason;
            EXPECT_EQ(compare_libraries(*read, *reread), "") << "byte " << at;
        }
    }
    // At least one change must be refused, so the content checks are shown to run.
    EXPECT_GT(refused, 0);
}

TEST(HxFile, InconsistentContentIsRefusedWithItsReason) {
    ScratchDir dir;
    const std::string path = dir.file("odd.hxb");
    const std::string bytes = small_design_bytes(8);
    // Pins the layout that the offsets below depend on: a four-byte little-endian name length at
    // 32 to 35, followed by the name.
    ASSERT_EQ(bytes.substr(32, 8), std::string("\3\0\0\0top\0", 8));  // the design's name
    const std::pair<std::function<void(std::string&)>, std::string> cases[] = {
        {[](std::string& b) { b += std::string(4, '\0'); }, "corrupt (bytes after the content)"},
        {[](std::string& b) { b[35] = '\x7f'; }, "corrupt (a name runs past the end)"},
        {[](std::string& b) { b.replace(45, 4, 4, '\xff'); },
         "corrupt (a count exceeds the content)"},
        {[](std::string& b) { b[12] = 0; }, "corrupt (bad header)"},
        {[](std::string& b) { b[12] = 3; },
         "written by a newer version (format 3, this version reads format 2)"},
    };
    for (const auto& [change, reason] : cases) {
        std::string changed = bytes;
        change(changed);
        EXPECT_EQ(refusals_of(path, sealed_file(changed)), refusal(path, reason));
    }
}

// Networks list their members: a member listed twice, or two sides of a pin
// left in different networks, is refused.
TEST(HxFile, NetworksThatDisagreeWithTheConnectionsAreRefused) {
    HX_LIBRARY library("nets", 0);
    HX_DESIGN* d = library.create_design("top");
    HX_LOGBLOCK* top = d->create_logblock(nullptr, 0, "top");
    HX_LOGBLOCK* u = d->create_logblock(top, 1, "u");
    HX_SIGNAL* a = d->create_signal(top, "a");  // file positions: a 0, b 1, x 2
    d->create_signal(top, "b");
    HX_SIGNAL* x = d->create_signal(u, "x");
    d->create_conn(a, u, 0);
    d->create_conn(x, u, 0);
    const std::string bytes = HX_FILE_IO::encode(*d);
    // The records of the networks {a, x} and {b}, less the first's tag:
    // highest signal, flags, member count, members.
    const std::string ax("\0\0\0\0\0\2\0\0\0\0\0\0\0\2\0\0\0", 17);
    const std::string b("\2\0\0\0\1\0\0\0\0\1\0\0\0\1\0\0\0", 17);
    // The two records must appear exactly once, so the replacement below hits them and nothing
    // else.
    ASSERT_EQ(bytes.find(ax + b), bytes.rfind(ax + b));
    const std::pair<std::string, std::string> cases[] = {
        {ax + b.substr(0, 13) + std::string(4, '\0'), "a signal is in two networks"},
        {ax.substr(0, 13) + b.substr(4, 4) + b.substr(0, 4) + b.substr(0, 4) + b.substr(8, 5) +
             b.substr(0, 4),
         "the networks do not match the connections"},
    };
    for (const auto& [change, reason] : cases) {
        std::string changed = bytes;
        const std::size_t at = changed.find(ax + b);
        ASSERT_NE(at, std::string::npos);
        // Each replacement is the same length as the records, so nothing after them moves; the
        // file is then sealed so only the network check can refuse it.
        changed = sealed_file(changed.replace(at, change.size(), change));
        std::string refusal;
        EXPECT_EQ(HX_FILE_IO::decode(changed.data(), changed.size(), HX_FILE_DESIGN, refusal),
                  nullptr);
        EXPECT_EQ(refusal, "corrupt (" + reason + ")");
    }
}

TEST(HxFile, ValuesThatNameNothingAreRefused) {
    const auto pinref = [](uint16_t pin, int32_t edge) {
        HX_PROP_PINREF_DATA record;
        record.pin = pin;
        record.edge = edge;
        return HX_PROPERTY::make_pinref("CLKREF", record);
    };
    const std::pair<std::function<void(HX_BLOCK*)>, std::string> cases[] = {
        {[&](HX_BLOCK* b) { b->get_pin(1)->create_prop(pinref(0, HX_EDGE_FALLING), nullptr); }, ""},
        {[](HX_BLOCK* b) { b->get_pin(0)->set_dir(HX_PIN_BI + 1); }, "a pin direction is unknown"},
        {[&](HX_BLOCK* b) { b->get_pin(1)->create_prop(pinref(2, HX_EDGE_RISING), nullptr); },
         "a pin reference names a pin its block does not have"},
        {[&](HX_BLOCK* b) { b->get_pin(1)->create_prop(pinref(0, 2), nullptr); },
         "a clock edge is unknown"},
        {[](HX_BLOCK* b) {
             b->create_prop(HX_PROPERTY::make_timing("SETUP", {1, 2, 4}), nullptr);
         },
         "a time unit is unknown"},
    };
    for (const auto& [change, reason] : cases) {
        HX_LIBRARY library("lib", 0);
        HX_DESIGN* design = library.create_design("d");
        // Each case gets a fresh library whose top block has 2 pins, pin 0 named "clk".
        HX_LOGBLOCK* top = design->create_logblock(nullptr, 2, "top");
        top->get_pin(0)->set_name("clk");
        change(top);
        const std::string bytes = HX_FILE_IO::encode(*design);
        std::string refusal;
        const auto read = HX_FILE_IO::decode(bytes.data(), bytes.size(), HX_FILE_DESIGN, refusal);
        // The read is refused exactly when a reason is expected.
        EXPECT_EQ(read == nullptr, !reason.empty()) << reason;
        EXPECT_EQ(refusal, reason.empty() ? "" : "corrupt (" + reason + ")");
    }
}

TEST(HxFile, TypeIsToldFromTheHeaderAndTheOtherKindIsRefused) {
    ScratchDir dir;
    ScratchDir::write_file(dir.file("d.hxb"), small_design_bytes(9));
    LibraryOwner lib{vrx_test::make_random_library(hx_env, 9, 2, kSmall)};
    ASSERT_TRUE(store(dir.file("l.hxl"),
                      [&](UT_PTRFILE* f) { return hx_env.write_library(f, lib.library); }));
    ScratchDir::write_file(dir.file("text.vrx"), "VRX 1\r\n");
    ScratchDir::write_file(dir.file("empty"), "");
    // The type comes from the header alone: a text file, an empty file and a file that is missing
    // are all unknown.
    for (const auto& [name, type] : {std::pair{"d.hxb", HX_FILE_DESIGN},
                                     {"l.hxl", HX_FILE_LIBRARY},
                                     {"text.vrx", HX_FILE_UNKNOWN},
                                     {"empty", HX_FILE_UNKNOWN},
                                     {"missing", HX_FILE_UNKNOWN}}) {
        UT_PTRFILE file(Port::ACCESS_READ);
        // The open result is not checked, so for "missing" get_file_type receives a file that
        // never opened and must report it as unknown.
        Port::File::open(dir.file(name).c_str(), &file, true);
        EXPECT_EQ(hx_env.get_file_type(&file), type) << name;
    }
    MsgCapture capture;
    const size_t libraries = hx_env.library_count();
    // The type check is skipped, so the create call itself refuses the other kind and leaves no
    // library behind.
    EXPECT_EQ(load(dir.file("d.hxb"), HX_FILE_LIBRARY, false), nullptr);
    EXPECT_EQ(load(dir.file("l.hxl"), HX_FILE_DESIGN, false), nullptr);
    EXPECT_EQ(hx_env.library_count(), libraries);
    Texts expected = refusal(dir.file("d.hxb"), "a design file, not a library file");
    expected.push_back(refusal(dir.file("l.hxl"), "a library file, not a design file")[0]);
    EXPECT_EQ(capture.texts(PORT_MSG_ERROR), expected);

    capture.clear();  // a quiet read says nothing
    UT_PTRFILE file(Port::ACCESS_READ);
    ASSERT_NE(Port::File::open(dir.file("text.vrx").c_str(), &file, true), nullptr);
    // The second argument 1 asks for a quiet read: refused with no message.
    EXPECT_EQ(hx_env.create_design(&file, 1), nullptr);
    EXPECT_TRUE(capture.messages().empty());
    // A null file is refused with an empty path in the message.
    EXPECT_EQ(hx_env.create_design(nullptr, 0), nullptr);
    EXPECT_EQ(capture.texts(PORT_MSG_ERROR), refusal("", "not open for reading"));
}

TEST(HxFile, AFailedWriteReportsAndLeavesNoFile) {
    ScratchDir dir;
    // Large enough that the output exceeds the 4096-byte cap below.
    const vrx_test::RandomDesignOptions big{.blocks = 3000, .signals = 3000, .connections = 6000};
    HX_LIBRARY library("source", 0);
    HX_DESIGN* design = library.create_design("top");
    vrx_test::fill_random_design(*design, 10, big);
    MsgCapture capture;
    const std::string path = dir.file("full.hxb");
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(store(path, [&](UT_PTRFILE* f) { return hx_env.write_design(f, design); }));
    }
    // A null design fails too; its message carries no system error text.
    EXPECT_FALSE(store(path, [&](UT_PTRFILE* f) { return hx_env.write_design(f, nullptr); }));
    // Neither failed write leaves a file behind.
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_EQ(capture.texts(PORT_MSG_ERROR),
              (Texts{"cannot write database file '" + path + "': File too large\n",
                     "cannot write database file '" + path + "'\n"}));
}

}  // namespace
