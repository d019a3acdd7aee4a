// The JSON pull cursor. Line ends are only counted while skipping white
// space: a string may hold no raw control character, so no token spans lines.
#include "json_scan.h"

#include <bit>
#include <cstring>
#include <vector>

#include "br_netlist.h"

namespace {

// Only the four white-space bytes JSON allows count here. A form feed, for example, is left in
// place and later reported as an unexpected byte.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Past the spaces that start [p, end): whole words of them, then the first
// other byte found in the last word read (on a little-endian machine).
const char* past_blanks(const char* p, const char* end) {
    constexpr uint64_t kEightSpaces = 0x2020202020202020u;
    // XOR with eight spaces gives zero only when all eight bytes are spaces. For ' ', ' ', '\t',
    // the third byte of `other` is 0x29, so `countr_zero` is 16 and the result is p + 2.
    while (end - p >= 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, p, 8);
        const uint64_t other = eight ^ kEightSpaces;
        if (other == 0) {
            p += 8;
            continue;
        }
        if constexpr (std::endian::native == std::endian::little)
            return p + std::countr_zero(other) / 8;
        // On a big-endian machine the word's byte order does not match the text, so the byte loop
        // below finishes the run.
        break;
    }
    // This loop handles the tail shorter than eight bytes, and the whole run on big-endian
    // machines. Tabs and newlines stop it and go back to `skip_space_run`.
    while (p != end && *p == ' ')
        ++p;
    return p;
}

// The high bit of each byte of `eight` that is a quote, a backslash or a
// control character. A borrow may set bits above the lowest true one, never
// below it, so the lowest set bit marks the first such byte.
uint64_t special_bytes(uint64_t eight) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    // XOR turns each quote byte into zero; subtracting one from a zero byte borrows and sets its
    // high bit. `& ~quote` keeps that bit only for bytes that were zero or small. For example, a
    // 0x22 byte becomes 0x00, then 0xFF, and its high bit is kept.
    const uint64_t quote = eight ^ (kOnes * '"');
    const uint64_t backslash = eight ^ (kOnes * '\\');
    const uint64_t zero_quote = (quote - kOnes) & ~quote;
    const uint64_t zero_backslash = (backslash - kOnes) & ~backslash;
    // A byte below 0x20 wraps when 0x20 is subtracted and gets its high bit. For 0x0A, 0xEA & 0xF5
    // gives 0xE0. `& ~eight` drops bytes of 0x80 and up, so UTF-8 sequences pass as plain.
    const uint64_t control = (eight - kOnes * 0x20) & ~eight;
    return (zero_quote | zero_backslash | control) & kHigh;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Printable ASCII is shown quoted. Every other byte is shown as two hex digits, so a tab reads
// "byte 0x09".
std::string shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    static const char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

}  // namespace

// Only the first failure is reported, at the position held in `token_`. Later calls just return
// false, so callers can chain steps with && without repeating messages.
bool JSON_CURSOR::fail(const std::string& text) {
    if (!failed_) json_error(diag_, token_, text);
    failed_ = true;
    return false;
}

// Written JSON is mostly indentation: the scan keeps to locals and passes
// runs of blanks eight bytes at a time.
void JSON_CURSOR::skip_space_run() {
    // Each newline moves `line_` on and points `line_start_` at the byte after it, so a column can
    // be measured from there. Between white-space bytes, `past_blanks` jumps over runs of plain
    // spaces. `mark()` then records the token position at the first byte that is not white space.
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + at_;
    while (p != end && is_space(*p)) {
        if (*p == '\n') {
            ++line_;
            line_start_ = static_cast<std::size_t>(p + 1 - begin);
        }
        p = past_blanks(p + 1, end);
    }
    at_ = static_cast<std::size_t>(p - begin);
    mark();
}

// Every start of a number, '-' or a digit, is folded into '0', so callers branch on one value. End
// of text and an earlier failure both give 0.
char JSON_CURSOR::peek() {
    if (failed_) return 0;
    skip_space();
    if (at_ == text_.size()) return 0;
    const char c = text_[at_];
    if (c == '-' || is_digit(c)) return '0';
    return c;
}

