#include <functional>
#include <string>

#include "writer_fixture.h"

namespace writer_test {
namespace {

using Write = std::function<void(VX_WRITER&)>;

Write str(const char* first, const char* second) {
    return [=](VX_WRITER& w) { w.write_string(first, second); };
}
// An absent word is a view without data.
Write line(int32_t count, std::string_view w1, std::string_view w2 = {}, std::string_view w3 = {},
           std::string_view w4 = {}) {
    return [=](VX_WRITER& w) { w.write_indent(count, w1, w2, w3, w4); };
}

TEST(OutputLayer, LineBreaksIndentationAndColumns) {
    const std::string s100(100, 'y');
    const std::tuple<int32_t, int16_t, Write, std::string, int32_t> cases[] = {
        // column and indent before, what is written, the bytes, the column after
        {70, 0, str("abcdefghi", nullptr), "abcdefghi", 79},  // an item may reach 79
        {70, 0, str("abcdefghij", nullptr), "\r\nabcdefghij", 10},
        {0, 0, str(s100.c_str(), nullptr), "\r\n" + s100, 100},  // broken even at column 0
        {70, 0, str(" ", "123456789"), " 123456789", 80},        // a pair may reach 80
        {71, 0, str(" ", "123456789"), "\r\n 123456789", 10},
        {68, 0, str("abcdefghij", "\r\n"), "abcdefghij\r\n", 0},
        {69, 0, str("abcdefghij", "\r\n"), "\r\nabcdefghij\r\n", 0},
        {78, 0, str(nullptr, "xyz"), "xyz", 81},  // no first text: never broken
        {0, 1, line(2, "PRIM"), "   PRIM", 7},    // left open for the caller
        // The space before a word goes by its position, not by what came before.
        {0, 0, line(3, {}, "x", "\r\n"), " x\r\n", 0},
        {0, -1, line(3, "A", {}, "B"), "A B", 3},
        {75, 1, line(2, "PIN", "abc"), "\r\n   PIN abc", 10},  // the whole line is one item
        // A brace that does not fit goes on a line of its own, after a space item.
        {78, 0, Write(&VX_WRITER::begin_construct), " \r\n{\r\n", 0},
    };
    for (const auto& [column, indent, write, expected, column_after] : cases) {
        SCOPED_TRACE(expected);
        ScratchDir dir;
        ScratchWriter out(dir);
        out.writer.set_position(column, indent);
        write(out.writer);
        EXPECT_EQ(out.bytes(), expected);
        EXPECT_EQ(out.writer.column(), column_after);
    }
}

TEST(OutputLayer, NamesAreQuotedWhereTheReaderWouldNotReadThemBack) {
    ScratchDir dir;
    ScratchWriter out(dir);
    VX_WRITER& w = out.writer;
    for (const char* bare :
         {"clk", "block", "Block", "GLOBAL", "a/b", "a//b", "/x", "0", "42", "a-1", "x.y", "a\"b"})
        EXPECT_EQ(w.vrx_legal(bare, nullptr).view(), bare);
    for (const std::string name :
         {"a=b",       "x(3)", "x)",       "a b",    "PIN x",      "a\tb", "a\nb",      "a{b",
          "}",         "//x",  "//",       "007",    "00",         "a\rb", "DESIGN",    "BLOCK",
          "PHYSBLOCK", "PRIM", "PHYSPRIM", "SIGNAL", "PHYSSIGNAL", "PIN",  "MAPSIGNAL", "MAPCONN"})
        EXPECT_EQ(w.vrx_legal(name.c_str(), nullptr).view(), '"' + name + '"');
    EXPECT_EQ(w.quote_kwd("MAPCONN").view(), "\"MAPCONN\"");  // keywords only
    // A missing name: an identity by the order named, or "" without an object.
    const char x = 0, y = 0;  // identities only
    std::string invented;
    for (const void* object : {static_cast<const void*>(&x), static_cast<const void*>(&y),
                               static_cast<const void*>(&x), static_cast<const void*>(nullptr)})
        (invented += w.vrx_legal(object == &y ? "" : nullptr, object).view()) += ' ';
    EXPECT_EQ(invented, "OBJ_$1 OBJ_$2 OBJ_$1 \"\" ");
}

}  // namespace
}  // namespace writer_test
