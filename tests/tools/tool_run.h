// Runs shell commands that call the command-line tools, for the tool tests:
// the exit status and what went to standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "scratch_dir.h"

namespace vrx_test {

struct ToolRun {
    int status = -1;  ///< exit status; -1 when the shell did not exit normally
    std::string out;
    std::string err;
};

/// Runs `command` with /bin/sh in `work_dir` and TMPDIR `tmp_dir`; the command
/// and its output are kept in `capture_dir`.
inline ToolRun run_shell(const std::string& command, const std::string& work_dir,
                         const std::string& tmp_dir, const std::string& capture_dir) {
    const std::string script = capture_dir + "/command";
    ScratchDir::write_file(script, command);
    const std::string run = "cd '" + work_dir + "' && TMPDIR='" + tmp_dir + "' exec /bin/sh '" +
                            script + "' >'" + capture_dir + "/stdout' 2>'" + capture_dir +
                            "/stderr'";
    const int status = std::system(run.c_str());
    ToolRun result;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ScratchDir::read_file(capture_dir + "/stdout");
    result.err = ScratchDir::read_file(capture_dir + "/stderr");
    return result;
}

/// A command and what its run must give.
struct Case {
    std::string command;  ///< run in the work folder; $V and $H name the tools
    int status;
    std::string out;              ///< what standard output holds; "" when it must be empty
    std::string err;              ///< the same for standard error
    std::string absent = "\x01";  ///< what standard output must not hold
};

/// A folder to work in, an own TMPDIR, and $V and $H naming vrx2hxb and hxb2vrx.
class ToolShell : public ::testing::Test {
  protected:
    ToolRun shell(const std::string& command) {
        return run_shell(command, dir_.path(), tmp_.path(), capture_.path());
    }

    /// Names that a write left behind: hidden entries of dir_, anything in TMPDIR.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found = tmp_.entries();
        for (const std::string& name : dir_.entries()) {
            if (name.starts_with('.')) found.push_back(name);
        }
        return found;
    }

    void expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            const ToolRun r = shell(c.command);
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(c.out.empty() ? r.out.empty() : r.out.find(c.out) != std::string::npos)
                << r.out;
            EXPECT_TRUE(c.err.empty() ? r.err.empty() : r.err.find(c.err) != std::string::npos)
                << r.err;
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
    }

    ScopedEnv epoch_{"SOURCE_DATE_EPOCH", "1700000000"};
    ScopedEnv vrx2hxb_{"V", VRX2HXB_PATH};
    ScopedEnv hxb2vrx_{"H", HXB2VRX_PATH};
    ScratchDir dir_;      // inputs and outputs
    ScratchDir tmp_;      // the tools' TMPDIR
    ScratchDir capture_;  // the commands, their standard output and error
};

}  // namespace vrx_test
