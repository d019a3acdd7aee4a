// The scanner of the text reader: its state and its fast path. Not part of
// the reader's installed header: the reader, its tests, the converter that
// drives it and the benchmarks include it.
//
// The scanner's common tokens (words, keywords, short numbers, separators, with
// the blanks and line ends before them) are scanned by the inline
// `VX_SCANNER::next_token` below, so that the parser reads them without a call
// and each of its call sites predicts the next token's class on its own. Every
// other case goes to `VX_SCANNER::scan_token` in vrx_scan.cpp, which describes
// the scanner as a whole.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vrx_parser.h"

/// Token kinds the scanner returns. VX_TOK_END is the end of input.
enum VX_TOKEN : int32_t {
    VX_TOK_END = 0,
    VX_TOK_DESIGN,
    VX_TOK_BLOCK,
    VX_TOK_PHYSBLOCK,
    VX_TOK_PRIM,
    VX_TOK_PHYSPRIM,
    VX_TOK_PIN,
    VX_TOK_SIGNAL,
    VX_TOK_PHYSSIGNAL,
    VX_TOK_MAPSIGNAL,
    VX_TOK_MAPCONN,
    VX_TOK_EQUALS,
    VX_TOK_LPAREN,
    VX_TOK_RPAREN,
    VX_TOK_LBRACE,
    VX_TOK_RBRACE,
    VX_TOK_NUMBER,
    VX_TOK_STRING,
};

/// Value of the token just returned. `text` points into the scanner's buffer
/// and stays valid until the next token is read or the input changes; it is
/// not NUL-terminated: `length` bytes are the text. The parser copies what it
/// keeps. The VX_TEXT_BLOCK bytes from `text` on may all be read (those behind
/// the text are unspecified), so a short text can be copied as one fixed-size
/// block.
struct VX_TOKEN_VALUE {
    int32_t number;      // NUMBER: 0 to INT32_MAX
    const char* text;    // STRING: at most VX_MAX_TEXT bytes
    std::size_t length;  // STRING: bytes in `text`
};

inline constexpr std::size_t VX_TEXT_BLOCK = 32;

/// Progress of the scan: `bytes_read` bytes read from the current input so
/// far. Called after every block read from the input (a few kilobytes), never
/// per token; the count starts again at each `set_input`.
using VX_SCAN_PROGRESS_FN = void (*)(void* context, uint64_t bytes_read);

/// The scanner's allocator for its read-ahead buffer, with the semantics of
/// std::realloc; the scanner releases the buffer with std::free. Tests replace
/// it to reach the out-of-memory stops.
using VX_REALLOC_FN = void* (*)(void* block, std::size_t size);

// --- Byte classes ----------------------------------------------------------------

enum VX_BYTE_CLASS : unsigned char {
    VX_BC_NUL,        // the sentinel behind the data, or a NUL in the input
    VX_BC_BLANK,      // space, tab
    VX_BC_LINE_END,   // line feed
    VX_BC_CR,         // carriage return: a line end before a line feed, else a word byte
    VX_BC_QUOTE,      // "
    VX_BC_SEPARATOR,  // ( ) { } =
    VX_BC_DIGIT,      // 0-9
    VX_BC_WORD,       // every other byte; words are runs of VX_BC_DIGIT and VX_BC_WORD
};

constexpr std::array<unsigned char, 256> vrx_make_byte_classes() {
    std::array<unsigned char, 256> classes{};
    for (unsigned char& c : classes)
        c = VX_BC_WORD;
    classes[0] = VX_BC_NUL;
    classes[' '] = classes['\t'] = VX_BC_BLANK;
    classes['\n'] = VX_BC_LINE_END;
    classes['\r'] = VX_BC_CR;
    classes['"'] = VX_BC_QUOTE;
    for (unsigned char c : {'(', ')', '{', '}', '='})
        classes[c] = VX_BC_SEPARATOR;
    for (unsigned char c = '0'; c <= '9'; ++c)
        classes[c] = VX_BC_DIGIT;
    return classes;
}

inline constexpr std::array<unsigned char, 256> vrx_byte_classes = vrx_make_byte_classes();

inline unsigned char vrx_byte_class(const char* p) {
    return vrx_byte_classes[static_cast<unsigned char>(*p)];
}

