// Both tools' progress line and -q: progress on a terminal (runs elsewhere,
// as in the other tool tests, show none), erased before messages and at the
// end of each step; quiet runs print errors only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "chain_netlist.h"
#include "tool_progress.h"
#include "tool_run.h"

namespace {

using vrx_test::chain_netlist;

using namespace std::chrono_literals;

class ToolProgressTest : public vrx_test::ToolShell {
  protected:
    void SetUp() override { ScratchDir::write_file(dir_.file("chain.vrx"), chain_netlist(6000)); }

    /// Standard output and error of `command`, run on one new pseudo-terminal,
    /// each step's progress texts as "<step>" and each erasing as "|".
    std::string on_terminal(const std::string& command) {
        const vrx_test::ToolRun r = shell("script -qec '" + command + "' /dev/null </dev/null");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.empty(), r.out.find(" kB of ") == std::string::npos) << r.out;
        static const std::regex progress(R"((\r(\w+ [^:\r]+): [0-9.]+ [kM]B( of [^\r]+%\))? *)+)");
        static const std::regex erase("\r +\r");
        return std::regex_replace(std::regex_replace(r.out, progress, "<$2>"), erase, "|");
    }
};

TEST_F(ToolProgressTest, TerminalShowsEachStepAndErasesItBeforeMessagesAndAtTheEnd) {
    EXPECT_EQ(on_terminal("$V chain.vrx"),
              "reading VRX file chain.vrx ...\r\n<reading chain.vrx>|DRC complete\r\n"
              "writing chain.hxb ...\r\n<writing chain.hxb>|");
    EXPECT_EQ(on_terminal("$H chain.hxb back.vrx"),
              "   reading design from 'chain.hxb' ...\r\n<reading chain.hxb>|"
              "   writing VRX file 'back.vrx' ...\r\n<writing back.vrx>|");
    EXPECT_EQ(on_terminal("$V -q chain.vrx"), "");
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
