// Netlists in the formats of other tools: the format named by a file's
// extension, one such file read into the library of a vrx_read, and the
// design held written as one. The formats themselves live in the bridge
// layer; this file only moves bytes and reports.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "br_netlist.h"
#include "hx_library.h"
#include "port_file.h"
#include "port_map.h"
#include "port_msg.h"
#include "ut_pages.h"
#include "ut_path.h"
#include "ut_str.h"
#include "vrx.h"

namespace {

struct NETLIST_FORMAT {
    const char* extension;  // without the dot; compared ignoring case
    const char* name;       // in messages
    bool (*read)(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag);
    bool (*write)(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses);
};

// One row per format.
constexpr NETLIST_FORMAT kFormats[] = {
    {"blif", "BLIF", br_read_blif, br_write_blif},
    {"json", "yosys JSON", br_read_json, br_write_json},
    {"v", "Verilog", br_read_verilog, br_write_verilog},
};

constexpr size_t kReadChunk = 1 << 20;

Port_MsgManData netlist_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "../s/basnetlist", line, "$Revision: 1.0 $");
}

const NETLIST_FORMAT* format_of(const char* path) {
    const char* extension = path != nullptr ? UT_PATH::GetExt(path) : nullptr;
    if (extension == nullptr) return nullptr;
    for (const NETLIST_FORMAT& format : kFormats)
        if (UT_STR::Compare(extension, format.extension) == 0) return &format;
    return nullptr;
}

// ".blif, .v": the extensions, for messages.
std::string extensions() {
    std::string text;
    for (const NETLIST_FORMAT& format : kFormats)
        text += (text.empty() ? "." : ", .") + std::string(format.extension);
    return text;
}

uint64_t stream_size(std::FILE* stream) {
    struct stat st;
    return ::fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

HX_DESIGN* last_design(const HX_LIBRARY* library) {
    HX_DESIGN* last = nullptr;
    UT_BLIST_ITER<HX_LIBLINK>* iter = library->create_liblink_iter();
    while (const HX_LIBLINK* link = iter->l_next())
        last = link->get_design();
    library->delete_liblink_iter(iter);
    return last;
}

// The whole input in memory: a regular file mapped, anything else read.
class NetlistText {
  public:
    // From where the stream stands; `progress(done, total)` as bytes come.
    template <class Progress>
    bool load(std::FILE* stream, uint64_t expected, Progress progress) {
        const off_t at = ::ftello(stream);
        if (at >= 0 && mapped_.map(fileno(stream), static_cast<uint64_t>(at))) {
            text_ = mapped_.bytes();
            progress(text_.size(), text_.size());
            return true;
        }
        read(stream, expected, progress);
        return !std::ferror(stream);
    }
    std::string_view text() const { return text_; }
    /// False when a mapped file shrank while it was read.
    bool intact() const { return mapped_.intact(); }
    void release() {
        mapped_.unmap();
        bytes_.release();
        text_ = {};
    }

  private:
    template <class Progress>
    void read(std::FILE* stream, uint64_t expected, Progress progress) {
        bytes_.reserve(expected + 1);  // a file's size, and a byte to find its end
        for (;;) {
            // Fills the room the file's size gave first; only a pipe, or a
            // file that grew, makes the buffer move.
            if (bytes_.room() == bytes_.size()) bytes_.reserve_more(kReadChunk);
            const size_t want = std::min(kReadChunk, bytes_.room() - bytes_.size());
            const size_t got = std::fread(bytes_.end(), 1, want, stream);
            bytes_.grow(got);
            progress(bytes_.size(), expected);
            if (got < want) break;
        }
        bytes_.trim();
        if (expected != bytes_.size()) progress(bytes_.size(), bytes_.size());
        text_ = std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }

    // A file is mapped where it can be: a copy of hundreds of megabytes costs
    // as much again in fresh pages. A file cut short while mapped reads as
    // zeros from its new end (Port::MappedFile) and is reported once read.
    Port::MappedFile mapped_;
    UT_PAGE_BYTES bytes_;
    std::string_view text_;
};

}  // namespace

bool VRX::is_netlist_path(const char* path) {
    return format_of(path) != nullptr;
}

