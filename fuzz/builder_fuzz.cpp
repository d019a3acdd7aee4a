// Text on arbitrary bytes: the first byte chooses design or library mode, a
// derived physical root and grafting; the rest is the text. The reader alone
// must never crash, hang or read out of bounds, and what it hands on must
// stay within its limits: every text terminated within 1024 bytes, every list
// of at most 256 properties, the scanner's line never going back, and the
// calls nesting as the grammar says (designs hold blocks, blocks hold pins).
// The parse on a thread of its own must make the very calls of the plain
// parse, on the same lines, with each CONN value's key word worked out and
// previewed ahead of its pin.
// Then the text goes to the database: reading must never crash, hang or
// touch memory it should not, whatever the statements say; the error limit
// and the fatal PHYSICAL stop come back to the reader through an exit
// handler that returns. Whatever was built is then stored as a database file
// in memory, which must read back and store again to the same bytes, and
// written as text to /dev/null, so that odd designs built from text also
// meet the file format and the writer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>

#include "fuzz_host.h"
#include "ut_btr_tree.h"
#include "vrx_parser.h"
#include "vrx_scan.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_text(const char* text) {
    check(text != nullptr && std::memchr(text, '\0', VX_MAX_TEXT + 1) != nullptr);
}

class Checker final : public VX_STATEMENTS {
  public:
    /// The statements see the line that reports carry: the scanner's, or
    /// the playback's where the parse runs on a thread of its own.
    void watch(const VX_DIAGNOSTICS& diag) { diag_ = &diag; }

    /// Every call with its line and texts, for comparing two parses.
    std::string transcript;
    bool keys_expected = false;

    void do_library_props(VX_PROP_ARRAY* props) override {
        check(!library_done);
        list_ = props;
        library_done = true;
        enter(false, false, {}, props);
    }
    void begin_design(const char* name, VX_PROP_ARRAY* props) override {
        enter(false, false, {name}, props);
        in_design = true;
        in_map_ = false;
    }
    void end_design() override {
        enter(true, false);
        in_design = false;
    }
    void add_alias(const char* name, const char* alias) override {
        enter(false, false, {name, alias});
    }
    void begin_block(const char* name, uint16_t, uint8_t physical, VX_PROP_ARRAY* props) override {
        enter(true, false, {name}, props);
        check(physical <= 1);
        in_block = true;
    }
    void begin_prim(const char* type, uint16_t width, uint8_t physical,
                    VX_PROP_ARRAY* props) override {
        begin_block(type, width, physical, props);
    }
    void end_block() override {
        enter(true, true);
        in_block = false;
    }
    void do_pin(const char* name, VX_PROP_ARRAY* props) override {
        enter(true, true, {name}, props);
    }
    void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) override {
        enter(true, false, {name}, props);
        check(!in_map_ && (kind == VX_SIGNAL || kind == VX_PHYSSIGNAL));
    }
    // A map signal has a pin and a list, or neither.
    void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        check((pin == nullptr) == (props == nullptr));
        if (pin != nullptr) {
            enter(true, false, {block, pin}, props);
        } else {
            enter(true, false, {block});
        }
        in_map_ = true;
    }
    void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        enter(true, false, {block, pin ? pin : ""}, props);
        check(in_map_);
    }
    void set_parser_status(VX_PARSER_STATUS status) override { check(status == VX_PARSER_ERROR); }
    const char* keyed_pin_prop() const override { return "CONN"; }
    void preview_pin_key(uint64_t key) override { previews_.push_back(key); }

    bool library_done = false;
    bool in_design = false;
    bool in_block = false;

  private:
    // Every statement after the library's list, in its place; lines only
    // advance; every list is the parse's one list.
    void enter(bool want_design, bool want_block, std::initializer_list<const char*> texts = {},
               std::optional<const VX_PROP_ARRAY*> list = std::nullopt) {
        const int32_t line = diag_->line();
        check(line >= seen_line_);
        seen_line_ = line;
        check(library_done);
        check(in_design == want_design && in_block == want_block);
        transcript += std::to_string(line);
        for (const char* text : texts) {
            check_text(text);
            transcript.append(" ").append(text);
        }
        if (list) enter_list(*list, want_block);
        transcript += "\n";
    }
    // `pin`: the list of a pin, the only one inside a block.
    void enter_list(const VX_PROP_ARRAY* props, bool pin) {
        check(props == list_);
        check(props->count >= 0 && props->count <= VX_MAX_PROPS);
        for (int32_t i = 0; i < props->count; ++i) {
            const VX_PROP& prop = props->entries[i];
            check_text(prop.name);
            check_text(prop.value);
            transcript.append(" ").append(prop.name).append("=").append(prop.value);
            check_key(prop, pin);
        }
    }
    // A key word on every pin's CONN value where the parse runs ahead, on
    // nothing else, right, and previewed first.
    void check_key(const VX_PROP& prop, bool on_pin) {
        const bool keyed = on_pin && std::strcmp(prop.name, "CONN") == 0;
        check((prop.key != 0) == (keyed && keys_expected));
        if (prop.key == 0) return;
        check(prop.key == ut_key_word(prop.value));
        check(!previews_.empty() && previews_.front() == prop.key);
        previews_.pop_front();
    }

    const VX_DIAGNOSTICS* diag_ = nullptr;
    std::deque<uint64_t> previews_;
    int32_t seen_line_ = 1;
    const VX_PROP_ARRAY* list_ = nullptr;
    bool in_map_ = false;
};

