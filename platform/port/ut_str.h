// Text helpers of the portability library: comparison, copies, bounded
// composition and printf-style formatting of any length.
//
// Absent texts (null pointers) are accepted everywhere: an absent text has
// length 0, compares equal only to another absent text and sorts before every
// present text, the empty one included. Nothing here ever writes past a
// buffer: the composing functions take the destination's size and report
// truncation instead of overflowing.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__GNUC__)
#define UT_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define UT_PRINTF_FORMAT(fmt_index, first_arg)
#endif

class UT_STR {
  public:
    /// strcmp order; 0 when equal. See the file comment for absent texts.
    static int Compare(const char* a, const char* b);
    /// A new copy released with delete[]; null for an absent text.
    static char* Dup(const char* s);
    /// Byte count without the terminator; 0 for an absent text.
    static std::size_t Len(const char* s);
    static bool ContainsChar(const char* s, char c);
    /// Equal when ASCII letters are compared without regard to case.
    static bool EqualNoCase(const char* a, const char* b);
    /// A copy with ASCII capitals made small (empty for an absent text).
    static std::string FoldCase(const char* s);

    /// Copies src into dst (size bytes, terminator included). Returns false,
    /// with dst holding the truncated text, when src does not fit.
    static bool Copy(char* dst, std::size_t size, const char* src);
    /// Appends src to the text in dst; false when truncated, as Copy.
    static bool Cat(char* dst, std::size_t size, const char* src);
    /// snprintf that reports truncation as false.
    static bool SPrintf(char* dst, std::size_t size, const char* format, ...)
        UT_PRINTF_FORMAT(3, 4);

    template <std::size_t N>
    static bool Copy(char (&dst)[N], const char* src) {
        return Copy(dst, N, src);
    }
    template <std::size_t N>
    static bool Cat(char (&dst)[N], const char* src) {
        return Cat(dst, N, src);
    }

    /// The first 0 byte in [p, end), or null. Texts are short: eight bytes
    /// are looked at together, inline, where a call to memchr would cost
    /// more than the search.
    static const char* FindZero(const char* p, const char* end) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        // The first byte in memory is the lowest of a word only on a
        // little-endian machine; elsewhere the plain loop does it all.
        for (; std::endian::native == std::endian::little && end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // Exact up to the first 0 byte, which is all that is asked.
            const std::uint64_t zeros = (word - kOnes) & ~word & (kOnes << 7);
            if (zeros != 0) return p + std::countr_zero(zeros) / 8;
        }
        for (; p < end; ++p) {
            if (*p == 0) return p;
        }
        return nullptr;
    }

    /// The whole formatted text, whatever its length.
    static std::string Format(const char* format, ...) UT_PRINTF_FORMAT(1, 2);
    static std::string VFormat(const char* format, std::va_list args);
};

/// Formats into a buffer owned by the library; the text stays valid until the
/// next call on the same thread. The arguments may point into the text of the
/// previous call.
const char* vonform(const char* format, ...) UT_PRINTF_FORMAT(1, 2);

/// Releases an array made by UT_DARRAY::a_makearray (null is allowed).
void von_free(void* array);
