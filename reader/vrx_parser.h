// The text reader's interface: the property list a statement hands on, the
// kinds passed with it, the statement interface the grammar calls, the
// diagnostics of one parse and the parse entry point.
//
// The reader builds nothing. Each complete statement becomes one call of a
// VX_STATEMENTS method; the builder implements them, and the reader's tests
// record them. A parse keeps all of its state in the objects it is given
// (scanner, diagnostics, statements), so nothing is shared between parses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vx_limits.h"

/// One property as written: `name` or `name=value`. Both are NUL-terminated;
/// `value` is empty when no "=" and value were written. `key` is
/// ut_key_word(value) where the parse worked it out ahead (a pin property that
/// VX_STATEMENTS::keyed_pin_prop names, read on a thread of its own), else 0.
struct VX_PROP {
    char name[VX_MAX_TEXT + 1];
    char value[VX_MAX_TEXT + 1];
    uint64_t key;
};

/// The property list of one statement: entries 0 to count-1 in text order.
struct VX_PROP_ARRAY {
    VX_PROP entries[VX_MAX_PROPS];
    int32_t count;
};

/// Kind of a signal statement.
enum VX_SIGNAL_TYPE : int32_t {
    VX_PHYSSIGNAL = 0,
    VX_SIGNAL = 1,
};

/// Error state of the current parse.
enum VX_PARSER_STATUS : int32_t {
    VX_PARSER_OK = 0,
    VX_PARSER_ERROR = 1,
};

/// What the grammar makes of a text: one call per complete statement, in
/// text order. Texts are valid only during the call; the parser passes each
/// in a buffer of VX_MAX_TEXT + 1 bytes, as VX_PROP holds them. `props` is
/// the parse's one property list, overwritten by every statement (keep
/// nothing of it), or null where the statement has no property list.
class VX_STATEMENTS {
  public:
    virtual ~VX_STATEMENTS() = default;

    virtual void do_library_props(VX_PROP_ARRAY* props) = 0;
    virtual void begin_design(const char* name, VX_PROP_ARRAY* props) = 0;
    virtual void end_design() = 0;
    virtual void add_alias(const char* name, const char* alias) = 0;
    virtual void begin_block(const char* name, uint16_t width, uint8_t physical,
                             VX_PROP_ARRAY* props) = 0;
    virtual void begin_prim(const char* type, uint16_t width, uint8_t physical,
                            VX_PROP_ARRAY* props) = 0;
    virtual void end_block() = 0;
    virtual void do_pin(const char* name, VX_PROP_ARRAY* props) = 0;
    virtual void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) = 0;
    virtual void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) = 0;
    virtual void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) = 0;
    /// The pin property whose values the statements look up by key, or null:
    /// where statements are read ahead, the parsing thread works out the
    /// key words of its values (VX_PROP::key). Asked once, before the parse.
    virtual const char* keyed_pin_prop() const { return nullptr; }
    /// The key word of such a value in a pin statement yet to come, where
    /// statements are read ahead: a chance to fetch what it will need. Only a
    /// hint; the statement follows as usual.
    virtual void preview_pin_key(uint64_t /*key*/) {}
    /// Called by the diagnostics with VX_PARSER_ERROR at every error report.
    virtual void set_parser_status(VX_PARSER_STATUS status) = 0;
};

/// Where a parse on a thread of its own sends its reports: they are kept, in
/// order with its statements, and issued by the thread that builds.
class VX_REPORT_SINK {
  public:
    enum Kind : uint8_t { ERROR, WARNING, FATAL };
    virtual ~VX_REPORT_SINK() = default;
    virtual void report(Kind kind, int32_t line, const char* text) = 0;
};

/// The line-numbered reports of one file and its error limit. Scanner, parser
/// and builder all report through it, so every report carries the line the
/// scanner stands on and every error counts toward the same limit.
class VX_DIAGNOSTICS {
  public:
    /// `line` is the scanner's line counter; `statements` hears each error.
    VX_DIAGNOSTICS(const int32_t& line, VX_STATEMENTS& statements)
        : line_(&line), statements_(statements) {}
    VX_DIAGNOSTICS(const VX_DIAGNOSTICS&) = delete;
    VX_DIAGNOSTICS& operator=(const VX_DIAGNOSTICS&) = delete;

    /// Error report; marks the parse failed and counts toward the limit of
    /// 20 errors per file, the last of which ends the run.
    void error(const char* text);
    /// Warning report; changes no state.
    void warning(const char* text);
    /// A stop the scanner cannot recover from: `text` straight to standard
    /// error, bypassing the message manager, then end_run.
    void fatal(const char* text);
    /// Ends the run with exit code 2 through the host's exit handler. Should
    /// the handler return, the run is marked ended: the parser then stops at
    /// once and makes no further calls.
    void end_run();
    bool run_ended() const { return run_ended_; }
    /// Called when a parse starts.
    void clear_run_ended() { run_ended_ = false; }
    int32_t error_count() const { return error_count_; }
    int32_t line() const { return *line_; }

    /// The line counter reports carry from now on.
    void read_line_from(const int32_t& line) { line_ = &line; }
    const int32_t& line_source() const { return *line_; }
    /// Sends error, warning and fatal reports to `sink` (null: issues them
    /// again). They then count toward nothing, and only a fatal one ends the run.
    void defer_to(VX_REPORT_SINK* sink) { sink_ = sink; }

  private:
    const int32_t* line_;
    VX_STATEMENTS& statements_;
    VX_REPORT_SINK* sink_ = nullptr;
    int32_t error_count_ = 0;
    bool run_ended_ = false;
};

class VX_SCANNER;

/// Parses the scanner's input: 0 accepted, 1 stopped at a syntax error,
/// 2 the parser's stack limit was reached.
int32_t vrx_parse(VX_SCANNER& scanner, VX_DIAGNOSTICS& diagnostics, VX_STATEMENTS& statements);

/// vrx_parse with the scanning and parsing on a thread of its own, ahead of
/// the statements, which run on the caller's thread: the same calls, reports,
/// lines and result, in the same order. Where no thread can be had, it is
/// vrx_parse.
int32_t vrx_parse_overlapped(VX_SCANNER& scanner, VX_DIAGNOSTICS& diagnostics,
                             VX_STATEMENTS& statements);