/// The text as a file for the converter, removed at exit (kept after a crash).
const std::string& input_path() {
    static const std::string path =
        "/dev/shm/vrx_builder_fuzz_" + std::to_string(::getpid()) + ".vrx";
    static const int removed = std::atexit([] { std::remove(path.c_str()); });
    (void)removed;
    return path;
}

bool store(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(input_path().c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

struct Parse {
    int32_t result;
    int32_t errors;
    std::string transcript;
};

/// The text through the reader alone, its statements checked: the plain
/// parse, or the one on a thread of its own.
std::optional<Parse> parse_checked(const uint8_t* data, size_t size, bool overlapped) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!input) return std::nullopt;
    VX_SCANNER scanner;
    Checker checker;
    VX_DIAGNOSTICS diag(scanner.line(), checker);
    checker.watch(diag);
    checker.keys_expected = overlapped;
    scanner.set_input(input);
    const int32_t result = overlapped ? vrx_parse_overlapped(scanner, diag, checker)
                                      : vrx_parse(scanner, diag, checker);
    std::fclose(input);
    check(result == 0 || result == 1);
    check(diag.error_count() <= 20);
    if (result == 0) check(checker.library_done && !checker.in_design && !checker.in_block);
    return Parse{result, diag.error_count(), std::move(checker.transcript)};
}

void check_grammar(const uint8_t* data, size_t size) {
    const std::optional<Parse> plain = parse_checked(data, size, false);
    const std::optional<Parse> overlapped = parse_checked(data, size, true);
    if (!plain || !overlapped) return;
    check(plain->result == overlapped->result && plain->errors == overlapped->errors);
    check(plain->transcript == overlapped->transcript);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unclosed quotes are echoed to standard output.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_and_alive();
    if (size == 0) return 0;
    check_grammar(data + 1, size - 1);
    if (!store(data + 1, size - 1)) return 0;
    const uint8_t flags = data[0];
    HX_LIBRARY* library = nullptr;
    {
        VRX vrx;
        const VX_STATUS status =
            vrx.vrx_read(input_path().c_str(), flags & 1, (flags >> 1) & 1, (flags >> 2) & 1);
        library = vrx.get_library();
        HX_DESIGN* design = (flags & 1) ? vrx.get_design() : nullptr;
        const bool built = (flags & 1) ? design != nullptr : library != nullptr;
        if ((status == VX_OK || status == VX_DRC_ERROR) && built) {
            if (design != nullptr)
                check_round_trip(*design, HX_FILE_DESIGN);
            else
                check_round_trip(*library, HX_FILE_LIBRARY);
            write_text(design, library);
        }
    }
    if (library != nullptr) hx_env.delete_library(library);
    return 0;
}
