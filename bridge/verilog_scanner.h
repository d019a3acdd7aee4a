// Tokens of structural Verilog, with the line and column each starts at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class VL_TOKEN : uint8_t {
    END,         // end of the text
    NAME,        // identifier or keyword; `escaped` for "\name "
    NUMBER,      // unsized decimal digits
    BASED,       // [size] ' [s] base digits, e.g. 4'b01xz, 'h1F
    STRING,      // "...", text without the quotes, escapes undone
    PUNCT,       // one character: ( ) [ ] { } , ; : . = ~ # and any other
    ATTR_OPEN,   // (*
    ATTR_CLOSE,  // *)
    DIRECTIVE,   // `name
    BAD,         // an error already reported by the scanner
};

struct VL_TOK {
    VL_TOKEN kind = VL_TOKEN::END;
    std::string_view text;  // as in the file (STRING: see `value`)
    std::string value;      // STRING: the text with escapes undone
    bool escaped = false;
    uint32_t line = 0;
    uint32_t column = 0;

    bool is(char c) const { return kind == VL_TOKEN::PUNCT && text.size() == 1 && text[0] == c; }
    bool is_word(std::string_view word) const {
        return kind == VL_TOKEN::NAME && !escaped && text == word;
    }
};

class BR_DIAGNOSTICS;

class VL_SCANNER {
  public:
    VL_SCANNER(std::string_view text, BR_DIAGNOSTICS& diag) : text_(text), diag_(diag) {}
    /// The next token; comments, blanks and the ignored directives'
    /// lines are skipped.
    VL_TOK next();
    /// Skips the rest of the current line (a directive's arguments).
    void skip_line();

  private:
    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    void advance(std::size_t count);
    bool skip_blanks_and_comments();
    void scan_name(VL_TOK& tok);
    void scan_escaped(VL_TOK& tok);
    void scan_number(VL_TOK& tok);
    bool scan_base(VL_TOK& tok, std::size_t start);
    void scan_string(VL_TOK& tok);

    std::string_view text_;
    BR_DIAGNOSTICS& diag_;
    std::size_t pos_ = 0;
    uint32_t line_ = 1;
    std::size_t line_start_ = 0;
};
