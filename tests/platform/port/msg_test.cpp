/*
 * Checks the message layer. A Port_MsgManData is bound to a module, a file stem, a line and a
 * revision, and issues printf-style messages at each level; Port_MsgDispatcher routes them to a
 * sink and counts them. MsgCapture takes over the sink and the exit handler for one test, so a
 * fatal message is recorded with its exit code and control returns. The death test and the
 * default_sink test use the real handlers instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "msg_capture.h"
#include "port_msg.h"

namespace {

constexpr const char* kRev = "$Revision: 1.3 $";

// Port_SourceStem drops the directory and only the last extension, so "x.tar.gz" gives "x.tar"; it
// works in constant expressions.
static_assert(Port_SourceStem("../s/basvrx.cpp") == "basvrx");
static_assert(Port_SourceStem("basvxread") == "basvxread");
static_assert(Port_SourceStem("dir.d/x.tar.gz") == "x.tar");

// All five non-fatal levels carry the same location fields, and printf conversions apply, e.g. %x
// of 255 gives "ff". None of these levels requests an exit.
TEST(Messages, EveryLevelCarriesItsLocationAndFormattedText) {
    MsgCapture capture;
    const Port_MsgManData msg = Port_MsgManData::createObject("Quorra", "basvrx", 42, kRev);
    msg.issueStatus("reading %s ...\n", "top.vrx");
    msg.issueInfo("info %d", 1);
    msg.issueWarning("warn %s", "w");
    msg.issueError("error %c", 'e');
    msg.issueInternal("internal %x", 255u);

    const auto& got = capture.messages();
    ASSERT_EQ(got.size(), 5u);
    const Port_MsgLevel levels[] = {PORT_MSG_STATUS, PORT_MSG_INFO, PORT_MSG_WARNING,
                                    PORT_MSG_ERROR, PORT_MSG_INTERNAL};
    const char* texts[] = {"reading top.vrx ...\n", "info 1", "warn w", "error e", "internal ff"};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].level, levels[i]);
        EXPECT_EQ(got[i].text, texts[i]);
        EXPECT_EQ(got[i].module, "Quorra");
        EXPECT_EQ(got[i].file, "basvrx");
        EXPECT_EQ(got[i].line, 42);
        EXPECT_EQ(got[i].revision, kRev);
    }
    EXPECT_TRUE(capture.exits().empty());
}

// The macro supplies this source file's stem and its own line, which is why the expected line is
// taken one above the call.
TEST(Messages, MacroTakesTheSourceStemAndLine) {
    MsgCapture capture;
    const int line = __LINE__ + 1;
    PORT_MSG("Quorra", kRev).issueWarning("x");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].file, "msg_test");
    EXPECT_EQ(capture.messages()[0].line, line);
}

// Under capture, issueFatal records the message, passes 2 to the exit handler and then returns. A
// direct Port_MsgDispatcher::exit reaches the same handler.
TEST(Messages, FatalReachesTheExitHandlerWithItsCodeAndControlReturns) {
    MsgCapture capture;
    PORT_MSG("Quorra", kRev).issueFatal(2, "multiple concurrent VX objects\n");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].level, PORT_MSG_FATAL);
    EXPECT_EQ(capture.messages()[0].text, "multiple concurrent VX objects\n");
    EXPECT_EQ(capture.exits(), std::vector<int>{2});

    Port_MsgDispatcher::exit(5);
    EXPECT_EQ(capture.exits(), (std::vector<int>{2, 5}));
}

// The default handler writes the fatal line to stderr and ends the process with the given code,
// which EXPECT_EXIT checks in a child process.
TEST(MessagesDeathTest, DefaultExitHandlerEndsTheProcessWithTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PORT_MSG("Quorra", kRev).issueFatal(7, "boom %d", 7), testing::ExitedWithCode(7),
                "FATAL_ERROR:Quorra - boom 7\n");
}

// A 10000-byte argument shows the formatted text is not cut to a fixed buffer. The distinct first
// and last characters catch a loss at either end.
TEST(Messages, TextOfTenThousandBytesArrivesWhole) {
    MsgCapture capture;
    std::string big(10000, 'n');
    big[0] = 'A';
    big[9999] = 'Z';
    PORT_MSG("Quorra", kRev).issueError("Line number %d: %s\n", 12, big.c_str());

    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text, "Line number 12: " + big + "\n");
}

// Internal and fatal messages count as errors, so one error, one internal and one fatal make 3;
// status and info are not counted. Resetting first clears totals left by earlier tests.
TEST(Messages, DispatcherCountsErrorsAndWarnings) {
    MsgCapture capture;
    Port_MsgDispatcher::reset_counts();
    const Port_MsgManData msg = PORT_MSG("Quorra", kRev);
    msg.issueStatus("s");
    msg.issueInfo("i");
    msg.issueWarning("w");
    msg.issueWarning("w");
    msg.issueError("e");
    msg.issueInternal("x");
    msg.issueFatal(1, "f");
    EXPECT_EQ(Port_MsgDispatcher::num_warnings(), 2);
    EXPECT_EQ(Port_MsgDispatcher::num_errors(), 3);
    Port_MsgDispatcher::reset_counts();
    EXPECT_EQ(Port_MsgDispatcher::num_errors(), 0);
}

// Status text goes to stdout unchanged, with no prefix and no added newline. The other levels go
// to stderr as "LEVEL:module - text", with a newline added only when the text lacks one.
TEST(Messages, DefaultSinkFormatsEachLevel) {
    const Port_MsgLocation where{"Quorra", "basvrx", 1, kRev};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Port_MsgDispatcher::default_sink(PORT_MSG_STATUS, where, "   writing VRX file 'a' ...\n");
    Port_MsgDispatcher::default_sink(PORT_MSG_STATUS, where, "no line end");
    Port_MsgDispatcher::default_sink(PORT_MSG_INFO, where, "i");
    Port_MsgDispatcher::default_sink(PORT_MSG_WARNING, where, "w\n");
    Port_MsgDispatcher::default_sink(PORT_MSG_ERROR, where, "e");
    Port_MsgDispatcher::default_sink(PORT_MSG_INTERNAL, where, "x");
    Port_MsgDispatcher::default_sink(PORT_MSG_FATAL, where, "f\n");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "   writing VRX file 'a' ...\nno line end");
    EXPECT_EQ(err,
              "INFO:Quorra - i\n"
              "WARNING:Quorra - w\n"
              "ERROR:Quorra - e\n"
              "INTERNAL_ERROR:Quorra - x\n"
              "FATAL_ERROR:Quorra - f\n");
}

}  // namespace
