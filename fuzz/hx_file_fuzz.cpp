// Feeds arbitrary bytes to the database file reader, as they are and with a
// header made to match them (right length and checksum), so that mutations
// reach the content decoder rather than stopping at the checksum. Whatever
// the reader accepts must write back and read again to the same bytes, and
// every refusal has a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sealed_file.h"

namespace {

void check(HX_FILE_TYPE kind, const HX_LIBRARY* library, const std::string& reason) {
    if (library == nullptr) {
        if (reason.empty()) __builtin_trap();
        return;
    }
    if (kind == HX_FILE_LIBRARY)
        check_round_trip(*library, kind);
    else
        check_round_trip(*only_design(*library), kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_and_alive();
    decode_raw_and_sealed(data, size, check);
    return 0;
}
