// What the parts of the database file code share: the layout's constants,
// large buffers and the progress hook. Private to the database; not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hx_file.h"
#include "ut_pages.h"
#include "ut_str.h"

namespace hx_file_internal {

constexpr const char* kRevision = "$Revision: 1.0 $";
constexpr std::size_t kMagicSize = 8;
constexpr char kDesignMagic[kMagicSize + 1] = "\x89HXDSGN\n";
constexpr char kLibraryMagic[kMagicSize + 1] = "\x89HXLIBR\n";
constexpr std::size_t kChecksumEnd = 12;  // the checksum covers every byte from here on
constexpr uint32_t kAbsent = 0xFFFFFFFF;
// A global signal's connection to a pin's inner side has this bit in the
// block index; merging a block's signal into a global one puts it there.
constexpr uint32_t kInnerSide = 0x80000000;

// Record flags.
constexpr uint8_t kProps = 1;   // the object's properties are in the property section
constexpr uint8_t kNamed = 2;   // pins: a name follows
constexpr uint8_t kNoName = 4;  // blocks and signals (version 2): the name is absent

// Targets of object properties.
enum ObjectKind : uint8_t {
    kObjNone,
    kObjLibrary,
    kObjDesign,
    kObjBlock,
    kObjPin,
    kObjSignal,
    kObjNetwork,
    kObjMap,
};

// Smallest encoded sizes, for checking counts against the bytes left.
constexpr std::size_t kMinString = 4;
constexpr std::size_t kMinPin = 4;
constexpr std::size_t kMinBlock = 10 + kMinString;
constexpr std::size_t kMinSignal = 9 + kMinString;
constexpr std::size_t kMinConn = 6;
constexpr std::size_t kMinNetwork = 9;
constexpr std::size_t kMinMap = 11 + kMinString;
constexpr std::size_t kMinParents = 8;
constexpr std::size_t kMinDesign = kMinString + 25;
constexpr std::size_t kMinAlias = kMinString + 4;
constexpr std::size_t kMinProp = kMinString + 1;
// The same in version 2, where names are texts with no length ahead.
constexpr std::size_t kMinBlock2 = 11;
constexpr std::size_t kMinSignal2 = 10;
constexpr std::size_t kMinNetwork2 = 17;  // a member at least
constexpr std::size_t kMinDesign2 = kMinString + 29;

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

/// The first 0 byte in [p, end), or null (UT_STR::FindZero on bytes).
inline const uint8_t* find_zero(const uint8_t* p, const uint8_t* end) {
    return reinterpret_cast<const uint8_t*>(
        UT_STR::FindZero(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
}

// --- large buffers ---------------------------------------------------------------
// Buffers that grow with the design go on huge pages where the system offers
// them: page faults and TLB misses are a large part of the cost otherwise.

template <class T>
using BigVector = UT_PAGE_VECTOR<T>;

// --- progress --------------------------------------------------------------------

struct ProgressHook {
    HX_FILE_PROGRESS_FN fn = nullptr;
    void* context = nullptr;

    void report(uint64_t done, uint64_t total) const {
        if (fn != nullptr) fn(context, done, total);
    }
};

extern ProgressHook progress_hook;

// Records decoded between two progress reports: a few milliseconds' work.
constexpr uint32_t kRecordsPerReport = 65536;

}  // namespace hx_file_internal