VX_STATUS VRX::netlist_read(const char* path, uint8_t design_flag) {
    if (!is_netlist_path(path)) {
        netlist_msg(__LINE__).issueError(
            "input file '%s' does not end in the extension of a netlist format read (%s)\n",
            path != nullptr ? path : "", extensions().c_str());
        return VX_FILE_ERROR;
    }
    return vrx_read(path, design_flag, 0, 0);
}

// The whole file, then the format's reader, then its modules as designs.
VX_STATUS VRX::read_netlist(const char* path, std::FILE* stream) {
    const NETLIST_FORMAT& format = *format_of(path);
    netlist_msg(__LINE__).issueStatus("reading %s file %s ...\n", format.name, path);
    progress_total = stream_size(stream);
    begin_progress("reading", path);
    NetlistText input;
    const bool loaded = input.load(stream, progress_total, [&](uint64_t done, uint64_t total) {
        progress_total = total;
        report_progress(done, total);
    });
    if (!loaded) {
        netlist_msg(__LINE__).issueError("error reading input file %s: %s\n", path,
                                         std::strerror(errno != 0 ? errno : EIO));
        return VX_FILE_ERROR;
    }
    BR_DIAGNOSTICS diag(path);
    BR_NETLIST netlist;
    HX_DESIGN* top = nullptr;
    const bool parsed = format.read(input.text(), netlist, diag);
    if (!input.intact()) {
        netlist_msg(__LINE__).issueError("input file %s was cut short while it was read\n", path);
        return VX_FILE_ERROR;
    }
    if (parsed) {
        input.release();  // the netlist holds copies of what it needs
        top = br_build_designs(std::move(netlist), *library, diag);
    }
    if (top == nullptr) {
        if (!diag.run_ended()) netlist_msg(__LINE__).issueError("parse of input file failed\n");
        return VX_PARSE_ERROR;
    }
    netlist_top = top;
    return VX_OK;
}

VX_STATUS VRX::write_netlist(const char* path) {
    const NETLIST_FORMAT* format = format_of(path);
    if (format == nullptr) {
        netlist_msg(__LINE__).issueError(
            "output file '%s' does not end in the extension of a netlist format written (%s)\n",
            path != nullptr ? path : "", extensions().c_str());
        return VX_FILE_ERROR;
    }
    HX_DESIGN* top = is_design ? design : (library != nullptr ? last_design(library) : nullptr);
    if (top == nullptr) {
        netlist_msg(__LINE__).issueError("no design or library has been read to write to '%s'\n",
                                         path);
        return VX_FILE_ERROR;
    }
    if (is_an_input(path)) return VX_FILE_ERROR;
    Port::ReplaceFile out;
    if (!out.create(path)) {
        const int error = errno;
        netlist_msg(__LINE__).issueError("cannot open temporary output file '%s': %s\n", path,
                                         std::strerror(error));
        return VX_FILE_ERROR;
    }
    Port::Stream stream(Port::ACCESS_WRITE, 1 << 16);
    stream.attach(out.fd(), out.temp_name().c_str(), false);
    if (!out.in_place()) stream.write_back_early();
    netlist_msg(__LINE__).issueStatus("   writing %s file '%s' ...\n", format->name, path);
    progress_total = 0;
    begin_progress("writing", path);
    BR_LOSSES losses;
    const bool written = format->write(br_netlist_of(*top, losses), stream, losses);
    const bool flushed = stream.detach();
    if (!written || !flushed) {
        const int error = stream.error();
        netlist_msg(__LINE__).issueError("error writing temporary output file '%s': %s\n",
                                         out.temp_name().c_str(),
                                         std::strerror(error != 0 ? error : EIO));
        return VX_FILE_ERROR;
    }
    report_progress(stream.bytes_written(), stream.bytes_written());
    if (!out.commit()) {
        const int failure = errno;
        netlist_msg(__LINE__).issueError("Unable to copy temporary file '%s' to '%s': %s\n",
                                         out.temp_name().c_str(), path, std::strerror(failure));
        return VX_FILE_ERROR;
    }
    br_report_losses(losses, path, format->name);
    return VX_OK;
}
