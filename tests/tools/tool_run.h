// Runs shell commands that call the command-line tools, for the tool tests:
// the exit status and what went to standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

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

/// A folder to work in, an own TMPDIR, and $V and $H naming vrx2hxb and hxb2vrx.
class ToolShell : public ::testing::Test {
  protected:
    ToolRun shell(const std::string& command) {
        return run_shell(command, dir_.path(), tmp_.path(), capture_.path());
    }

    ScopedEnv epoch_{"SOURCE_DATE_EPOCH", "1700000000"};
    ScopedEnv vrx2hxb_{"V", VRX2HXB_PATH};
    ScopedEnv hxb2vrx_{"H", HXB2VRX_PATH};
    ScratchDir dir_;      // inputs and outputs
    ScratchDir tmp_;      // the tools' TMPDIR
    ScratchDir capture_;  // the commands, their standard output and error
};

}  // namespace vrx_test
