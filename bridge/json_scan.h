// A pull cursor over JSON text, for the JSON netlist reader.
//
// The caller walks the document in the shape it expects (an object of
// modules, each an object of ports, cells and net names), asking for one
// value at a time; values it does not want are skipped with a depth counter,
// so no nesting of the input reaches the call stack. The first syntax error
// is reported with its line and column and stops the cursor: every later call
// returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BR_DIAGNOSTICS;

/// Where a token starts: 1-based line and column (in bytes).
struct JSON_POS {
    uint32_t line = 0;
    uint32_t column = 0;
};

class JSON_CURSOR {
  public:
    /// Longest string accepted, and deepest nesting of a skipped value.
    static constexpr std::size_t kMaxString = 1u << 20;
    static constexpr uint32_t kMaxDepth = 1000;

    JSON_CURSOR(std::string_view text, BR_DIAGNOSTICS& diag) : text_(text), diag_(diag) {}

    bool failed() const { return failed_; }
    /// Position of the token read last (or about to be read, after peek).
    JSON_POS pos() const { return token_; }
    /// Bytes of the text not read yet.
    std::size_t remaining() const { return text_.size() - at_; }

    /// Kind of the next value: '{', '[', '"', '0' (a number), 't', 'f', 'n',
    /// or 0 at the end of the text or after an error.
    char peek();
    bool begin_object();
    /// The next member's key: true with `key` set, false at the closing
    /// brace (consumed) or after an error. The view form lasts until the
    /// next call on the cursor.
    bool next_member(std::string& key);
    bool next_member(std::string_view& key);
    bool begin_array();
    /// True when another element follows; false at the closing bracket
    /// (consumed) or after an error.
    bool next_element();
    bool string(std::string& out);
    /// A string as a view: into the text when it holds no escape, else into
    /// a buffer of the cursor; valid until the next call on the cursor.
    bool string(std::string_view& out);
    /// A non-negative integer of at most `max`; `out` set.
    bool unsigned_number(uint64_t max, uint64_t& out);
    /// A string or an integer, as text (an integer keeps its digits).
    bool scalar(std::string& out, bool& is_string);
    /// Any value, however nested (up to kMaxDepth).
    bool skip();
    /// After the document: only white space may follow.
    bool end();

    /// Reports a syntax error at the current token and stops the cursor.
    bool fail(const std::string& text);

  private:
    // Most calls find no space or the one after a ':' or ',': those cost no
    // call.
    void skip_space() {
        if (at_ + 1 < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c > ' ' || (c == ' ' && static_cast<unsigned char>(text_[at_ + 1]) > ' ')) {
                at_ += c == ' ';
                mark();
                return;
            }
        }
        skip_space_run();
    }
    void skip_space_run();
    bool expect(char c, const char* what) {
        if (failed_) return false;
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return unexpected(what);
    }
    bool unexpected(const char* what);
    bool scan_string(std::string* out);
    bool not_a_string();
    bool key_separator();
    std::size_t plain_run(std::size_t at) const;
    bool small_unsigned(uint64_t max, uint64_t& out);
    bool scan_number(std::string* out);
    bool scan_word();
    bool separator(char close, bool& more);
    void mark() {
        token_.line = line_;
        token_.column = static_cast<uint32_t>(at_ - line_start_ + 1);
    }

    std::string_view text_;
    BR_DIAGNOSTICS& diag_;
    std::size_t at_ = 0;
    std::size_t line_start_ = 0;
    uint32_t line_ = 1;
    JSON_POS token_{1, 1};
    bool failed_ = false;
    // The last token opened a container: its first element needs no comma.
    bool after_open_ = false;
    // skip's stack of open containers; the text of an escaped string viewed.
    std::vector<char> open_;
    std::string unescaped_;
};

/// Reports an error, unless the error limit has ended the run already (when
/// the host's exit handler returned): no report follows the last one.
void json_error(BR_DIAGNOSTICS& diag, JSON_POS pos, const std::string& text);

/// `text` as a JSON string literal, quotes included.
void json_quote(std::string_view text, std::string& out);