// The message names the byte found, or the end of the text, together with what was wanted.
bool JSON_CURSOR::unexpected(const char* what) {
    if (at_ == text_.size())
        return fail(std::string("unexpected end of the text, expected ") + what);
    return fail("unexpected " + shown(text_[at_]) + ", expected " + what);
}

bool JSON_CURSOR::begin_object() {
    // `after_open_` lets the first `separator` call after the bracket go ahead without a comma.
    if (!expect('{', "an object")) return false;
    after_open_ = true;
    return true;
}

bool JSON_CURSOR::begin_array() {
    if (!expect('[', "an array")) return false;
    after_open_ = true;
    return true;
}

// Returns true with `more` false when the closing byte is found, and true with `more` true when a
// value should follow. After an opening bracket no comma is needed; otherwise one must come first.
// Example: in "[1, 2]", after the 1, ", 2" consumes the comma and sets `more`.
bool JSON_CURSOR::separator(char close, bool& more) {
    more = false;
    if (failed_) return false;
    skip_space();
    if (at_ < text_.size() && text_[at_] == close) {
        ++at_;
        after_open_ = false;
        return true;
    }
    if (!after_open_ && !expect(',', close == '}' ? "',' or '}'" : "',' or ']'")) return false;
    after_open_ = false;
    more = true;
    return true;
}

// Returns false both when the object closes and on failure; `failed_` tells the two apart.
bool JSON_CURSOR::next_member(std::string& key) {
    bool more = false;
    if (!separator('}', more) || !more) return false;
    return string(key) && key_separator();
}

bool JSON_CURSOR::next_member(std::string_view& key) {
    bool more = false;
    if (!separator('}', more) || !more) return false;
    return string(key) && key_separator();
}

// The ':' after a key; the position stays the key's.
bool JSON_CURSOR::key_separator() {
    // `expect` moves the token position to the ':'. Restoring it keeps later errors for this
    // member pointing at the key.
    const JSON_POS at_key = token_;
    if (!expect(':', "':'")) return false;
    token_ = at_key;
    return true;
}

bool JSON_CURSOR::next_element() {
    bool more = false;
    return separator(']', more) && more;
}

bool JSON_CURSOR::not_a_string() {
    // Once failed, no message is built, because `fail` would drop it anyway.
    if (failed_) return false;
    if (at_ == text_.size()) return fail("unexpected end of the text, expected a string");
    return fail("unexpected " + shown(text_[at_]) + ", expected a string");
}

bool JSON_CURSOR::string(std::string& out) {
    if (peek() != '"') return not_a_string();
    out.clear();
    return scan_string(&out);
}

// Names are rarely escaped: most are viewed in place, copied nowhere.
bool JSON_CURSOR::string(std::string_view& out) {
    // A string with no escape, a closing quote and at most `kMaxString` bytes is viewed inside
    // `text_`. Any other string is decoded into `unescaped_`, and then the view lasts only until
    // the next call that refills it.
    if (peek() != '"') return not_a_string();
    const std::size_t start = at_ + 1;
    const std::size_t stop = plain_run(start);
    // A missing quote, an escape, a control byte or an overlong run all go to the full scan, which
    // decodes the string or reports the error.
    if (stop == text_.size() || text_[stop] != '"' || stop - start > kMaxString) {
        unescaped_.clear();
        if (!scan_string(&unescaped_)) return false;
        out = unescaped_;
        return true;
    }
    at_ = stop + 1;
    after_open_ = false;
    out = text_.substr(start, stop - start);
    return true;
}