inline bool vrx_in_word(const char* p) {
    return vrx_byte_class(p) >= VX_BC_DIGIT;
}

/// The first byte from `p` on that is no word byte. A plain byte loop: words
/// are short, and here it beat eight-byte (SWAR) tests, whose longer chain of
/// dependent operations delays the next token.
inline char* vrx_word_end(char* p) {
    while (vrx_in_word(p))
        ++p;
    return p;
}

// --- Keywords ---------------------------------------------------------------------
// One table slot per keyword, picked by its first byte and length; a word is
// that keyword when the slot's length and its first 16 bytes, masked to the
// length, agree. Words whose first byte and length no keyword has (nearly
// all names) are told apart before the slot is read, by one bit of a table.

struct VX_KEYWORD {
    uint64_t text[2];  // the spelling, as loaded from memory
    uint64_t mask[2];  // all ones over the spelling's bytes
    std::size_t length;
    VX_TOKEN token;
};

constexpr std::size_t vrx_keyword_slot(unsigned char first, std::size_t length) {
    return (first + 11 * length) & 15;
}

template <std::size_t N>
constexpr VX_KEYWORD vrx_keyword(const char (&spelling)[N], VX_TOKEN token) {
    std::array<char, 16> text{};
    std::array<unsigned char, 16> mask{};
    for (std::size_t i = 0; i < N - 1; ++i) {
        text[i] = spelling[i];
        mask[i] = 0xFF;
    }
    const auto halves = std::bit_cast<std::array<uint64_t, 2>>(text);
    const auto masks = std::bit_cast<std::array<uint64_t, 2>>(mask);
    return {{halves[0], halves[1]}, {masks[0], masks[1]}, N - 1, token};
}

constexpr std::array<VX_KEYWORD, 16> vrx_make_keywords() {
    const VX_KEYWORD all[] = {
        vrx_keyword("DESIGN", VX_TOK_DESIGN),       vrx_keyword("BLOCK", VX_TOK_BLOCK),
        vrx_keyword("PHYSBLOCK", VX_TOK_PHYSBLOCK), vrx_keyword("PRIM", VX_TOK_PRIM),
        vrx_keyword("PHYSPRIM", VX_TOK_PHYSPRIM),   vrx_keyword("PIN", VX_TOK_PIN),
        vrx_keyword("SIGNAL", VX_TOK_SIGNAL),       vrx_keyword("PHYSSIGNAL", VX_TOK_PHYSSIGNAL),
        vrx_keyword("MAPSIGNAL", VX_TOK_MAPSIGNAL), vrx_keyword("MAPCONN", VX_TOK_MAPCONN),
    };
    std::array<VX_KEYWORD, 16> slots{};  // length 0: matches no word
    for (const VX_KEYWORD& k : all) {
        const auto first =
            static_cast<unsigned char>(std::bit_cast<std::array<char, 8>>(k.text[0])[0]);
        VX_KEYWORD& slot = slots[vrx_keyword_slot(first, k.length)];
        if (slot.length != 0) throw "two keywords share a slot";
        slot = k;
    }
    return slots;
}

inline constexpr std::array<VX_KEYWORD, 16> vrx_keywords = vrx_make_keywords();

// Bit `length` of the entry of a first byte is set when a keyword of that
// length starts with it.
constexpr std::array<uint16_t, 256> vrx_make_keyword_lengths() {
    std::array<uint16_t, 256> lengths{};
    for (const VX_KEYWORD& k : vrx_keywords) {
        if (k.length == 0) continue;
        if (k.length >= 16) throw "a keyword too long for the length bits";
        const auto first =
            static_cast<unsigned char>(std::bit_cast<std::array<char, 8>>(k.text[0])[0]);
        lengths[first] = static_cast<uint16_t>(lengths[first] | 1u << k.length);
    }
    return lengths;
}

inline constexpr std::array<uint16_t, 256> vrx_keyword_lengths = vrx_make_keyword_lengths();

