// The reader's diagnostics: line-numbered error and warning reports and the
// per-file error limit.
#include <cstdio>
#include <string>

#include "port_msg.h"
#include "ut_str.h"
#include "vrx_parser.h"

namespace {

// Counts only errors issued through the message manager; errors given to a sink are not counted
// here.
constexpr int32_t kMaxErrors = 20;

Port_MsgManData diag_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "../s/vrx", line, "$Revision: 1.3 $");
}

// The whole text, however long: builder messages carry names of up to 1024
// bytes and more besides.
std::string numbered(int32_t line, const char* text) {
    // A null text is printed as empty.
    return UT_STR::Format("Line number %d: %s\n", line, text ? text : "");
}

}  // namespace

void VX_DIAGNOSTICS::error(const char* text) {
    if (sink_ != nullptr) {
        sink_->report(VX_REPORT_SINK::ERROR, *line_, text);
        return;
    }
    const Port_MsgManData msg = diag_msg(__LINE__);
    msg.issueError("%s", numbered(*line_, text).c_str());
    statements_.set_parser_status(VX_PARSER_ERROR);
    // Compared for equality, so the limit message and end_run come once, at the twentieth error.
    if (++error_count_ == kMaxErrors) {
        msg.issueError("maximum error limit reached...aborting\n");
        end_run();
    }
}

void VX_DIAGNOSTICS::warning(const char* text) {
    if (sink_ != nullptr) {
        sink_->report(VX_REPORT_SINK::WARNING, *line_, text);
        return;
    }
    diag_msg(__LINE__).issueWarning("%s", numbered(*line_, text).c_str());
}

void VX_DIAGNOSTICS::fatal(const char* text) {
    if (sink_ != nullptr) {
        sink_->report(VX_REPORT_SINK::FATAL, *line_, text);
        // With a sink, a fatal report only marks the run ended; the process is not exited here.
        run_ended_ = true;
        return;
    }
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    end_run();
}

void VX_DIAGNOSTICS::end_run() {
    Port_MsgDispatcher::exit(2);
    run_ended_ = true;
}
