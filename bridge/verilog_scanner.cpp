// The scanner of structural Verilog: one pass over the text, no copies
// except for strings with escapes.
#include "verilog_scanner.h"

#include "br_netlist.h"

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_based_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
           c == 'X' || c == 'z' || c == 'Z' || c == '?' || c == '_';
}

}  // namespace

// Only advance keeps line_ and line_start_ in step with pos_, so any step that may cross a newline
// must use it; the scan_ helpers move pos_ directly because none of them ever passes a newline.
void VL_SCANNER::advance(std::size_t count) {
    for (std::size_t end = pos_ + count; pos_ < end && pos_ < text_.size(); ++pos_) {
        if (text_[pos_] != '\n') continue;
        ++line_;
        line_start_ = pos_ + 1;
    }
}

// Stops on the newline without consuming it; the next blank skip counts that line through advance.
void VL_SCANNER::skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n')
        ++pos_;
}

// False after an unterminated comment, which is reported.
bool VL_SCANNER::skip_blanks_and_comments() {
    for (;;) {
        while (pos_ < text_.size() && is_blank(text_[pos_]))
            advance(1);
        if (at(pos_) == '/' && at(pos_ + 1) == '/') {
            skip_line();
            continue;
        }
        if (at(pos_) != '/' || at(pos_ + 1) != '*') return true;
        const uint32_t line = line_;
        const auto column = static_cast<uint32_t>(pos_ - line_start_ + 1);
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
            diag_.error(line, column, "comment without its closing */");
            // Consuming the rest of the text makes every later call return END at the end
            // position.
            advance(text_.size() - pos_);
            return false;
        }
        advance(end + 2 - pos_);
    }
}

// Each call first skips blanks and comments, records the token's 1-based line and column, then
// dispatches on the first byte; at the end of the text it returns the default END kind.
VL_TOK VL_SCANNER::next() {
    VL_TOK tok;
    // A BAD token from an unclosed comment keeps line and column 0, because the error was already
    // reported with its own position.
    if (!skip_blanks_and_comments()) {
        tok.kind = VL_TOKEN::BAD;
        return tok;
    }
    tok.line = line_;
    tok.column = static_cast<uint32_t>(pos_ - line_start_ + 1);
    if (pos_ >= text_.size()) return tok;
    const char c = text_[pos_];
    if (is_letter(c)) {
        scan_name(tok);
    } else if (c == '\\') {
        scan_escaped(tok);
    } else if (is_digit(c) || c == '\'') {
        scan_number(tok);
    } else if (c == '"') {
        scan_string(tok);
    } else if (c == '`') {
        const std::size_t start = pos_;
        advance(1);
        while (is_letter(at(pos_)) || is_digit(at(pos_)))
            advance(1);
        tok.kind = VL_TOKEN::DIRECTIVE;
        tok.text = text_.substr(start, pos_ - start);
    } else {
        // "(*)" does not open an attribute; "(* keep *)" scans as ATTR_OPEN, NAME, ATTR_CLOSE.
        const bool attr_open = c == '(' && at(pos_ + 1) == '*' && at(pos_ + 2) != ')';
        const bool attr_close = c == '*' && at(pos_ + 1) == ')';
        tok.kind = attr_open    ? VL_TOKEN::ATTR_OPEN
                   : attr_close ? VL_TOKEN::ATTR_CLOSE
                                : VL_TOKEN::PUNCT;
        const std::size_t length = attr_open || attr_close ? 2 : 1;
        tok.text = text_.substr(pos_, length);
        advance(length);
    }
    return tok;
}

void VL_SCANNER::scan_name(VL_TOK& tok) {
    const std::size_t start = pos_;
    // '$' may follow the first byte of a name but never starts one.
    while (is_letter(at(pos_)) || is_digit(at(pos_)) || at(pos_) == '$')
        ++pos_;
    tok.kind = VL_TOKEN::NAME;
    tok.text = text_.substr(start, pos_ - start);
}

