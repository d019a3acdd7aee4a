// A recording implementation of the statement interface. One log holds, in
// the order they happen, every statement (with its arguments and the
// scanner's line at the call), every message the reader issues and every exit
// request.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "port_msg.h"
#include "vrx_parser.h"
#include "vrx_scan.h"

class Recorder final : public VX_STATEMENTS {
  public:
    /// `overlapped`: parses run through vrx_parse_overlapped.
    explicit Recorder(bool overlapped = false) : overlapped_(overlapped) {
        old_sink_ = Port_MsgDispatcher::set_sink(
            [this](Port_MsgLevel level, const Port_MsgLocation& where, std::string_view text) {
                EXPECT_EQ(where.module, "Quorra");
                EXPECT_EQ(where.file, "../s/vrx");
                EXPECT_EQ(where.revision, "$Revision: 1.3 $");
                events.push_back(std::string(Port_MsgDispatcher::level_name(level)) + ": " +
                                 std::string(text));
            });
        old_exit_ = Port_MsgDispatcher::set_exit_handler(
            [this](int code) { events.push_back("exit(" + std::to_string(code) + ")"); });
    }
    ~Recorder() override {
        Port_MsgDispatcher::set_sink(std::move(old_sink_));
        Port_MsgDispatcher::set_exit_handler(std::move(old_exit_));
        if (file_) std::fclose(file_);
    }

    /// Makes `text` the scanner's input.
    void input(const std::string& text) {
        file_ = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), file_);
        std::rewind(file_);
        scanner.set_input(file_);
    }
    /// Parses `text` as one file: the result of vrx_parse; the log in `events`.
    int32_t parse(const std::string& text) {
        input(text);
        return run();
    }
    /// Parses the input set.
    int32_t run() {
        return overlapped_ ? vrx_parse_overlapped(scanner, diag, *this)
                           : vrx_parse(scanner, diag, *this);
    }

    VX_SCANNER scanner;
    VX_DIAGNOSTICS diag{scanner.line(), *this};
    /// Entries such as "begin_block(u1, 3, 0, {NAME=x, TYPE=}) @5",
    /// "ERROR: Line number 3: parse error\n" and "exit(2)".
    std::vector<std::string> events;
    std::vector<VX_PARSER_STATUS> statuses;
    /// Runs inside every statement, so that a test can act as a builder would.
    std::function<void(const std::string& entry)> on_statement;

    void do_library_props(VX_PROP_ARRAY* props) override { log("do_library_props", props); }
    void begin_design(const char* name, VX_PROP_ARRAY* props) override {
        log("begin_design", name, props);
    }
    void end_design() override { log("end_design"); }
    void add_alias(const char* name, const char* alias) override { log("add_alias", name, alias); }
    void begin_block(const char* name, uint16_t width, uint8_t physical,
                     VX_PROP_ARRAY* props) override {
        log("begin_block", name, width, physical, props);
    }
    void begin_prim(const char* type, uint16_t width, uint8_t physical,
                    VX_PROP_ARRAY* props) override {
        log("begin_prim", type, width, physical, props);
    }
    void end_block() override { log("end_block"); }
    void do_pin(const char* name, VX_PROP_ARRAY* props) override {
        for (int32_t i = 0; props != nullptr && i < props->count; ++i)
            if (props->entries[i].key != 0) keys.push_back(props->entries[i].key);
        log("do_pin", name, props);
    }
    void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) override {
        log("do_signal", name, kind == VX_SIGNAL ? "VX_SIGNAL" : "VX_PHYSSIGNAL", props);
    }
    void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        log("do_mapsignal", block, pin, props);
    }
    void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        log("add_mapconn", block, pin, props);
    }
    void set_parser_status(VX_PARSER_STATUS status) override { statuses.push_back(status); }
    const char* keyed_pin_prop() const override { return "CONN"; }
    void preview_pin_key(uint64_t key) override { previews.push_back(key); }
    std::vector<uint64_t> previews;  ///< key words previewed
    std::vector<uint64_t> keys;      ///< key words the pin statements carried

  private:
    static std::string text(const char* s) { return s ? s : "null"; }
    static std::string text(int value) { return std::to_string(value); }
    static std::string text(const VX_PROP_ARRAY* props) {
        if (!props) return "null";
        std::string out = "{";
        for (int32_t i = 0; i < props->count; ++i)
            out +=
                std::string(i ? ", " : "") + props->entries[i].name + "=" + props->entries[i].value;
        return out + "}";
    }
    template <class... Args>
    void log(const char* name, Args... args) {
        std::string entry = std::string(name) + "(";
        ((entry += text(args) + ", "), ...);
        if (sizeof...(args) > 0) entry.resize(entry.size() - 2);
        entry += ")";
        events.push_back(entry + " @" + std::to_string(diag.line()));
        if (on_statement) on_statement(entry);
    }

    bool overlapped_;
    std::FILE* file_ = nullptr;
    Port_MsgSink old_sink_;
    Port_ExitHandler old_exit_;
};