// A null `out` only checks the string and steps past it. `run` marks where the pending plain bytes
// start; `flush` copies them before each escape and after the closing quote.
bool JSON_CURSOR::scan_string(std::string* out) {
    ++at_;  // the opening quote
    std::size_t run = at_;
    auto flush = [&] {
        if (out != nullptr) out->append(text_.data() + run, at_ - run);
    };
    for (;;) {
        at_ = plain_run(at_);
        if (at_ == text_.size()) return fail("unterminated string");
        const char c = text_[at_];
        if (c == '"') break;
        if (static_cast<unsigned char>(c) < 0x20) {
            mark();
            return fail("control character (" + shown(c) + ") in a string");
        }
        if (c != '\\') {
            ++at_;
            continue;
        }
        flush();
        uint32_t code = 0;
        const std::size_t escape = at_;
        // A backslash as the last byte of the text leaves the string unterminated.
        if (at_ + 1 >= text_.size()) return fail("unterminated string");
        const char kind = text_[at_ + 1];
        at_ += 2;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                code = static_cast<uint32_t>(kind);
                break;
            case 'b':
                code = '\b';
                break;
            case 'f':
                code = '\f';
                break;
            case 'n':
                code = '\n';
                break;
            case 'r':
                code = '\r';
                break;
            case 't':
                code = '\t';
                break;
            case 'u': {
                for (int k = 0; k < 4; ++k) {
                    const int digit = at_ < text_.size() ? hex_value(text_[at_]) : -1;
                    if (digit < 0) {
                        at_ = escape;
                        mark();
                        return fail("invalid \\u escape in a string");
                    }
                    code = code << 4 | static_cast<uint32_t>(digit);
                    ++at_;
                }
                break;
            }
            default:
                at_ = escape;
                mark();
                return fail("invalid escape in a string");
        }
        if (out != nullptr) append_utf8(code, *out);
        run = at_;
        // The length is checked after each escape and again after the final flush. An overlong
        // string fails even when its last part holds no escape.
        if (out != nullptr && out->size() > kMaxString) return fail("string longer than 1 MiB");
    }
    flush();
    ++at_;  // the closing quote
    if (out != nullptr && out->size() > kMaxString) return fail("string longer than 1 MiB");
    after_open_ = false;
    return true;
}

// The caller has seen '-' or a digit here, by way of `peek`. Digits must follow the '.' and the
// exponent mark. "-1.5e+3" is read whole, while "1." and "2e" fail as invalid numbers.
bool JSON_CURSOR::scan_number(std::string* out) {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    auto digits = [&] {
        const std::size_t from = at_;
        while (at_ < text_.size() && is_digit(text_[at_]))
            ++at_;
        return at_ > from;
    };
    bool ok = digits();
    if (ok && at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        ok = digits();
    }
    if (ok && at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        ok = digits();
    }
    if (!ok) return fail("invalid number");
    // Numbers are kept to 64 characters even when they are valid.
    if (at_ - start > 64) return fail("number longer than 64 characters");
    if (out != nullptr) out->assign(text_.data() + start, at_ - start);
    after_open_ = false;
    return true;
}

bool JSON_CURSOR::scan_word() {
    for (const std::string_view word : {"true", "false", "null"}) {
        // Only exact spellings match, so "nul" fails. In "nullx", the null is taken and the 'x' is
        // left for the next step to reject.
        if (text_.substr(at_, word.size()) != word) continue;
        at_ += word.size();
        after_open_ = false;
        return true;
    }
    return fail("unexpected " + shown(text_[at_]) + ", expected a value");
}

// Where the run of plain characters of a string (no quote, backslash or
// control character) that starts at `at` ends.
std::size_t JSON_CURSOR::plain_run(std::size_t at) const {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + at;
    // Eight bytes at a time, with the same byte rules as `special_bytes`. The lowest set bit gives
    // the first stop, e.g. a quote in byte 3 makes the result p + 3.
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t eight = 0;
            std::memcpy(&eight, p, 8);
            const uint64_t stops = special_bytes(eight);
            if (stops != 0)
                return static_cast<std::size_t>(p - begin) + std::countr_zero(stops) / 8;
            p += 8;
        }
    }
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return static_cast<std::size_t>(p - begin);
}

