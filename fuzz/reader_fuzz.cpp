// The reader on arbitrary bytes: it must never crash, hang or read out of
// bounds, and what it hands on must stay within its limits. The statements
// check that every text is terminated within 1024 bytes, every list holds at
// most 256 properties, the scanner's line never goes back, and the calls nest
// as the grammar says (designs hold blocks, blocks hold pins).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "port_msg.h"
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
    explicit Checker(const int32_t& line) : line_(line) {}

    void do_library_props(VX_PROP_ARRAY* props) override {
        check(!library_done);
        list_ = props;
        check_props(props);
        library_done = true;
    }
    void begin_design(const char* name, VX_PROP_ARRAY* props) override {
        enter(false, false);
        check_text(name);
        check_props(props);
        in_design = true;
        in_map_ = false;
    }
    void end_design() override {
        enter(true, false);
        in_design = false;
    }
    void add_alias(const char* name, const char* alias) override {
        enter(false, false);
        check_text(name);
        check_text(alias);
    }
    void begin_block(const char* name, uint16_t, uint8_t physical, VX_PROP_ARRAY* props) override {
        enter(true, false);
        check_text(name);
        check(physical <= 1);
        check_props(props);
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
        enter(true, true);
        check_text(name);
        check_props(props);
    }
    void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) override {
        enter(true, false);
        check(!in_map_);
        check_text(name);
        check(kind == VX_SIGNAL || kind == VX_PHYSSIGNAL);
        check_props(props);
    }
    void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        enter(true, false);
        check_text(block);
        check((pin == nullptr) == (props == nullptr));
        if (pin) {
            check_text(pin);
            check_props(props);
        }
        in_map_ = true;
    }
    void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        enter(true, false);
        check(in_map_);
        check_text(block);
        if (pin) check_text(pin);
        check_props(props);
    }
    void set_parser_status(VX_PARSER_STATUS status) override { check(status == VX_PARSER_ERROR); }

    bool library_done = false;
    bool in_design = false;
    bool in_block = false;

  private:
    // Every list is the parse's one list.
    void check_props(const VX_PROP_ARRAY* props) const {
        check(props == list_);
        check(props->count >= 0 && props->count <= VX_MAX_PROPS);
        for (int32_t i = 0; i < props->count; ++i) {
            check_text(props->entries[i].name);
            check_text(props->entries[i].value);
        }
    }
    // Every statement after the library's list; lines only advance.
    void enter(bool want_design, bool want_block) {
        check(line_ >= seen_line_);
        seen_line_ = line_;
        check(library_done);
        check(in_design == want_design && in_block == want_block);
    }

    const int32_t& line_;
    int32_t seen_line_ = 1;
    const VX_PROP_ARRAY* list_ = nullptr;
    bool in_map_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unclosed quotes are echoed to standard output; reports and exits are dropped.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    Port_MsgDispatcher::set_sink([](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
    Port_MsgDispatcher::set_exit_handler([](int code) { check(code == 2); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!input) return 0;
    VX_SCANNER scanner;
    Checker checker(scanner.line());
    VX_DIAGNOSTICS diag(scanner.line(), checker);
    scanner.set_input(input);
    const int32_t result = vrx_parse(scanner, diag, checker);
    check(result == 0 || result == 1);
    check(diag.error_count() <= 20);
    if (result == 0) check(checker.library_done && !checker.in_design && !checker.in_block);
    std::fclose(input);
    return 0;
}
