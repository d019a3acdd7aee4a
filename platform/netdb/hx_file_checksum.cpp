// Checksums of database files and the progress hook.
#include "hx_file.h"

#include <cstring>

#include "hx_file_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define HX_FILE_HW_CRC 1
#endif

using namespace hx_file_internal;

namespace {

// --- CRC-32C -------------------------------------------------------------------
// Hardware instructions where the processor has them (several GB/s), else
// slicing by 8 tables; both give the same values.

constexpr uint32_t kCrcPolynomial = 0x82F63B78;  // Castagnoli, reflected

struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? kCrcPolynomial : 0);
        tables.t[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = tables.t[k - 1][i];
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables kCrc = make_crc_tables();

uint32_t crc_portable(uint32_t crc, const uint8_t* p, std::size_t n) {
    const auto& t = kCrc.t;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t one = load_le32(p) ^ crc;
        const uint32_t two = load_le32(p + 4);
        crc = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^
              t[4][one >> 24] ^ t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^
              t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
    }
    for (; n > 0; --n, ++p)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

// --- joining checksums ---------------------------------------------------------
// The checksum of A followed by B from those of A and B and the length of B:
// A's remainder is multiplied by x^(8 |B|) modulo the polynomial. Bit 31 of a
// reflected value is the coefficient of x^0.

constexpr uint32_t multiply_mod_p(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, for every bit of a 64-bit bit count.
struct PowerTable {
    uint32_t x2k[67];
};

constexpr PowerTable make_power_table() {
    PowerTable table{};
    uint32_t p = 1u << 30;  // x^1
    for (uint32_t& entry : table.x2k) {
        entry = p;
        p = multiply_mod_p(p, p);
    }
    return table;
}

constexpr PowerTable kPowers = make_power_table();

// x^(8 bytes) modulo the polynomial.
uint32_t shift_of(uint64_t bytes) {
    uint32_t p = 1u << 31;  // x^0
    for (unsigned k = 3; bytes != 0; bytes >>= 1, ++k) {
        if (bytes & 1) p = multiply_mod_p(kPowers.x2k[k], p);
    }
    return p;
}

#ifdef HX_FILE_HW_CRC
// One CRC instruction waits for the one before, but the processor runs
// three side by side: a long run is split in three lanes, each checksummed
// on its own and joined at the end.
constexpr std::size_t kLanesFrom = std::size_t{64} << 10;

__attribute__((target("sse4.2"))) uint64_t crc_words(uint64_t crc, const uint8_t* p,
                                                     std::size_t words) {
    for (std::size_t i = 0; i < words; ++i, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        crc = _mm_crc32_u64(crc, word);
    }
    return crc;
}

__attribute__((target("sse4.2"))) uint64_t crc_lanes(uint64_t crc, const uint8_t* p,
                                                     std::size_t lane) {
    const uint8_t* second = p + lane;
    const uint8_t* third = second + lane;
    uint64_t b = 0, c = 0;
    for (std::size_t i = 0; i < lane; i += 8) {
        uint64_t words[3];
        std::memcpy(&words[0], p + i, 8);
        std::memcpy(&words[1], second + i, 8);
        std::memcpy(&words[2], third + i, 8);
        crc = _mm_crc32_u64(crc, words[0]);
        b = _mm_crc32_u64(b, words[1]);
        c = _mm_crc32_u64(c, words[2]);
    }
    // The register after A then B is A's shifted past B's bytes, plus B's
    // own from zero.
    const uint32_t past_lane = shift_of(lane);
    const uint32_t ab =
        multiply_mod_p(past_lane, static_cast<uint32_t>(crc)) ^ static_cast<uint32_t>(b);
    return multiply_mod_p(past_lane, ab) ^ static_cast<uint32_t>(c);
}

__attribute__((target("sse4.2"))) uint32_t crc_hardware(uint32_t crc, const uint8_t* p,
                                                        std::size_t n) {
    uint64_t wide = crc;
    if (n >= kLanesFrom) {
        const std::size_t lane = n / 3 & ~std::size_t{7};
        wide = crc_lanes(wide, p, lane);
        p += 3 * lane;
        n -= 3 * lane;
    }
    wide = crc_words(wide, p, n / 8);
    p += n & ~std::size_t{7};
    n &= 7;
    crc = static_cast<uint32_t>(wide);
    for (; n > 0; --n, ++p)
        crc = _mm_crc32_u8(crc, *p);
    return crc;
}

bool have_hardware_crc() {
    static const bool yes = __builtin_cpu_supports("sse4.2");
    return yes;
}
#endif

}  // namespace

namespace hx_file_internal {

ProgressHook progress_hook;

}  // namespace hx_file_internal

void HX_FILE_IO::set_progress(HX_FILE_PROGRESS_FN fn, void* context) {
    progress_hook = ProgressHook{fn, context};
}

uint32_t HX_FILE_IO::checksum(const void* data, std::size_t size, uint32_t crc) {
    const auto* p = static_cast<const uint8_t*>(data);
#ifdef HX_FILE_HW_CRC
    if (have_hardware_crc()) return ~crc_hardware(~crc, p, size);
#endif
    return ~crc_portable(~crc, p, size);
}

uint32_t HX_FILE_IO::checksum_portable(const void* data, std::size_t size, uint32_t crc) {
    return ~crc_portable(~crc, static_cast<const uint8_t*>(data), size);
}

uint32_t HX_FILE_IO::checksum_join(uint32_t first, uint32_t second, uint64_t second_size) {
    return multiply_mod_p(shift_of(second_size), first) ^ second;
}
