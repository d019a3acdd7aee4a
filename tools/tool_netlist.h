// What the reporting tools (hxbstat, hxbdiff) share: reading a netlist file
// of any kind the library reads into the database, and JSON text.
#pragma once

#include <string>
#include <string_view>

class HX_DESIGN;
class HX_LIBRARY;

namespace vrx_tool {

/// A netlist read into the database, which keeps it after the converter
/// that read it is gone. Exactly one of `design` and `library` is set when
/// `status` is 0; otherwise `status` is the converter's VX_STATUS (1 a file
/// error, 2 a parse error) and the messages have been printed.
struct NetlistFile {
    HX_DESIGN* design = nullptr;
    HX_LIBRARY* library = nullptr;
    int status = 0;
};

/// True for a name that reads as a database file: .hxb or .hxl.
bool is_database_name(const char* path);

/// Reads `path`: a design (.hxb) or library (.hxl) file as what it holds; a
/// netlist of another tool's format that its extension names (.blif...)
/// through VRX::netlist_read, as its top design; anything else as VRX text
/// ("-" standard input; a name without extension gets .vrx), as the last
/// design it defines. With `text_as_library` either text is read as the
/// whole library. Design-rule findings after reading text are printed but
/// do not fail the read: the netlist is complete.
NetlistFile read_netlist(const char* path, bool text_as_library);

/// `text` as a JSON string with its quotes. Bytes that are not UTF-8 are
/// written as the code point of the same number (\u00XX).
std::string json_string(std::string_view text);

/// Writes `text` to standard output; false, with a message on standard
/// error naming `tool`, when it could not be written.
bool write_stdout(const char* tool, const std::string& text);

}  // namespace vrx_tool
