#include "vx_typenames.h"

#include <array>
#include <cstddef>
#include <cstdint>

const VX_PRIM_TYPE_ROW vx_prim_types[20] = {
    {"BUF", 0, 0},  {"CKBUF", 1, 0}, {"AND", 2, 1},   {"OR", 3, 1},      {"XOR", 4, 1},
    {"MUX", 17, 0}, {"TRI", 5, 0},   {"SFF", 18, 0},  {"FF", 6, 0},      {"LATCH", 7, 0},
    {"PAD", 8, 0},  {"ONE", 9, 0},   {"ZERO", 10, 0}, {"PULLUP", 11, 0}, {"PULLDOWN", 12, 0},
    {"RAM", 13, 1}, {"RAMS", 15, 1}, {"RAMD", 16, 1}, {"ROM", 14, 1},    {nullptr, 0, 0},
};

const VX_TYPE_ROW vx_prim_pin_types[17] = {
    {"IN", 0},  {"OUT", 1},   {"CTL", 2},   {"SEL", 11}, {"INA", 12},  {"INB", 13},
    {"ADR", 8}, {"RADR", 9},  {"WADR", 10}, {"CLK", 3},  {"CE", 4},    {"SET", 5},
    {"RST", 6}, {"SSET", 14}, {"SRST", 15}, {"PAD", 7},  {nullptr, 0},
};

const VX_TYPE_ROW vx_pin_types[6] = {
    {"IN", 1}, {"OUT", 2}, {"BI", 4}, {"TRI", 3}, {"NOTYPE", 0}, {nullptr, 0},
};

namespace {

// Keywords have at most eight bytes: each is told by the eight bytes from its
// start, zero-filled behind its end, so that a lookup (once per primitive and
// per pin when reading) compares words instead of calling strcmp per row.
constexpr std::size_t kWordBytes = 8;

// The word of `text`, or 0 when it is longer than any keyword. Reads no byte
// behind the terminator.
uint64_t keyword_word(const char* text) {
    uint64_t word = 0;
    for (std::size_t i = 0; i < kWordBytes; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) return word;
        word |= uint64_t{byte} << (8 * i);
    }
    return text[kWordBytes] == '\0' ? word : 0;
}

// The words of a table's rows, in row order; N covers the terminating row.
template <std::size_t N, class Row>
std::array<uint64_t, N> words_of(const Row (&rows)[N]) {
    std::array<uint64_t, N> words{};
    for (std::size_t i = 0; rows[i].keyword != nullptr; ++i)
        words[i] = keyword_word(rows[i].keyword);
    return words;
}

// The first row whose keyword is `keyword`. The empty word stands for the
// empty keyword, and for the terminating row, so it matches no row.
template <std::size_t N, class Row>
const Row* find_keyword(const Row (&rows)[N], const std::array<uint64_t, N>& words,
                        const char* keyword) {
    if (keyword == nullptr) return nullptr;
    const uint64_t word = keyword_word(keyword);
    if (word == 0) return nullptr;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (words[i] == word) return &rows[i];
    return nullptr;
}

// The writer asks for a keyword per pin; a table indexed by value answers in
// one step with what the first matching row would give.
template <std::size_t N, class Row>
std::array<const char*, N> index_by_value(const Row* rows) {
    std::array<const char*, N> names{};
    for (const Row* row = rows; row->keyword != nullptr; ++row) {
        const auto v = static_cast<std::size_t>(row->value);
        if (v < N && names[v] == nullptr) names[v] = row->keyword;
    }
    return names;
}

template <std::size_t N>
const char* name_of(const std::array<const char*, N>& names, int32_t value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : nullptr;
}

}  // namespace

const VX_PRIM_TYPE_ROW* vx_find_prim_type(const char* keyword) {
    static const auto words = words_of(vx_prim_types);
    return find_keyword(vx_prim_types, words, keyword);
}
const VX_TYPE_ROW* vx_find_prim_pin_type(const char* keyword) {
    static const auto words = words_of(vx_prim_pin_types);
    return find_keyword(vx_prim_pin_types, words, keyword);
}
const VX_TYPE_ROW* vx_find_pin_type(const char* keyword) {
    static const auto words = words_of(vx_pin_types);
    return find_keyword(vx_pin_types, words, keyword);
}

const char* vx_prim_type_name(int32_t value) {
    static const auto names = index_by_value<19>(vx_prim_types);
    return name_of(names, value);
}
const char* vx_prim_pin_name(int32_t value) {
    static const auto names = index_by_value<16>(vx_prim_pin_types);
    return name_of(names, value);
}
const char* vx_pin_type_name(int32_t value) {
    static const auto names = index_by_value<5>(vx_pin_types);
    return name_of(names, value);
}
