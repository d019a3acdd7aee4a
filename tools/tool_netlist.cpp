/*
 * Reads a netlist file of any supported kind into the database through a short-lived VRX converter
 * and returns the design or the library it produced, choosing the reader by the file's extension.
 * The reporting tools also use is_database_name to decide which of two files to read first. The
 * other helpers turn text into JSON strings and write a finished report to standard output with
 * every write error checked.
 */
#include "tool_netlist.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vrx.h"

namespace vrx_tool {

// The comparison is case-sensitive and needs at least four characters, so a path that is exactly
// ".hxb" counts while "a.HXB" or "hxb" does not.
bool is_database_name(const char* path) {
    const size_t length = std::strlen(path);
    if (length < 4) return false;
    const char* extension = path + length - 4;
    return std::strcmp(extension, ".hxb") == 0 || std::strcmp(extension, ".hxl") == 0;
}

NetlistFile read_netlist(const char* path, bool text_as_library) {
    NetlistFile file;
    // The design and library pointers stored in `file` are taken from `vrx` and kept after it is
    // destroyed on return, so they rely on the database owning those objects.
    VRX vrx;
    VX_STATUS status;
    if (is_database_name(path)) {
        status = vrx.hxb_read(path);
    } else {
        // The converter's flag is 1 to keep the last design the text defines and 0 to keep the
        // whole library.
        const uint8_t is_design = text_as_library ? 0 : 1;
        status = VRX::is_netlist_path(path) ? vrx.netlist_read(path, is_design)
                                            : vrx.vrx_read(path, is_design, 0, 0);
        // Design-rule errors still leave a complete netlist, so they are treated as success here
        // and the caller sees status 0.
        if (status == VX_DRC_ERROR) status = VX_OK;
    }
    file.status = status;
    if (status != VX_OK) return file;
    // A text read as a library still names its last design: the library is what was asked.
    const bool library = is_database_name(path) ? vrx.get_design() == nullptr : text_as_library;
    file.design = library ? nullptr : vrx.get_design();
    file.library = library ? vrx.get_library() : nullptr;
    return file;
}

namespace {

/// Length of the UTF-8 sequence at `text`, 0 when it is not one.
size_t utf8_length(std::string_view text) {
    // The caller must pass non-empty text, because the lead byte is read unchecked. Lead bytes
    // 0xC0, 0xC1 and 0xF5 or above return 0, as do lone continuation bytes (0x80 to 0xBF) and a
    // sequence cut off by the end of the text.
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(0);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong three- and four-byte forms, surrogates, and code points past U+10FFFF.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0)))
        return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)))
        return 0;
    return length;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const uint8_t c = uint8_t(text[0]);
        const size_t length = utf8_length(text);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (length == 1 && c >= 0x20) {
            out += char(c);
        } else if (length > 1) {
            out.append(text.substr(0, length));
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        text.remove_prefix(length > 1 ? length : 1);
    }
    return out + "\"";
}

// Success needs all of the following: every byte written, a successful flush and a clear error
// flag on the stream. Any failure prints one message naming the tool.
bool write_stdout(const char* tool, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write to standard output\n", tool);
    return false;
}

}  // namespace vrx_tool
