// The converter between the netlist database and VRX text netlists.
//
// A host makes one VRX object and converts in either direction with it.
// Only one converter may exist at a time; a second one is a fatal error.
//
// Ownership: the converter owns its database file object, its copy of the
// first input name, the property filter and the device description that a
// conversion makes. Designs and libraries belong to the database environment
// and stay valid for the host after the converter is gone.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "pm_device.h"
#include "port_file.h"
#include "ut_btr_tree.h"
#include "ut_darray.h"
#include "ut_ptrfile.h"
#include "vrx_parser.h"
#include "vx_legalname.h"

class Hxb_PropFilter;
class VX_BUILDER;
class VX_WRITER;

/// Result of the public conversion operations.
///
/// No exception of the library's leaves a conversion. Running out of memory
/// ends it like any other fatal condition: a fatal report naming what was
/// being built, then the host's exit handler with code 2 (the default one
/// ends the process); when the handler returns, the call returns
/// VX_PARSE_ERROR (vrx_read) or VX_FILE_ERROR (the others), with no
/// temporary file left.
enum VX_STATUS : int32_t {
    VX_OK = 0,
    VX_FILE_ERROR = 1,   // a file could not be opened, read or written; a bad filter file
    VX_PARSE_ERROR = 2,  // a text file did not parse
    VX_DRC_ERROR = 3,    // the design-rule check after reading found errors
};

/// The version ("MAJOR.MINOR.PATCH") of the shared library the program runs
/// with. Defined only in the shared library.
const char* vrx_library_version();

/// Progress of a long conversion step, for a host that shows it. `what`
/// names the step and its file ("reading top.vrx", "writing top.hxb") and is
/// valid during the call only; `done` of `total` counts bytes of that file:
///  - vrx_read, for each input: bytes read of the file's size;
///  - vrx_write: bytes of text written so far (`total` 0: not known yet);
///  - hxb_read: bytes decoded of the file's size, once it is in memory;
///  - hxb_write: bytes written so far (`total` 0: not known yet; it is
///    known from the start only for an output that cannot seek).
/// `done` never decreases within a step, and the last report of a step that
/// completes has `done` equal to `total`. Reports come per chunk of work
/// (kilobytes of text, thousands of objects), often many a second: the host
/// decides how often to show them. The hook runs on the converter's thread
/// inside the conversion call and must not use the converter.
///
/// An exception thrown by the hook is the host's: it leaves the conversion
/// call after the conversion has cleaned up (files closed, a temporary file
/// removed, nothing leaked); the destination is left as it was, and the
/// converter is ready for the next call.
using VX_PROGRESS_FN = void (*)(void* context, const char* what, uint64_t done, uint64_t total);

class VRX {
  public:
    VRX();
    ~VRX();
    /// A copy shares the database objects and duplicates what it owns: the
    /// first input name is copied; the file object, the property filter and
    /// the device description stay with the source (the copy has none); the
    /// signal caches and the progress hook are copied. A copy becomes the
    /// active converter only for the length of its own vrx_read, so that
    /// what it reads, and the parse's outcome, are its own.
    VRX(const VRX& other);
    VRX& operator=(const VRX& other);

    HX_DESIGN* get_design() const { return design; }
    HX_LIBRARY* get_library() const { return library; }

    /// Installs the progress hook of the conversions that follow, called
    /// with `context`; a null `fn` removes it. Without a hook each chunk of
    /// work costs one test of the pointer.
    void set_progress(VX_PROGRESS_FN fn, void* context);

    // --- Database to text -----------------------------------------------------

    /// Loads the design (.hxb) or library (.hxl) file at `path` through the
    /// database environment and selects it for vrx_write. VX_FILE_ERROR, with
    /// an error message, when the file cannot be opened, is not a database
    /// file, or is refused by the database; what was loaded before stays.
    VX_STATUS hxb_read(const char* path);
    /// Writes what hxb_read (or vrx_read) loaded as a text netlist at `path`.
    /// `filter_file` names a property filter that every written property
    /// passes through (null keeps the filter of an earlier call);
    /// `omit_user` leaves out the USER flag of blocks. The text goes to a
    /// temporary file beside `path` first; `path` is replaced only by a
    /// complete file, and every failure leaves it untouched and removes the
    /// temporary file. A device, FIFO, socket or terminal, and "-" (standard
    /// output), are written in place (Port::ReplaceFile). A `path` that is the
    /// file read is refused. With SOURCE_DATE_EPOCH set, the header's time is
    /// that moment in UTC.
    VX_STATUS vrx_write(const char* path, const char* filter_file, uint8_t omit_user);

    // --- Text to database -----------------------------------------------------

