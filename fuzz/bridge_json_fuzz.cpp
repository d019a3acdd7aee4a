// The JSON netlist reader on arbitrary bytes: no crash, hang or read out of
// bounds; what it accepts is a consistent module view whose written form
// reads back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "br_netlist.h"
#include "port_file.h"
#include "port_msg.h"

namespace {

// __builtin_trap ends the process at once, which libFuzzer reports as a crash with the failing
// input, whatever the build mode.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Every port and connection names either no net or an index into the module's own nets, and every
// net has a name.
void check_module(const BR_MODULE& m) {
    for (const BR_PORT& port : m.ports)
        check(port.net == BR_NO_NET || port.net < m.nets.size());
    for (const BR_CELL& cell : m.cells)
        for (const BR_CONN& conn : cell.conns)
            check(conn.net == BR_NO_NET || conn.net < m.nets.size());
    for (const BR_NET& net : m.nets)
        check(!net.name.empty());
}

// The netlist as JSON text, through a pipe-free temporary file.
std::string written(const BR_NETLIST& netlist) {
    // mkstemp fills in the XXXXXX in place, so path then holds the real name used to reopen and
    // unlink the file.
    char path[] = "/tmp/bridge_json_fuzz.XXXXXX";
    const int fd = ::mkstemp(path);
    check(fd >= 0);
    Port::Stream out(Port::ACCESS_WRITE, 1 << 16);
    out.attach(fd, path, true);
    BR_LOSSES losses;
    check(br_write_json(netlist, out, losses));
    check(Port::File::close(&out));
    Port::Stream in(Port::ACCESS_READ, 1 << 16);
    check(Port::File::open(path, &in, true) != nullptr);
    std::string text;
    char buffer[1 << 16];
    // The loop ends when read returns 0 at end of file.
    for (std::size_t n; (n = in.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    Port::File::close(&in);
    ::unlink(path);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every message is dropped so that reports do not flood the fuzzer's output.
    Port_MsgDispatcher::set_sink([](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
    // Any exit code but 2 traps.
    Port_MsgDispatcher::set_exit_handler([](int code) { check(code == 2); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BR_NETLIST netlist;
    BR_DIAGNOSTICS diag("fuzz.json");
    const bool ok = br_read_json(text, netlist, diag);
    // The reader stops reporting after 20 errors.
    check(diag.error_count() <= 20);
    // A read that fails without an error, or succeeds with one, traps.
    check(ok == (diag.error_count() == 0));
    if (!ok) return 0;
    check(!netlist.modules.empty());
    for (const BR_MODULE& m : netlist.modules)
        check_module(m);
    BR_NETLIST back;
    BR_DIAGNOSTICS again("again.json");
    // The written text must read back without error, and with as many modules; only the count is
    // compared.
    check(br_read_json(written(netlist), back, again));
    check(back.modules.size() == netlist.modules.size());
    return 0;
}
