// Loss accounting and diagnostics shared by the formats of other tools.
#include "br_netlist.h"

#include "port_msg.h"

namespace {

constexpr int32_t kMaxErrors = 20;

Port_MsgManData bridge_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "../s/bridge", line, "$Revision: 1.0 $");
}

}  // namespace

void BR_LOSSES::add(const std::string& kind, uint64_t count) {
    for (auto& [name, total] : kinds) {
        if (name != kind) continue;
        total += count;
        return;
    }
    kinds.emplace_back(kind, count);
}

void br_report_losses(const BR_LOSSES& losses, const char* path, const char* format) {
    for (const auto& [kind, count] : losses.kinds)
        bridge_msg(__LINE__).issueWarning("%s: %llu %s not written (%s cannot carry them)\n", path,
                                          static_cast<unsigned long long>(count), kind.c_str(),
                                          format);
}

std::string BR_DIAGNOSTICS::where(uint32_t line, uint32_t column) const {
    std::string text = file_;
    if (line > 0) text += ":" + std::to_string(line);
    if (line > 0 && column > 0) text += ":" + std::to_string(column);
    return text;
}

void BR_DIAGNOSTICS::error(uint32_t line, uint32_t column, const std::string& text) {
    if (run_ended_) return;  // the limit's message was the last word
    const Port_MsgManData msg = bridge_msg(__LINE__);
    msg.issueError("%s: %s\n", where(line, column).c_str(), text.c_str());
    if (++error_count_ != kMaxErrors) return;
    msg.issueError("maximum error limit reached...aborting\n");
    Port_MsgDispatcher::exit(2);
    run_ended_ = true;
}

void BR_DIAGNOSTICS::warning(uint32_t line, uint32_t column, const std::string& text) {
    bridge_msg(__LINE__).issueWarning("%s: %s\n", where(line, column).c_str(), text.c_str());
}
