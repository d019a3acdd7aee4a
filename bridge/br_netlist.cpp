// Loss accounting and diagnostics shared by the formats of other tools.
#include "br_netlist.h"

#include "hx_design.h"
#include "hx_library.h"
#include "port_msg.h"

namespace {

// The error that brings the count to exactly this limit prints the abort message and ends the run.
constexpr int32_t kMaxErrors = 20;

// Each message gets a fresh object, tagged with the line of the call that issues it.
Port_MsgManData bridge_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "../s/bridge", line, "$Revision: 1.0 $");
}

}  // namespace

// A linear search keeps the kinds in first-met order; a repeated kind adds its count to the entry
// already held.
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
    // run_ended_ is set after exit in case the host's exit handler returns, so that later errors
    // stop at the first test.
    if (++error_count_ != kMaxErrors) return;
    msg.issueError("maximum error limit reached...aborting\n");
    Port_MsgDispatcher::exit(2);
    run_ended_ = true;
}

void BR_DIAGNOSTICS::warning(uint32_t line, uint32_t column, const std::string& text) {
    bridge_msg(__LINE__).issueWarning("%s: %s\n", where(line, column).c_str(), text.c_str());
}

// A scratch primitive shows the pins.
const std::vector<BR_PRIM_PIN>& BR_PRIM_PINS::of(int32_t type, uint16_t width) {
    // Type 5 with width 2 gives 0x50002; every key fits in 24 bits, so the starting last_key_
    // never matches.
    const uint32_t key = (static_cast<uint32_t>(type & 0xFF) << 16) | width;
    if (key == last_key_) return *last_;
    last_key_ = key;
    if (const auto found = known_.find(key); found != known_.end())
        return *(last_ = &found->second);
    std::vector<BR_PRIM_PIN> pins;
    // A scratch design builds the primitive to read its pins; a null primitive or an unknown type
    // stores an empty list, so that kind is built only once.
    if (type >= 0 && type < HX_PRIMITIVE_TYPE_COUNT) {
        HX_LIBRARY scratch("scratch", 1);
        HX_DESIGN* design = scratch.create_design("scratch");
        const HX_BLOCK* prim = design->create_logprim(nullptr, type, width, nullptr);
        for (uint16_t i = 0; prim != nullptr && i < prim->get_pin_count(); ++i) {
            const HX_PIN* pin = prim->get_pin(i);
            pins.push_back(BR_PRIM_PIN{pin->get_name(), pin->get_role(), pin->get_dir()});
        }
    }
    // Map nodes never move, so last_ stays valid as more kinds are added.
    return *(last_ = &known_.emplace(key, std::move(pins)).first->second);
}
