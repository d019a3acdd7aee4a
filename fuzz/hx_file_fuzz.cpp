// The database file reader on arbitrary bytes, as they are and with a header
// made to match them (right length and checksum), so that mutations reach the
// content decoder rather than stopping at the checksum; each input also as a
// file of the other format version. Every refusal has a reason; whatever
// the reader accepts must write back and read again to the same bytes, and
// then goes to the text writer. Writing must never crash or
// touch memory it should not, whatever the names, properties and structure;
// fatal reports (values the text cannot carry) come back to the writer, which
// must carry on safely. Text written without a warning, an error or a fatal
// report must read back without a parse error. At exit the run tells how
// many inputs the decoder accepted and how many of those were written out.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_host.h"

namespace {

unsigned long long tried = 0, accepted = 0, written = 0;
Port_MsgLevel worst = PORT_MSG_STATUS;
bool listening = false;
std::string heard;  // the messages of the read back, shown when it fails

void hear_levels() {
    static const bool done = [] {
        quiet_and_alive();
        Port_MsgDispatcher::set_sink(
            [](Port_MsgLevel level, const Port_MsgLocation&, std::string_view text) {
                worst = std::max(worst, level);
                if (listening) heard.append(text);
            });
        std::atexit([] {
            std::fprintf(stderr, "hx_file_fuzz: %llu decoded, %llu accepted, %llu written\n", tried,
                         accepted, written);
        });
        return true;
    }();
    (void)done;
}

// The text and what its reader said, on stderr: the file itself is gone
// with the machine when the run is not local.
void show_failure(const char* path, VX_STATUS status) {
    std::fprintf(stderr, "hx_file_fuzz: written text failed to read back (status %d):\n%s\n",
                 static_cast<int>(status), heard.c_str());
    if (std::FILE* text = std::fopen(path, "rb")) {
        char bytes[4096];
        for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, text)) > 0;)
            std::fwrite(bytes, 1, got, stderr);
        std::fclose(text);
    }
}

void read_back(const char* path, HX_FILE_TYPE kind) {
    VX_STATUS status = VX_OK;
    heard.clear();
    listening = true;
    HX_LIBRARY* library = nullptr;
    {
        VRX vrx;
        status = vrx.vrx_read(path, kind == HX_FILE_DESIGN, 0, 0);  // a library text needs grafts
        library = vrx.get_library();
    }
    listening = false;
    if (library != nullptr) hx_env.delete_library(library);
    if (status == VX_OK || status == VX_DRC_ERROR) return;
    show_failure(path, status);
    std::rename(path, (std::string(path) + ".failed").c_str());  // kept for a look
    __builtin_trap();
}

void write_and_read_back(HX_FILE_TYPE kind, HX_LIBRARY* library, const std::string& reason) {
    static const std::string path =
        "/dev/shm/vrx_hx_file_fuzz_" + std::to_string(::getpid()) + ".vrx";
    ++tried;
    if (library == nullptr) {
        if (reason.empty()) __builtin_trap();
        return;
    }
    ++accepted;
    HX_DESIGN* design = kind == HX_FILE_DESIGN ? only_design(*library) : nullptr;
    if (design != nullptr)
        check_round_trip(*design, kind);
    else
        check_round_trip(*library, kind);
    worst = PORT_MSG_STATUS;
    if (write_text(design, library, path.c_str()) && worst <= PORT_MSG_INFO) {
        ++written;
        read_back(path.c_str(), kind);
    }
    std::remove(path.c_str());
}

/// The bytes as a file of the other format version (1 or 2), so that what
/// mutates a file of one version reaches the decoder of the other.
void decode_as_other_version(const uint8_t* data, size_t size) {
    if (size < HX_FILE_IO::kHeaderSize) return;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.replace(12, 4, std::string(data[12] == 1 ? "\2\0\0\0" : "\1\0\0\0", 4));
    decode_raw_and_sealed(reinterpret_cast<const uint8_t*>(bytes.data()), size,
                          write_and_read_back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hear_levels();
    decode_raw_and_sealed(data, size, write_and_read_back);
    decode_as_other_version(data, size);
    return 0;
}