// "\name ": every printable byte up to a blank belongs to the name.
void VL_SCANNER::scan_escaped(VL_TOK& tok) {
    // The text excludes the backslash, and the ending blank is left for the next call.
    const std::size_t start = ++pos_;
    while (pos_ < text_.size() && !is_blank(text_[pos_]))
        ++pos_;
    tok.kind = VL_TOKEN::NAME;
    tok.escaped = true;
    tok.text = text_.substr(start, pos_ - start);
    if (tok.text.empty()) {
        diag_.error(tok.line, tok.column, "'\\' without a name after it");
        tok.kind = VL_TOKEN::BAD;
    }
}

// Entered on a digit or a quote: for "'h1F" the digit loop takes nothing, the quote sits at pos_,
// and the whole "'h1F" becomes one BASED token.
void VL_SCANNER::scan_number(VL_TOK& tok) {
    const std::size_t start = pos_;
    while (is_digit(at(pos_)) || at(pos_) == '_')
        ++pos_;
    tok.kind = VL_TOKEN::NUMBER;
    tok.text = text_.substr(start, pos_ - start);
    // A size may stand apart from its base: "4 'b0101".
    std::size_t quote = pos_;
    while (at(quote) == ' ' || at(quote) == '\t')
        ++quote;
    // Without a quote the token stays NUMBER, and the spaces looked past are not consumed.
    if (at(quote) == '\'') {
        pos_ = quote;
        if (!scan_base(tok, start)) {
            diag_.error(tok.line, tok.column, "number without base and digits after '");
            tok.kind = VL_TOKEN::BAD;
        }
    }
}

bool VL_SCANNER::scan_base(VL_TOK& tok, std::size_t start) {
    ++pos_;  // the quote
    if (at(pos_) == 's' || at(pos_) == 'S') ++pos_;
    const char base = at(pos_);
    // Hex letters, x, z and ? are accepted whatever the base, so "2'b9" scans as BASED; base
    // checking is left to the token's reader.
    if (base != 'b' && base != 'B' && base != 'o' && base != 'O' && base != 'd' && base != 'D' &&
        base != 'h' && base != 'H')
        return false;
    ++pos_;
    while (at(pos_) == ' ' || at(pos_) == '\t')
        ++pos_;
    const std::size_t digits = pos_;
    while (is_based_digit(at(pos_)))
        ++pos_;
    tok.kind = VL_TOKEN::BASED;
    tok.text = text_.substr(start, pos_ - start);
    // False when no digit follows the base, as in "4'b;", and the caller then turns the token into
    // BAD.
    return pos_ > digits;
}

void VL_SCANNER::scan_string(VL_TOK& tok) {
    tok.kind = VL_TOKEN::STRING;
    const std::size_t start = pos_++;
    for (;;) {
        const char c = at(pos_);
        // Checked before appending, so a string may not span lines; at() yields '\0' past the end.
        if (pos_ >= text_.size() || c == '\n') {
            diag_.error(tok.line, tok.column, "string without its closing quote");
            tok.kind = VL_TOKEN::BAD;
            return;
        }
        ++pos_;
        if (c == '"') break;
        if (c != '\\') {
            tok.value += c;
            continue;
        }
        const char e = at(pos_);
        if (e >= '0' && e <= '7') {
            int value = 0;
            // At most three octal digits: "\101" gives 'A', "\777" is 511, masked to 255.
            for (int n = 0; n < 3 && at(pos_) >= '0' && at(pos_) <= '7'; ++n)
                value = value * 8 + (text_[pos_++] - '0');
            tok.value += static_cast<char>(value & 0xFF);
            continue;
        }
        if (pos_ < text_.size()) ++pos_;
        tok.value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    // Unlike value, text keeps both quotes and the escapes as written.
    tok.text = text_.substr(start, pos_ - start);
}
