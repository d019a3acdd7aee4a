// The keyword tables: every value reads back as itself through its keyword,
// the rows stand in the order the format fixes, and each lookup stays within
// its own table.
#include <gtest/gtest.h>

#include <string>

#include "hx_types.h"
#include "vx_typenames.h"

namespace {

template <class Row, class Name, class Find>
std::string keywords(const Row* rows, int count, Name name, Find find) {
    std::string all;
    for (int v = 0; v < count; ++v)
        EXPECT_EQ(find(name(v))->value, v) << v;
    EXPECT_EQ(name(count), nullptr);
    EXPECT_EQ(name(-1), nullptr);
    for (const Row* r = rows; r->keyword != nullptr; ++r)
        all += std::string(r->keyword) + "=" + std::to_string(r->value) + " ";
    return all;
}

TEST(TypeNames, EveryValueOnceInTheFormatsOrder) {
    EXPECT_EQ(
        keywords(vx_prim_types, HX_PRIMITIVE_TYPE_COUNT, vx_prim_type_name, vx_find_prim_type),
        "BUF=0 CKBUF=1 AND=2 OR=3 XOR=4 MUX=17 TRI=5 SFF=18 FF=6 LATCH=7 PAD=8 ONE=9 ZERO=10 "
        "PULLUP=11 PULLDOWN=12 RAM=13 RAMS=15 RAMD=16 ROM=14 ");
    EXPECT_EQ(keywords(vx_prim_pin_types, HX_PIN_PRIMITIVE_TYPE_COUNT, vx_prim_pin_name,
                       vx_find_prim_pin_type),
              "IN=0 OUT=1 CTL=2 SEL=11 INA=12 INB=13 ADR=8 RADR=9 WADR=10 CLK=3 CE=4 SET=5 RST=6 "
              "SSET=14 SRST=15 PAD=7 ");
    EXPECT_EQ(keywords(vx_pin_types, 5, vx_pin_type_name, vx_find_pin_type),
              "IN=1 OUT=2 BI=4 TRI=3 NOTYPE=0 ");
    std::string with_width;
    for (const VX_PRIM_TYPE_ROW* r = vx_prim_types; r->keyword; ++r)
        if (r->needs_width) with_width += std::string(r->keyword) + " ";
    EXPECT_EQ(with_width, "AND OR XOR RAM RAMS RAMD ROM ");
}

// A word of one table (PAD, TRI, IN stand in several) is found in its own only;
// a keyword's prefix or extension is no keyword.
TEST(TypeNames, UnknownWords) {
    for (const char* unknown : {"and", "NAND", "", "PULL", "PULLDOWNS", "PULLDOWN_LONGER",
                                static_cast<const char*>(nullptr)})
        EXPECT_EQ(vx_find_prim_type(unknown), nullptr);
    EXPECT_EQ(vx_find_pin_type("PAD"), nullptr);
}

}  // namespace
