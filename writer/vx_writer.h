// The text writer: a design or a library of the netlist database as a VRX
// text netlist, written into a stream that the caller opens and finishes.
//
// One writer serves one file. It owns everything the write keeps between
// statements: the line being written (indent, column), the names invented for
// unnamed objects, the names that will not read back, and whether a fatal
// report was made. It sees the database and the text format only.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "port_file.h"
#include "ut_str.h"
#include "ut_timestamp.h"
#include "vx_legalname.h"
#include "vx_write_behind.h"

class Hxb_PropFilter;
class HX_PROPERTY;

/// The statement a property list is written in. Each statement reads some
/// names as entries of its own (NAME, CONN, GLOBAL, ...), never as
/// properties, so a property so named does not read back as written.
enum class VX_PROP_LIST : uint8_t {
    kOther,
    kLibrary,
    kDesign,
    kBlock,
    kBlockPin,
    kPrimPin,
    kSignal,
    kMapSignal
};

class VX_WRITER {
  public:
    /// Bytes of text that left the stream so far; `total` is 0 until the
    /// file is complete.
    using Progress = void (*)(void* context, uint64_t done, uint64_t total);

    /// Writes into `out`, which must outlive the writer. Every written
    /// property passes through `filter` when given; `omit_user` leaves out
    /// the USER flag of blocks.
    VX_WRITER(Port::Stream& out, Hxb_PropFilter* filter, bool omit_user);
    ~VX_WRITER();
    VX_WRITER(const VX_WRITER&) = delete;
    VX_WRITER& operator=(const VX_WRITER&) = delete;

    /// Reports progress every few thousand constructs; null: none.
    void set_progress(Progress fn, void* context) {
        progress_fn_ = fn;
        progress_context_ = context;
    }

    // --- The parts of a file ------------------------------------------------

    /// The two comment lines that open every file, stamped `created`.
    void write_file_header(const UT_TIMESTAMP& created);
    /// A design as a flat list of sections, its own section last.
    void write_design(HX_DESIGN* design);
    /// A library: its flags and properties, its designs, then its aliases.
    void write_library(HX_LIBRARY* library);

    // --- What the caller tells once the file is written ----------------------

    /// A fatal report was made (and its exit handler returned): the text is
    /// incomplete.
    bool fatal_seen() const { return fatal_seen_; }
    /// How many names will not read back as written, and the first of them.
    uint32_t unreadable_names() const { return unreadable_names_; }
    const std::string& first_unreadable() const { return first_unreadable_; }
    /// The design written last: that of write_design, or a library's last.
    HX_DESIGN* last_design() const { return design_; }

    // --- The output layer: every byte of the text passes through here --------
    // Each public call has handed its bytes to the stream when it returns.

    /// `first` and `second` as a pair (an item when `second` is null); a
    /// `first` of "\r\n" ends the line first.
    void write_string(const char* first, const char* second);
    /// One indented line, or its start: the first `count` words, those
    /// present (an absent word is a view without data); a last word "\r\n"
    /// ends it.
    void write_indent(int32_t count, std::string_view word1, std::string_view word2,
                      std::string_view word3 = {}, std::string_view word4 = {});
    /// " {" and a line end; the lines after it are indented one level more.
    void begin_construct();
    /// "}" on a line of its own, at the indentation of its opening line.
    void end_construct();
    /// Properties of `object`, opening the list (" (") unless `*opened`.
    void write_props(const HX_OBJECT* object, uint8_t* opened);
    /// The token that reads back as `name`: quoted where needed, an invented
    /// identity of `object` when the name is absent.
    VX_LEGALNAME vrx_legal(const char* name, const void* object);
    /// `name` quoted when it is a statement keyword.
    VX_LEGALNAME quote_kwd(const char* name);
    /// The block's hierarchical name; ".TRANSPARENT" added for a block that
    /// carries TRANSPARENT. Valid until the next call.
    const char* build_hiername(HX_BLOCK* block);

    int32_t column() const { return column_; }
    int16_t indent() const { return indent_; }
    /// Where the next byte goes: column `column`, inside `indent` constructs.
    void set_position(int32_t column, int16_t indent) {
        column_ = column;
        indent_ = indent;
    }

