// The converter as a host meets it: one at a time, copies that read for
// themselves, and running out of memory as a fatal report, not a crash.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "msg_capture.h"
#include "scratch_dir.h"
#include "vrx.h"

namespace {

TEST(ConverterTest, SecondConverterIsFatalAndTheFirstsEndFreesTheSlot) {
    MsgCapture capture;
    auto first = std::make_unique<VRX>();
    {
        VRX second;  // the test's exit handler returns, so construction goes on
        ASSERT_EQ(capture.exits(), std::vector<int>{2});
        ASSERT_EQ(capture.messages().size(), 1u);
        const CapturedMsg& m = capture.messages()[0];
        EXPECT_EQ(m.module + "|" + m.file + "|" + m.revision + "|" + m.text,
                  "Quorra|../s/basvrx|$Revision: 1.2 $|multiple concurrent VX objects\n");
        EXPECT_EQ(m.level, PORT_MSG_FATAL);
    }
    first.reset();
    capture.clear();
    VRX third;
    EXPECT_TRUE(capture.messages().empty());
}

// A copy reads for itself, whether or not its source is still there, reports
// its own parse's outcome, and takes no slot of its own.
TEST(ConverterTest, CopiesReadTheirOwnTextAndStatus) {
    MsgCapture capture;
    ScratchDir dir;
    const std::string good = dir.file("good.vrx");
    const std::string bad = dir.file("bad.vrx");
    ScratchDir::write_file(good, "DESIGN top { BLOCK top 1 { PIN a (TYPE=IN) } }\n");
    ScratchDir::write_file(bad, "DESIGN top { BLOCK top 1 { PIN a (TYPE=IN) }\n");
    auto source = std::make_unique<VRX>();
    {
        VRX copy(*source);
        VRX assigned = copy;
        assigned = *source;
        VRX& same = assigned;
        assigned = same;
        EXPECT_EQ(assigned.vrx_read(bad.c_str(), 1, 0, 0), VX_PARSE_ERROR);
    }
    VRX copy(*source);
    EXPECT_EQ(copy.vrx_read(good.c_str(), 1, 0, 0), VX_OK);
    ASSERT_NE(copy.get_design(), nullptr);
    EXPECT_EQ(source->get_design(), nullptr);
    hx_env.delete_library(copy.get_library());
    source.reset();
    EXPECT_EQ(copy.vrx_read(bad.c_str(), 1, 0, 0), VX_PARSE_ERROR);
    EXPECT_TRUE(capture.exits().empty());
    VRX next;  // the copies left the slot free
    EXPECT_TRUE(capture.exits().empty());
}

// Merge records of a text that failed to parse are still resolved before
// the design is written as text, as before a database file is written.
TEST(ConverterTest, TextWrittenAfterAFailedParseHoldsNoMergeRecords) {
    MsgCapture capture;
    ScratchDir dir;
    const std::string bad = dir.file("bad.vrx");
    const std::string out = dir.file("out.vrx");
    ScratchDir::write_file(bad,
                           "DESIGN d { BLOCK d 1 { PIN a (TYPE=IN CONN=a) }\n"
                           "   SIGNAL a (MERGEDTO=d/b) SIGNAL b }\nDESIGN\n");
    VRX vrx;
    ASSERT_EQ(vrx.vrx_read(bad.c_str(), 1, 0, 0), VX_PARSE_ERROR);
    ASSERT_EQ(vrx.vrx_write(out.c_str(), nullptr, 0), VX_OK);
    const std::string text = ScratchDir::read_file(out);
    EXPECT_NE(text.find("SIGNAL a (MERGEDTO=d/b)"), std::string::npos) << text;
    EXPECT_EQ(text.find("VX_"), std::string::npos) << text;
}

// Reads `path` under a memory limit, as a host whose exit handler returns:
// 0 when the read ends in one fatal report and an error status.
int read_out_of_memory(const std::string& path) {
    const rlimit limit{300u << 20, 300u << 20};
    setrlimit(RLIMIT_AS, &limit);
    MsgCapture capture;
    VRX vrx;
    const VX_STATUS status = vrx.vrx_read(path.c_str(), 1, 0, 0);
    const std::vector<std::string> fatal = capture.texts(PORT_MSG_FATAL);
    const bool reported = fatal.size() == 1 && capture.exits() == std::vector<int>{2} &&
                          fatal[0].starts_with("out of memory while building design 'd");
    return status == VX_PARSE_ERROR && reported ? 0 : 1;
}

// Each design grafts the one before twice: 2^40 blocks from a few kilobytes.
TEST(ConverterTest, RunningOutOfMemoryReturnsAnErrorToAHostThatCarriesOn) {
    if (VRX_SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit the limit";
    ScratchDir dir;
    std::string text = "DESIGN d0 { BLOCK d0 1 { PIN a (TYPE=IN CONN=a) } }\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string d = "d" + std::to_string(i), use = " BLOCK d" + std::to_string(i - 1);
        text += "DESIGN " + d + " { BLOCK " + d + " 1 { PIN a (TYPE=IN CONN=a) }" + use +
                " 1 (NAME=u1) { PIN a (CONN=a) }" + use + " 1 (NAME=u2) { PIN a (CONN=a) } }\n";
    }
    ScratchDir::write_file(dir.file("doubling.vrx"), text);
    EXPECT_EXIT(std::_Exit(read_out_of_memory(dir.file("doubling.vrx"))),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
