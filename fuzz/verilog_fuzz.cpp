// The structural Verilog reader on arbitrary bytes: no crash, hang or read
// out of bounds, at most the error limit, and what it accepts holds only
// connections to nets of its own module, written out again without a failure.
#include <fcntl.h>

#include <cstdint>
#include <string_view>

#include "br_netlist.h"
#include "port_file.h"
#include "port_msg.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_module(const BR_MODULE& module) {
    const auto valid = [&](uint32_t net) { return net == BR_NO_NET || net < module.nets.size(); };
    for (const BR_PORT& port : module.ports)
        check(valid(port.net));
    for (const BR_CELL& cell : module.cells) {
        check(cell.prim >= 0 || !cell.module.empty());
        for (const BR_CONN& conn : cell.conns)
            check(valid(conn.net));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Port_MsgDispatcher::set_sink([](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
    Port_MsgDispatcher::set_exit_handler([](int code) { check(code == 2); });
    BR_NETLIST netlist;
    BR_DIAGNOSTICS diag("fuzz.v");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool ok = br_read_verilog(text, netlist, diag);
    check(diag.error_count() <= 20);
    check(ok == (diag.error_count() == 0));
    if (!ok) return 0;
    for (const BR_MODULE& module : netlist.modules)
        check_module(module);
    Port::Stream out(Port::ACCESS_WRITE, 4096);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(fd >= 0);
    out.attach(fd, "/dev/null", true);
    BR_LOSSES losses;
    check(br_write_verilog(netlist, out, losses));
    return 0;
}