  private:
    // How a name goes out: bare, in double quotes, or invented. Not copied:
    // an invented text lives in the token itself.
    struct TOKEN {
        TOKEN() = default;
        TOKEN(const TOKEN&) = delete;
        TOKEN& operator=(const TOKEN&) = delete;
        std::size_t size() const { return text.size() + (quoted ? 2 : 0); }
        std::string_view text;  // without the quotes
        bool quoted = false;
        char invented[24];
    };

    // Output layer. Text is assembled in the writer's own buffer and reaches
    // the stream in large pieces: a piece of a line costs a copy, not a call,
    // and a buffer handed to the writing thread costs a wake-up; more than a
    // quarter megabyte would add to the peak memory of a conversion.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;
    static constexpr int32_t kLineLimit = 79;

    void advance_column(std::size_t count) {
        const int64_t next = static_cast<int64_t>(column_) + static_cast<int64_t>(count);
        column_ = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
    // Bytes without a column of their own (the caller counts them).
    void append(const char* bytes, std::size_t count) {
        if (count <= kBufferSize - used_) {
            if (count != 0) std::memcpy(buffer_.get() + used_, bytes, count);
            used_ += count;
        } else {
            append_large(bytes, count);
        }
    }
    void append_large(const char* bytes, std::size_t count);
    void put(std::string_view bytes) {
        append(bytes.data(), bytes.size());
        advance_column(bytes.size());
    }
    void put_token(const TOKEN& token) {
        if (token.quoted) append("\"", 1);
        append(token.text.data(), token.text.size());
        if (token.quoted) append("\"", 1);
        advance_column(token.size());
    }
    void write_line_end() {
        append("\r\n", 2);
        column_ = 0;
    }
    // The line-length rule. An item may bring the line to 79; a pair to 80
    // (81 and beyond break). A break comes even at column 0, so an overlong
    // item at the start of a line is preceded by an empty line.
    void break_before(std::size_t length, bool pair) {
        const long long total = static_cast<long long>(length) + column_;
        if (total > kLineLimit && !(pair && total == kLineLimit + 1)) write_line_end();
    }
    void write_item(std::string_view item) {
        break_before(item.size(), false);
        put(item);
    }
    // A pair whose two texts are given joined: the same bytes and the same
    // break as writing them as a pair (or, with `pair` clear, as one item).
    void write_joined(std::string_view bytes, bool pair) {
        break_before(bytes.size(), pair);
        put(bytes);
    }
    // One entry: `head` (the lead-in, the name and "=") and the value, as one
    // item or, with `pair`, as the pair of the lead-in and the rest; that
    // only decides where the line may break.
    void write_entry(std::string_view head, std::string_view value, bool pair) {
        break_before(head.size() + value.size(), pair);
        put(head);
        put(value);
    }
    // An entry whose value is the token of a name (see vrx_legal).
    void write_named(std::string_view head, const TOKEN& token, bool pair) {
        break_before(head.size() + token.size(), pair);
        put(head);
        put_token(token);
    }
    void write_named(std::string_view head, const char* name, const void* object, bool pair) {
        TOKEN token;
        name_token(name, object, token);
        write_named(head, token, pair);
    }
    // The pair of `text` and a line end: the text that closes a statement.
    void end_line(std::string_view text) {
        break_before(text.size() + 2, true);
        append(text.data(), text.size());
        write_line_end();
    }
    // The indented start of a statement: its keyword and a first word, as one
    // item (write_indent of those two).
    void begin_statement(std::string_view keyword, std::string_view word);
    void begin_statement(std::string_view keyword, const TOKEN& token);
    void begin_statement(std::string_view keyword, const char* name, const void* object) {
        TOKEN token;
        name_token(name, object, token);
        begin_statement(keyword, token);
    }
    // Indentation, three spaces a level, from one prebuilt run of spaces.
    static constexpr std::size_t kIndentUnit = 3;
    static constexpr int kIndentRun = 32;
    static constexpr std::string_view kSpaces =
        "                                                                                "
        "                ";
    static_assert(kSpaces.size() == kIndentUnit * kIndentRun);
    void put_indent(int levels) {
        for (; levels > kIndentRun; levels -= kIndentRun)
            put(kSpaces);
        put(kSpaces.substr(0, kIndentUnit * static_cast<std::size_t>(levels)));
    }
    void put_strings(const char* first, const char* second);
    void put_words(int32_t count, std::string_view word1, std::string_view word2,
                   std::string_view word3 = {}, std::string_view word4 = {});
    void open_construct();
    void close_construct();
    void write_pair(std::string_view first, std::string_view second);
    void write_number(long long value);
    void name_token(const char* name, const void* object, TOKEN& token);
    // Hands the buffered text to the stream: at the end of every public
    // call, before a progress report and around a scratch section.
    void drain();
    // Passes a full buffer on, to be written behind where that is possible.
    void pass_on();
    void report_progress();
    void fatal(int line, const char* format, ...) UT_PRINTF_FORMAT(3, 4);
    void note_unreadable(std::string_view text);
    uint32_t invented_identity(const void* object);
    void note_taken_identities();

    // Properties.
    void do_prop(const HX_PROPERTY* prop, uint8_t* opened, const HX_BLOCK* block,
                 VX_PROP_LIST list = VX_PROP_LIST::kOther);
    void note_foreign_kind(const HX_PROPERTY* prop, VX_PROP_LIST list);
    void note_unset_int(const HX_PROPERTY* prop, int32_t value);
    void write_prop_list(const HX_OBJECT* object, uint8_t* opened, const HX_BLOCK* block,
                         VX_PROP_LIST list);
    uint8_t has_props(const HX_OBJECT* object);

    // Object headers and type names.
    using KEYWORDS = std::string_view[256];
    static std::string_view keyword_of(KEYWORDS& cache, uint8_t value,
                                       const char* (*lookup)(int32_t)) {
        if (cache[value].data() == nullptr) {
            const char* keyword = lookup(value);
            if (keyword == nullptr) return {};
            cache[value] = keyword;
        }
        return cache[value];
    }
    std::string_view pin_type(const HX_PIN* pin);
    std::string_view prim_name(const HX_PRIMITIVE* prim);
    std::string_view prim_pin_name(const HX_PRIMITIVE* prim, const HX_PIN_PRIMITIVE* pin,
                                   uint16_t index);
    void write_object_header(const char* keyword, const HX_OBJECT* object, const char* object_name,
                             std::string_view given_name, uint16_t number, uint8_t no_name,
                             uint8_t no_props);
    void write_blk_header(HX_BLOCK* block, uint8_t root, uint8_t pin_count);
    void write_prim_header(HX_PRIMITIVE* prim, uint8_t physical, uint8_t no_props);
    void write_user_flag(const HX_BLOCK* block);
    VX_LEGALNAME root_clash_label(const HX_BLOCK* block, const char* plain);

    // Pins.
    void write_root_pins(HX_BLOCK* block);
    void write_blk_pins(HX_BLOCK* block, uint8_t with_types);
    void note_shared_pin_names(const HX_BLOCK* block);
    void write_prim_pins(HX_PRIMITIVE* prim);
    void write_prim_pin(const HX_PRIMITIVE* prim, uint16_t index, uint8_t root);
    void write_pin_props(const HX_PIN* pin, const HX_BLOCK* block, uint8_t root,
                         uint8_t with_types);
    void write_primpin_props(const HX_PIN_PRIMITIVE* pin, const HX_BLOCK* block, uint8_t root);

    // Signals and map signals.
    struct GLOBALS {
        void note(const HX_SIGNAL* signal);
        std::vector<const HX_SIGNAL*> list;
        std::unordered_set<const HX_SIGNAL*> seen;
    };
    void write_children(const HX_BLOCK* block, GLOBALS& globals, uint8_t physical);
    // Runs of children formatted ahead (vx_write_ahead.h): a section of at
    // least two runs' children is written so.
    struct AHEAD;
    static constexpr std::size_t kAheadRun = 1024;
    bool ahead_ready();
    void write_children_ahead(const HX_BLOCK* block, uint8_t physical);
    void take_ahead(uint8_t physical);
    void write_run(HX_BLOCK* const* children, std::size_t count, uint8_t physical);
    // In a part writer: gives the run up; true there.
    bool give_up();
    void count_constructs(uint32_t count);
    void write_signal_props(HX_BLOCK* block, GLOBALS& globals);
    std::string section_net_name(const HX_NETWORK* net) const;
    void write_map_signals(HX_BASEPHYSBLOCK* block);
    void write_pin_mapsignal(HX_BASEPHYSBLOCK* block, const HX_PIN* pin, const VX_LEGALNAME& label);
    void write_unmapped_children(HX_BASEPHYSBLOCK* block, std::optional<VX_LEGALNAME>& label);
    const char* map_label(HX_BLOCK* block);
    const VX_LEGALNAME& mapsignal_label(HX_BASEPHYSBLOCK* block,
                                        std::optional<VX_LEGALNAME>& label);

    // Design traversal.
    void write_current_design();
    void write_contents(HX_BLOCK* block, uint8_t physical);
    void traverse(HX_BLOCK* block, uint8_t physical);
    void note_section_name(HX_BLOCK* block, std::string_view label);
    void note_global_inside(const HX_BLOCK* block, std::string_view label);
    void write_child(HX_BLOCK* block, uint8_t physical);
    void write_root_design();
    void write_root_header(HX_BLOCK* root, uint8_t physical);

    // Library designs that another design writes as a section.
    void write_library_designs();
    std::unordered_map<std::string, HX_BLOCK*> library_sections();
    std::string section_key(std::string name) const;
    bool same_as_section(HX_DESIGN* candidate, HX_BLOCK* section);
    bool same_section_text(HX_DESIGN* owner_a, HX_BLOCK* a, HX_DESIGN* owner_b, HX_BLOCK* b);
    bool write_scratch_section(int fd, HX_DESIGN* owner, HX_BLOCK* block);

    Port::Stream* out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;  // bytes in buffer_ not yet handed to the stream
    // Writes full buffers while the next is formatted; made with the first
    // full buffer of the text (a short text needs no thread). While it runs
    // only it touches its stream, until drain() waits for it.
    std::unique_ptr<VX_WRITE_BEHIND> behind_;
    bool behind_failed_ = false;    // no thread could be started: write in line
    std::unique_ptr<AHEAD> ahead_;  // made with the first section large enough
    bool ahead_failed_ = false;     // no thread could be started: all in line
    // Set in the part writer of an AHEAD: its text stays in memory, in
    // buffer_ and, beyond that, in part_text_; bailed_ once it gave up.
    bool part_ = false;
    bool bailed_ = false;
    std::string part_text_;
    Hxb_PropFilter* prop_filter_;
    bool omit_user_;
    Progress progress_fn_ = nullptr;
    void* progress_context_ = nullptr;
    // What is being written: the library (when one is), its design in hand,
    // and that design's roots.
    HX_LIBRARY* library_ = nullptr;
    HX_DESIGN* design_ = nullptr;
    HX_BASELOGBLOCK* log_root_ = nullptr;
    HX_BASEPHYSBLOCK* phys_root_ = nullptr;
    int16_t indent_ = 0;
    int32_t column_ = 0;
    uint32_t constructs_written_ = 0;  // counts toward the next progress report
    bool fatal_seen_ = false;
    // The block whose signal statements are being written: a net that a tag
    // property names is named as seen from its section.
    const HX_BLOCK* signal_section_ = nullptr;
    // Notes the global signals of the section whose children are written.
    GLOBALS* section_globals_ = nullptr;
    // Names written that will not read back as they are.
    uint32_t unreadable_names_ = 0;
    std::string first_unreadable_;
    // The sections of the design in hand by label, each with the block
    // written first under that label.
    std::unordered_map<std::string, HX_BLOCK*> design_sections_;
    // The design's blocks by kind and the hierarchical name the reader finds
    // them by, each with its count; made for the first map statement.
    std::unordered_map<std::string, uint32_t> map_labels_;
    // Identities of the unnamed objects named so far.
    std::unordered_map<const void*, uint32_t> invented_ids_;
    uint32_t last_identity_ = 0;
    // Identities that objects' own names hold, skipped when inventing.
    std::unordered_set<uint32_t> taken_identities_;
    bool identities_taken_ = false;
    // Set while a section is written only to be compared: its reports would
    // repeat those of the real text.
    bool scratch_write_ = false;
    const HX_BLOCK* scratch_top_ = nullptr;  // the block that such a section is written for
    // The text of one property, reused so that writing allocates nothing
    // once the longest property has been seen.
    std::string prop_text_;
    // Keywords of pin directions, primitive types and pin roles, by value.
    KEYWORDS pin_types_ = {};
    KEYWORDS prim_types_ = {};
    KEYWORDS pin_roles_ = {};
    // The latest hierarchical name with ".TRANSPARENT".
    std::string hiername_;
};