// Plain digits that end the number and fit `max`: read in place. Anything
// else is left to the full scan, which gives the messages.
bool JSON_CURSOR::small_unsigned(uint64_t max, uint64_t& out) {
    // Eighteen digits stay below 10^18, which is under 2^64, so `value` cannot overflow. Longer
    // inputs go to the full path.
    constexpr std::size_t kMaxDigits = 18;
    std::size_t at = at_;
    uint64_t value = 0;
    while (at < text_.size() && at - at_ < kMaxDigits && is_digit(text_[at]))
        value = value * 10 + static_cast<uint64_t>(text_[at++] - '0');
    if (at == at_ || value > max) return false;
    if (at < text_.size()) {
        const char next = text_[at];
        // A digit past the limit, a fraction or an exponent leaves the number to `scan_number`.
        // For example, "12.0" is handed over rather than read as 12.
        if (is_digit(next) || next == '.' || next == 'e' || next == 'E') return false;
    }
    at_ = at;
    after_open_ = false;
    out = value;
    return true;
}

bool JSON_CURSOR::unsigned_number(uint64_t max, uint64_t& out) {
    if (peek() != '0') {
        if (failed_) return false;
        return fail(at_ == text_.size()
                        ? "unexpected end of the text, expected a number"
                        : "unexpected " + shown(text_[at_]) + ", expected a number");
    }
    if (small_unsigned(max, out)) return true;
    std::string digits;
    if (!scan_number(&digits)) return false;
    out = 0;
    for (const char c : digits) {
        // out * 10 + d fits `max` exactly when out <= (max - d) / 10. With max 255 and out 25, d 5
        // passes (250 / 10 = 25) and d 6 fails (249 / 10 = 24). A '-', '.' or exponent also fails
        // here.
        if (!is_digit(c) || out > (max - static_cast<uint64_t>(c - '0')) / 10)
            return fail("number " + digits + " is not an integer from 0 to " + std::to_string(max));
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// `is_string` tells the caller which kind was read; a number comes back as its text.
bool JSON_CURSOR::scalar(std::string& out, bool& is_string) {
    const char kind = peek();
    is_string = kind == '"';
    if (is_string) return string(out);
    if (kind == '0') return scan_number(&out);
    if (failed_) return false;
    if (kind == 0) return fail("unexpected end of the text, expected a string or a number");
    return fail("unexpected " + shown(kind) + ", expected a string or a number");
}

// Walks past one whole value of any kind. Keys of skipped objects are read into `key` and thrown
// away.
bool JSON_CURSOR::skip() {
    // The open containers, innermost last: an explicit stack (kept between
    // calls), so the depth of the input never reaches the call stack.
    std::vector<char>& open = open_;
    std::string_view key;
    open.clear();
    for (;;) {
        const char kind = peek();
        if (failed_) return false;
        if (kind == '{' || kind == '[') {
            // Depth counts open containers, so a value nested `kMaxDepth` levels deep is refused
            // before another bracket is opened.
            if (open.size() == kMaxDepth) return fail("values nested deeper than 1000 levels");
            ++at_;
            after_open_ = true;
            open.push_back(kind);
        } else if (kind == '"') {
            if (!scan_string(nullptr)) return false;
        } else if (kind == '0') {
            if (!scan_number(nullptr)) return false;
        } else if (kind == 0) {
            return fail("unexpected end of the text, expected a value");
        } else if (!scan_word()) {
            return false;
        }
        // Close the containers that end here; stop before the next value.
        for (;;) {
            if (open.empty()) return true;
            bool more = false;
            if (!separator(open.back() == '{' ? '}' : ']', more)) return false;
            if (!more) {
                open.pop_back();
                continue;
            }
            // Inside an object, the next member's key and ':' are consumed here. The outer loop
            // then reads only the member's value.
            if (open.back() == '{') {
                if (!string(key) || !expect(':', "':'")) return false;
            }
            break;
        }
    }
}

// Only white space may follow the value; any other byte is an error.
bool JSON_CURSOR::end() {
    if (failed_) return false;
    skip_space();
    if (at_ != text_.size())
        return fail("unexpected " + shown(text_[at_]) + " after the end of the JSON value");
    return true;
}

void json_error(BR_DIAGNOSTICS& diag, JSON_POS pos, const std::string& text) {
    // Once the diagnostics run has ended, errors are dropped instead of being reported.
    if (!diag.run_ended()) diag.error(pos.line, pos.column, text);
}

void json_quote(std::string_view text, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}
