// For the targets that feed the database file reader, and for the tests of
// damaged files: a host that hears no messages and whose exit handler
// returns, the decoder on the bytes as they are and with the header's length
// and checksum fields made to fit, so that mutations reach the content
// decoder rather than stopping at the checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hx_file.h"
#include "hx_library.h"
#include "port_msg.h"

/// Silences every report and keeps the run alive after fatal ones, so that
/// the code under test must carry on safely.
inline void quiet_and_alive() {
    static const bool done = [] {
        Port_MsgDispatcher::set_sink(
            [](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
        Port_MsgDispatcher::set_exit_handler([](int) {});
        return true;
    }();
    (void)done;
}

/// The bytes with the header's length and checksum made to fit them. Needs
/// at least HX_FILE_IO::kHeaderSize bytes.
inline std::string sealed_file(std::string bytes) {
    const uint64_t body = bytes.size() - HX_FILE_IO::kHeaderSize;
    for (int i = 0; i < 8; ++i)
        bytes[16 + i] = static_cast<char>(body >> (8 * i));
    const uint32_t crc = HX_FILE_IO::checksum(bytes.data() + 12, bytes.size() - 12);
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<char>(crc >> (8 * i));
    return bytes;
}

/// The design a design file holds: its library's one design.
inline HX_DESIGN* only_design(const HX_LIBRARY& library) {
    auto* links = library.create_liblink_iter();
    HX_DESIGN* design = links->l_next()->get_design();
    library.delete_liblink_iter(links);
    return design;
}

/// The file of `library` as `kind`: all of it, or its one design.
inline std::string encode(const HX_LIBRARY& library, HX_FILE_TYPE kind) {
    return kind == HX_FILE_LIBRARY ? HX_FILE_IO::encode(library)
                                   : HX_FILE_IO::encode(*only_design(library));
}

/// The file of `object` (a design or a library) must read back and be
/// written again to the same bytes.
template <class Object>
void check_round_trip(const Object& object, HX_FILE_TYPE kind) {
    const std::string once = HX_FILE_IO::encode(object);
    std::string reason;
    const auto again = HX_FILE_IO::decode(once.data(), once.size(), kind, reason);
    if (again == nullptr || encode(*again, kind) != once) __builtin_trap();
}

/// Decodes the bytes as they are, then sealed when they hold a header, each
/// as the kind its header names (a design file when none), and hands `use`
/// the kind, the library read (or null) and the decoder's reason.
template <class Use>
void decode_raw_and_sealed(const uint8_t* data, size_t size, Use&& use) {
    const auto decode = [&](const void* bytes, size_t length) {
        HX_FILE_TYPE kind = HX_FILE_IO::kind_of(bytes, length);
        if (kind == HX_FILE_UNKNOWN) kind = HX_FILE_DESIGN;
        std::string reason;
        std::unique_ptr<HX_LIBRARY> library = HX_FILE_IO::decode(bytes, length, kind, reason);
        use(kind, library.get(), reason);
    };
    decode(data, size);
    if (size >= HX_FILE_IO::kHeaderSize) {
        const std::string bytes = sealed_file({reinterpret_cast<const char*>(data), size});
        decode(bytes.data(), bytes.size());
    }
}
