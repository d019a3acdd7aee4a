// Both tools' progress line and -q: progress only on a terminal, erased before
// messages and at the end of each step; quiet runs print errors only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chain_netlist.h"
#include "tool_progress.h"
#include "tool_run.h"

namespace {

using vrx_test::chain_netlist;

using namespace std::chrono_literals;

/// Each message starts at the start of a line: the progress line was erased.
void expect_alone(const std::string& output, const std::string& message) {
    const std::size_t at = output.find(message);
    ASSERT_NE(at, std::string::npos) << message << " missing from:\n" << output;
    ASSERT_GT(at, 0u);
    EXPECT_TRUE(output[at - 1] == '\r' || output[at - 1] == '\n') << output;
}

/// The output ends in blanks that overwrite the last progress text.
void expect_erased_at_end(const std::string& output) {
    ASSERT_TRUE(output.ends_with(" \r")) << output;
    const std::size_t start = output.rfind('\r', output.size() - 2);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(output.find_first_not_of(' ', start + 1), output.size() - 1) << output;
}

class ToolProgressTest : public vrx_test::ToolShell {
  protected:
    void SetUp() override { ScratchDir::write_file(dir_.file("chain.vrx"), chain_netlist(6000)); }

    /// Standard output and error of `command`, run on one new pseudo-terminal.
    std::string on_terminal(const std::string& command) {
        const vrx_test::ToolRun r = shell("script -qec '" + command + "' /dev/null </dev/null");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.out;
    }
};

TEST_F(ToolProgressTest, TerminalShowsEachStepAndEraseItBeforeMessages) {
    const std::string read = on_terminal("$V chain.vrx");
    EXPECT_NE(read.find("\rreading chain.vrx: "), std::string::npos) << read;
    EXPECT_NE(read.find(" kB of "), std::string::npos) << read;
    EXPECT_NE(read.find("\rwriting chain.hxb: "), std::string::npos) << read;
    expect_alone(read, "DRC complete");
    expect_alone(read, "writing chain.hxb ...");
    expect_erased_at_end(read);

    const std::string write = on_terminal("$H chain.hxb back.vrx");
    EXPECT_NE(write.find("\rreading chain.hxb: "), std::string::npos) << write;
    EXPECT_NE(write.find("\rwriting back.vrx: "), std::string::npos) << write;
    expect_alone(write, "   writing VRX file 'back.vrx' ...");
    expect_erased_at_end(write);

    EXPECT_EQ(on_terminal("$V -q chain.vrx"), "");
    const vrx_test::ToolRun file = shell("$V chain.vrx");
    EXPECT_EQ(file.out + file.err,
              "reading VRX file chain.vrx ...\nDRC complete\nwriting chain.hxb ...\n");
}

// --- the line itself ---------------------------------------------------------------

TEST(ProgressLineTest, ThrottlesRedrawsPadsShorterTextsAndErases) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&bytes, &size);
    ASSERT_NE(stream, nullptr);
    vrx_tool::ProgressLine line(stream, 40);
    const auto start = vrx_tool::ProgressLine::Clock::now();
    line.report_at(start, "reading xyz", 1'500'000, 4'500'000);
    line.report_at(start + 50ms, "reading xyz", 2'500'000, 0);  // too soon
    line.report_at(start + 60ms, "writing y", 700, 0);          // a new step shows at once
    line.report_at(start + 300ms, "writing y", 900, 0);
    line.report_at(start + 310ms, "writing /a/rather/long/path/of/the/output.vrx", 2'000'000, 0);
    line.clear();
    line.clear();  // nothing left to erase
    std::fclose(stream);
    EXPECT_EQ(std::string(bytes, size),
              "\rreading xyz: 1.5 MB of 4.5 MB (33%)"
              "\rwriting y: 0.7 kB                  "
              "\rwriting y: 0.9 kB"
              "\r.../long/path/of/the/output.vrx: 2.0 MB"
              "\r                                       \r");
    std::free(bytes);
}

}  // namespace
