// BLIF on arbitrary bytes: reading must never crash, hang or touch memory it
// should not. A netlist that reads is built into designs; the top is then
// written as BLIF, which must read back and build again.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "br_netlist.h"
#include "hx_library.h"
#include "port_file.h"
#include "sealed_file.h"

namespace {

const std::string& output_path() {
    static const std::string path =
        "/dev/shm/vrx_blif_fuzz_" + std::to_string(::getpid()) + ".blif";
    return path;
}

// The top design of `text`, built into `library`; null when it does not read.
HX_DESIGN* build(std::string_view text, HX_LIBRARY& library) {
    BR_NETLIST netlist;
    BR_DIAGNOSTICS diag("fuzz.blif");
    if (!br_read_blif(text, netlist, diag)) return nullptr;
    return br_build_designs(netlist, library, diag);
}

std::string write(const HX_DESIGN& design) {
    Port::Stream stream(Port::ACCESS_WRITE, 4096);
    if (Port::File::open(output_path().c_str(), &stream, false) == nullptr) __builtin_trap();
    BR_LOSSES losses;
    const bool written = br_write_blif(br_netlist_of(design, losses), stream, losses);
    if (!Port::File::close(&stream) || !written) __builtin_trap();
    Port::Stream in(Port::ACCESS_READ, 4096);
    if (Port::File::open(output_path().c_str(), &in, false) == nullptr) __builtin_trap();
    std::string text;
    char chunk[4096];
    while (const size_t got = in.read(chunk, sizeof chunk))
        text.append(chunk, got);
    Port::File::close(&in);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_and_alive();
    HX_LIBRARY* library = hx_env.create_library("fuzz", 0);
    const HX_DESIGN* top = build({reinterpret_cast<const char*>(data), size}, *library);
    if (top != nullptr) {
        const std::string written = write(*top);
        HX_LIBRARY* again = hx_env.create_library("again", 0);
        if (build(written, *again) == nullptr) __builtin_trap();
        hx_env.delete_library(again);
    }
    hx_env.delete_library(library);
    return 0;
}