/// The keyword spelled by the `length` bytes at `p`, or VX_TOK_STRING. The 16
/// bytes from `p` on must be readable.
inline uint64_t vrx_load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline VX_TOKEN vrx_keyword_token(const char* p, std::size_t length) {
    static_assert(VX_TEXT_BLOCK >= 16, "the slack behind the buffer covers both loads");
    const unsigned lengths = vrx_keyword_lengths[static_cast<unsigned char>(*p)];
    if (length >= 16 || (lengths >> length & 1) == 0) return VX_TOK_STRING;
    const VX_KEYWORD& k = vrx_keywords[vrx_keyword_slot(static_cast<unsigned char>(*p), length)];
    const uint64_t differ =
        ((vrx_load8(p) ^ k.text[0]) & k.mask[0]) | ((vrx_load8(p + 8) ^ k.text[1]) & k.mask[1]);
    return k.length == length && differ == 0 ? k.token : VX_TOK_STRING;
}

// --- The common tokens -------------------------------------------------------------

/// The first byte from `p` on that is no space: a line's indentation, eight
/// bytes at a time. Reads up to seven bytes behind that byte: behind the
/// data's terminating NUL, the scanner keeps them written.
inline char* vrx_skip_spaces(char* p) {
    constexpr uint64_t kSpaces = 0x2020202020202020ULL;
    for (;;) {
        // The lowest byte that differs is the first (little-endian).
        const uint64_t other = vrx_load8(p) ^ kSpaces;
        if (other != 0) return p + std::countr_zero(other) / 8;
        p += 8;
    }
}

inline VX_TOKEN vrx_separator_token(char c) {
    switch (c) {
        case '(':
            return VX_TOK_LPAREN;
        case ')':
            return VX_TOK_RPAREN;
        case '{':
            return VX_TOK_LBRACE;
        case '}':
            return VX_TOK_RBRACE;
        default:
            return VX_TOK_EQUALS;
    }
}

// --- The scanner ---------------------------------------------------------------------

/// The scanner state of one parse: the input stream, the read-ahead buffer,
/// the line counter and the progress hook. The diagnostics that its reports
/// go to come with each call that may report.
class VX_SCANNER {
  public:
    VX_SCANNER();
    ~VX_SCANNER();
    VX_SCANNER(const VX_SCANNER&) = delete;
    VX_SCANNER& operator=(const VX_SCANNER&) = delete;

    /// Makes `stream` the input, discarding anything still buffered from the
    /// former one. The caller keeps ownership; a null stream is standard input.
    void set_input(std::FILE* stream);
    /// Installs the progress hook; a null `fn` removes it.
    void set_progress(VX_SCAN_PROGRESS_FN fn, void* context) {
        progress_fn_ = fn;
        progress_context_ = context;
    }
    VX_SCAN_PROGRESS_FN progress_fn() const { return progress_fn_; }
    void* progress_context() const { return progress_context_; }
    /// Line the scanner stands on after the last token it read (1-based).
    const int32_t& line() const { return line_; }
    /// Value of the token last returned.
    const VX_TOKEN_VALUE& value() const { return value_; }

    /// Reads the next token; reports go to `diag`.
    [[gnu::always_inline]] inline VX_TOKEN next_token(VX_DIAGNOSTICS& diag);

    /// Allocator of the read-ahead buffer.
    VX_REALLOC_FN realloc_fn;

  private:
    VX_TOKEN word_token(char* tok, VX_DIAGNOSTICS& diag);
    VX_TOKEN number_token(char* tok, VX_DIAGNOSTICS& diag);
    void add_lines(int64_t lines);

    // The rest of the scanner, in vrx_scan.cpp.
    VX_TOKEN scan_token(char* p, VX_DIAGNOSTICS& diag);
    VX_TOKEN scan_any();
    std::FILE* stream() const;
    void discard_buffer();
    void fatal_stop(const char* text);
    bool create_buffer();
    bool grow_buffer();
    std::size_t read_block();
    std::size_t refill(char*& keep);
    bool crlf_at(char*& keep, char*& p);
    VX_TOKEN string_token(char* text, std::size_t length);
    VX_TOKEN too_long();
    VX_TOKEN complete_word(char* tok, char* end, std::size_t dropped);
    VX_TOKEN scan_word(char* tok, char* p);
    VX_TOKEN scan_number(char* tok);
    bool scan_quoted(char* tok);
    bool starts_comment(char*& p);
    void skip_comment(char* p);
    char* skip_space(char* p);

