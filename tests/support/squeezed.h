// Written text in the form the tests compare it where its layout is checked
// by others: carriage returns dropped, each run of spaces and line ends made
// one space, none at the ends.
#pragma once

#include <string>
#include <string_view>

namespace vrx_test {

inline std::string squeezed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (c != '\r' && (!blank || (!out.empty() && out.back() != ' '))) out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace vrx_test
