// Both tools as a user meets them with every kind of path: what a
// destination becomes, refused and failing writes, signals, standard streams.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chain_netlist.h"
#include "tool_run.h"

// Passed to posix_spawn, so the spawned tool gets the test process's environment as it stands.
extern char** environ;

namespace {

using vrx_test::ToolRun;

class ToolFilesTest : public vrx_test::ToolShell {
  protected:
    void SetUp() override {
        ScratchDir::write_file(dir_.file("top.vrx"), vrx_test::chain_netlist(200));
        // Order matters: hxb2vrx reads the top.hxb that vrx2hxb has just written, and ref.vrx and
        // ref.hxb then hold the bytes each output is compared with; any failing step fails the
        // setup.
        ASSERT_EQ(shell("$V -q top.vrx && $H -q top.hxb ref.vrx && cp top.hxb ref.hxb").status, 0);
    }
};

// Each row: shell commands run first, the output as given to the tool, where
// the bytes can be read back, and what `stat` says of the output afterwards.
TEST_F(ToolFilesTest, EveryKindOfDestinationGetsTheWholeOutputAndKeepsItsKind) {
    const bool root = ::geteuid() == 0;
    if (!root) std::cout << "[   INFO   ] not root: no device made with mknod\n";
    std::vector<vrx_test::Case> cases;
    for (const std::string ext : {".vrx", ".hxb"}) {
        // A 255-byte name, the usual longest name component, e.g. 251 n's followed by .vrx.
        const std::string longest = std::string(255 - ext.size(), 'n') + ext;
        // The link rows expect the bytes at the link's target while the link stays a link; the
        // fifo row drains the fifo into fifo.got in the background, under timeout so that cat ends
        // even if nothing is written.
        std::vector<std::array<std::string, 4>> rows = {
            {"", "new" + ext, "new" + ext, "regular file"},
            {"echo old >old" + ext + "; chmod 640 old" + ext, "old" + ext, "old" + ext,
             "regular file 640"},
            {"echo old >" + longest, longest, longest, "regular file"},
            {"echo old >target" + ext + "; ln -s target" + ext + " link" + ext, "link" + ext,
             "target" + ext, "symbolic link"},
            {"ln -s made" + ext + " dangling" + ext, "dangling" + ext, "made" + ext,
             "symbolic link"},
            {"mkfifo fifo" + ext + "; timeout 20 cat fifo" + ext + " >fifo.got" + ext + " &",
             "fifo" + ext, "fifo.got" + ext, "fifo"},
            {"", "- >stdout.got" + ext, "stdout.got" + ext, "regular file"},
        };
        if (root) rows.push_back({"mknod dev" + ext + " c 1 3", "dev" + ext, "", "character"});
        for (const auto& [prepare, output, result, type] : rows) {
            const std::string run =
                ext == ".vrx" ? "$H -q top.hxb " + output : "$V -q -o " + output + " top.vrx";
            // A device keeps no bytes, so its row only checks what stat says.
            const std::string same = result.empty() ? "true" : "cmp " + result + " ref" + ext;
            // s keeps the tool's status, and wait lets the background cat finish fifo.got before
            // cmp reads it. A failing cmp skips stat, so the expected type is missing. '%a' prints
            // the mode, so 'regular file 640' checks that an overwritten file keeps its
            // permissions.
            cases.push_back({prepare + "\n" + run + "; s=$?; wait; " + same +
                                 " && stat -c '%F %a' " +
                                 (output.starts_with('-') ? result : output) + "; exit $s",
                             0, type, ""});
        }
    }
    expect(cases);
}

TEST_F(ToolFilesTest, StandardInputMayBeAPipe) {
    // Status lines go to standard error when the output takes standard output.
    expect(
        {{"cat top.hxb | $H -q - - | cmp - ref.vrx && cat top.vrx | $V -q -o - - | cmp - "
          "ref.hxb && $H top.hxb - <top.hxb | cmp - ref.vrx",
          0, "", "   writing VRX file '-' ..."}});
}

// Same-file refusals come before anything is written; failing writes say why
// and leave the destination as it was.
TEST_F(ToolFilesTest, RefusedAndFailingWritesLeaveEverythingAlone) {
    const std::string same =
        "; s=$?; cmp top.hxb keep.hxb && cmp text.hxb top.vrx && echo kept; exit $s";
    // The scratch folder's own name, so ../here/top.hxb reaches the input through the parent
    // folder: another path to the same file.
    const std::string here = std::filesystem::path(dir_.path()).filename().string();
    std::vector<vrx_test::Case> cases;
    for (const std::string& command : std::vector<std::string>{
             "$H top.hxb ./top.hxb",
             "ln -s top.hxb alias.vrx; $H top.hxb alias.vrx",
             "$H - ../" + here + "/top.hxb <top.hxb",
             "$V text.hxb",  // the output is named after the input
             "$V -o ./text.hxb text.hxb",
         })
        cases.push_back({"cp top.hxb keep.hxb; cp top.vrx text.hxb; " + command + same, 1, "kept\n",
                         "' is the same file as input file '"});
    // ulimit -f 1 caps the size a file may grow to at one block, and every write to /dev/full
    // fails with no space left on the device.
    std::vector<std::pair<std::string, std::string>> failures = {
        {"ulimit -f 1; $H -q top.hxb out.vrx", "File too large"},
        {"ulimit -f 1; $V -q -o out.hxb top.vrx", "File too large"},
        {"mkdir -p sub; $V -q -o out.hxb sub", "cannot open input file sub: sub is a directory"},
        {"$V -q -o out.hxb top.hxb", "input file top.hxb is a design or library file"},
        {"$H -q top.hxb sub", "cannot open temporary output file 'sub': Is a directory"},
        {"$H -q top.hxb /dev/full", "/dev/full': No space left on device"},
        {"$V -q -o /dev/full top.vrx", "/dev/full: No space left on device"},
    };
    if (::geteuid() != 0) {
        failures.emplace_back("mkdir ro; chmod 555 ro; $H -q top.hxb ro/out.vrx",
                              "Permission denied");
    } else {
        std::cout << "[   INFO   ] root: no read-only folder refuses a write\n";
    }
    // Both destinations hold old before each command and are printed after it, so old twice proves
    // that neither changed, whichever tool failed.
    for (const auto& [command, reason] : failures)
        cases.push_back({"echo old >out.vrx; echo old >out.hxb; " + command +
                             "; s=$?; cat out.vrx out.hxb; exit $s",
                         1, "old\nold\n", reason});
    expect(cases);
}

// SIGTERM once the output file is open: the process dies of it, and neither
// a temporary file nor a changed destination remains.
TEST_F(ToolFilesTest, SigtermWhileWritingLeavesNothingBehind) {
    // A far larger netlist gives the write time to be seen in progress; if it is not seen, the
    // test is skipped.
    ScratchDir::write_file(dir_.file("big.vrx"), vrx_test::chain_netlist(150000));
    ASSERT_EQ(shell("$V -q big.vrx").status, 0);
    ScratchDir::write_file(dir_.file("out.vrx"), "old");
    std::string input = dir_.file("big.hxb");
    const std::string output = dir_.file("out.vrx");
    // No shell in between, so pid is the tool's own and SIGTERM reaches it directly.
    char* argv[] = {const_cast<char*>(HXB2VRX_PATH), const_cast<char*>("-q"), input.data(),
                    const_cast<char*>(output.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, HXB2VRX_PATH, nullptr, nullptr, argv, environ), 0);
    // The output is open once a descriptor names the destination's folder.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool writing = false;
    // Polls up to 20000 times, 500 microseconds apart. A descriptor pointing into the scratch
    // folder at a name not ending in .hxb is not the input big.hxb, so it is the output or its
    // temporary file.
    for (int i = 0; i < 20000 && !writing; ++i) {
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
            writing =
                writing || (target.starts_with(dir_.path() + "/") && !target.ends_with(".hxb"));
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!writing) GTEST_SKIP() << "the write was not seen in progress";
    // The tool must die of SIGTERM, not catch it and exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ScratchDir::read_file(output), "old");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