    // The next byte to scan. Between tokens it always points at readable
    // bytes ending in a NUL: into the read-ahead buffer, or at a NUL of its
    // own when there is no buffer or the scan has stopped (which sends the
    // next call to `scan_token`). At least VX_TEXT_BLOCK readable bytes follow
    // every NUL that ends the data.
    char* cur_;
    VX_TOKEN_VALUE value_ = {0, "", 0};
    int32_t line_ = 1;
    std::FILE* input_ = nullptr;  // null: standard input
    char* buf_ = nullptr;         // read-ahead buffer of `size_` bytes, null when released
    std::size_t size_ = 0;
    char* lim_;                // end of the buffered data; *lim_ is the NUL sentinel
    bool stopped_ = false;     // a fatal stop happened: end of input until a new stream
    uint64_t bytes_read_ = 0;  // from the current input
    VX_SCAN_PROGRESS_FN progress_fn_ = nullptr;
    void* progress_context_ = nullptr;
    VX_DIAGNOSTICS* diag_ = nullptr;  // during a call of scan_token
};

// --- The common tokens -------------------------------------------------------------

/// A word from `tok` on, when it is not too long and ends inside the buffered
/// data, and not at a lone CR (which is a word byte); anything else is left to
/// `scan_token`.
[[gnu::always_inline]] inline VX_TOKEN VX_SCANNER::word_token(char* tok, VX_DIAGNOSTICS& diag) {
    char* end = vrx_word_end(tok + 1);
    const auto length = static_cast<std::size_t>(end - tok);
    const unsigned char stop = vrx_byte_class(end);
    const bool lone_cr = stop == VX_BC_CR && end[1] != '\n';
    if (stop == VX_BC_NUL || lone_cr || length > VX_MAX_TEXT) return scan_token(tok, diag);
    cur_ = end;
    const VX_TOKEN kw = vrx_keyword_token(tok, length);
    if (kw != VX_TOK_STRING) return kw;
    value_.text = tok;
    value_.length = length;
    return VX_TOK_STRING;
}

/// A number from `tok` on, when it has at most nine digits (so it is in range)
/// and ends at a blank, line end, quote or separator; anything else is left
/// to `scan_token`.
inline VX_TOKEN VX_SCANNER::number_token(char* tok, VX_DIAGNOSTICS& diag) {
    int32_t value = 0;
    char* p = tok;
    do {
        value = value * 10 + (*p - '0');
        ++p;
    } while (vrx_byte_class(p) == VX_BC_DIGIT && p - tok < 9);
    const unsigned char stop = vrx_byte_class(p);
    const bool lone_cr = stop == VX_BC_CR && p[1] != '\n';
    if (stop >= VX_BC_DIGIT || stop == VX_BC_NUL || lone_cr) return scan_token(tok, diag);
    cur_ = p;
    value_.number = value;
    return VX_TOK_NUMBER;
}

/// The one place that moves the line counter. It stops at INT32_MAX rather
/// than overflow on an input of more than two thousand million lines.
inline void VX_SCANNER::add_lines(int64_t lines) {
    const int64_t line = line_ + lines;
    line_ = line < INT32_MAX ? static_cast<int32_t>(line) : INT32_MAX;
}

inline VX_TOKEN VX_SCANNER::next_token(VX_DIAGNOSTICS& diag) {
    char* p = cur_;
    for (;;) {
        switch (vrx_byte_class(p)) {
            case VX_BC_CR:
                if (p[1] != '\n') return scan_token(p, diag);  // a word, or the data ends
                ++p;
                [[fallthrough]];
            case VX_BC_LINE_END:
                add_lines(1);
                p = vrx_skip_spaces(p + 1);  // then a tab, say, goes on as a blank
                break;
            case VX_BC_BLANK:  // the whole run: one dispatch per blank costs more
                do
                    ++p;
                while (vrx_byte_class(p) == VX_BC_BLANK);
                break;
            case VX_BC_SEPARATOR:
                cur_ = p + 1;
                return vrx_separator_token(*p);
            case VX_BC_DIGIT:
                return number_token(p, diag);
            case VX_BC_WORD:
                if (*p == '/') return scan_token(p, diag);  // maybe a comment
                return word_token(p, diag);
            default:
                return scan_token(p, diag);
        }
    }
}
