// The whole-structure comparison (Hxb_Compare) under the names the
// round-trip tests use: the first difference as "where: what", or empty.
#pragma once

#include <string>

#include "hxb_compare.h"

namespace vrx_test {

using CompareOptions = Hxb_Compare::Options;

inline std::string first_difference(const Hxb_Compare::Result& result) {
    return result.shown.empty() ? std::string() : result.shown.front().text();
}

inline std::string compare_designs(const HX_DESIGN& a, const HX_DESIGN& b,
                                   const CompareOptions& options = {}) {
    return first_difference(Hxb_Compare::designs(a, b, options));
}

inline std::string compare_libraries(const HX_LIBRARY& a, const HX_LIBRARY& b,
                                     const CompareOptions& options = {}) {
    return first_difference(Hxb_Compare::libraries(a, b, options));
}

}  // namespace vrx_test