    /// Reads the text netlists `names`, in order, into a new library named
    /// after the first name. A name without an extension is read with ".vrx"
    /// added; "-" is standard input. With `is_design` set the result is the last design the text
    /// defines, else the whole library; `make_physroot` derives a physical
    /// root for designs whose logical root carries PHYSICAL; `nograft` (for
    /// libraries only) keeps designs from being grafted into each other.
    /// Reading stops at the first file that fails to open (VX_FILE_ERROR) or
    /// to parse (VX_PARSE_ERROR); after the last file the design-rule check
    /// runs, and VX_DRC_ERROR means it found errors in a complete result.
    VX_STATUS vrx_read(const DARRAY_NAME& names, uint8_t is_design, uint8_t make_physroot,
                       uint8_t nograft);
    /// The same for one file.
    VX_STATUS vrx_read(const char* name, uint8_t is_design, uint8_t make_physroot, uint8_t nograft);
    /// The design-rule check after vrx_read prints at most 20 findings of
    /// each check, then one line with the number left out; with `all` set
    /// it prints every finding. Its counts are exact either way. Off by
    /// default; copies take the setting along.
    void set_all_findings(bool all) { all_findings = all; }
    /// Stores what vrx_read built, the last design (.hxb) or the library
    /// (.hxl), as a database file. A null `path` names the file after the
    /// first input of vrx_read; the extension is set to fit what is written
    /// (not for "-" or an existing device, FIFO or socket, written in place).
    /// `path` is replaced only by a complete file, and never when it is one
    /// of the files read; VX_FILE_ERROR otherwise.
    VX_STATUS hxb_write(const char* path);

    // --- Netlists of other tools -------------------------------------------------
    // The format is named by the file's extension, in any case: ".blif" BLIF.
    // What each keeps and loses is in docs/bridges.md.

    /// True when `path` ends in the extension of such a format.
    static bool is_netlist_path(const char* path);
    /// Writes the design held (after hxb_read of a library, or vrx_read
    /// without is_design, the library's last design) as a netlist in the
    /// format `path` names, with the guarantees of vrx_write: `path` is
    /// replaced only by a complete file, devices and "-" are written in
    /// place, an input is never overwritten. What the format cannot carry is
    /// reported as one warning per kind, with its count. VX_FILE_ERROR for an
    /// extension of no such format and every file error.
    VX_STATUS netlist_write(const char* path);
    /// Reads the netlist at `path`, in the format its extension names, into a
    /// new library as vrx_read does (vrx_read itself takes such files among
    /// its names): its modules become designs, grafted where instantiated,
    /// and with `is_design` set get_design() is the top (the format's own
    /// top module). VX_PARSE_ERROR after errors in the netlist (reported
    /// with file, line and column), VX_FILE_ERROR for an extension of no such
    /// format and file errors, VX_DRC_ERROR as for vrx_read.
    VX_STATUS netlist_read(const char* path, uint8_t is_design);

  private:
    /// A regular file that was read, so that no write replaces it.
    struct VX_INPUT_FILE {
        Port::FileId id;
        std::string name;
    };

    void copy_from(const VRX& other);
    void release_owned();

    // The bodies of the public conversions, which run them through `guarded`:
    // out of memory is a fatal report, and a host's exception from the
    // progress hook reaches the caller after the files are let go.
    VX_STATUS load_database(const char* path);
    VX_STATUS write_text(const char* path, const char* filter_file, uint8_t omit_user);
    VX_STATUS read_texts(const DARRAY_NAME& names, uint8_t is_design, uint8_t make_physroot,
                         uint8_t nograft);
    VX_STATUS store_database(const char* path);
    template <class Body>
    VX_STATUS guarded(const char* doing, const char* path, VX_STATUS failed, Body&& body);
    void abandon_files();
    void report_out_of_memory(const char* doing, const char* path) const;

    // Progress reports (see set_progress): the step reported, and the
    // forwarders of the reader's and the database's own hooks.
    void begin_progress(const char* verb, const char* path);
    void report_progress(uint64_t done, uint64_t total) const {
        if (progress_fn != nullptr) call_progress(done, total);
    }
    void call_progress(uint64_t done, uint64_t total) const;
    static void forward_progress(void* self, uint64_t done, uint64_t total);
    static void forward_scan_progress(void* self, uint64_t done);

    // Text to database: one input file, and the design-rule check.
    VX_STATUS read_one_file(const char* name);
    VX_STATUS read_netlist(const char* path, std::FILE* stream);
    VX_STATUS write_netlist(const char* path);
    void take_results();
    void forget_text_read();
    void warn_unused_designs() const;
    bool check();

    // Database to text: putting the written text in place.
    VX_STATUS finish_write(const char* path, Port::ReplaceFile& out, Port::Stream& stream,
                           const VX_WRITER& writer);
    bool is_an_input(const char* output) const;

    // The database file being read or stored, and the property filter that
    // every vrx_write after it is read applies.
    UT_PTRFILE* db_file;
    Hxb_PropFilter* prop_filter;
    // Reader state: the builder that text is read into, and the files read.
    std::unique_ptr<VX_BUILDER> builder;
    std::vector<VX_INPUT_FILE> inputs;
    char* first_input;
    // What the converter holds.
    uint8_t is_design;
    uint8_t nograft;
    bool all_findings = false;
    HX_LIBRARY* library;
    HX_DESIGN* design;
    HX_BASELOGBLOCK* log_root;
    HX_BASEPHYSBLOCK* phys_root;
    // The top of the netlist file read last, when the last file read was one.
    HX_DESIGN* netlist_top = nullptr;
    bool netlist_last = false;
    // The progress hook, and the step and file size it reports on.
    VX_PROGRESS_FN progress_fn = nullptr;
    void* progress_context = nullptr;
    std::string progress_what;
    uint64_t progress_total = 0;
};
