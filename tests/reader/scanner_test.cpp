// The scanner on its own: token kinds, texts, values, line counting and its
// reports.
#include <algorithm>
#include <string>
#include <vector>

#include "recorder.h"

namespace {

using Tokens = std::vector<std::string>;

// The tokens of `text` ("'word'", "#7", "(", "DESIGN"), then "@line" of the
// end of input, then the messages.
Tokens scan(const std::string& text) {
    static const char* const kNames[] = {
        "END",        "DESIGN",    "BLOCK",   "PHYSBLOCK", "PRIM", "PHYSPRIM", "PIN", "SIGNAL",
        "PHYSSIGNAL", "MAPSIGNAL", "MAPCONN", "=",         "(",    ")",        "{",   "}"};
    Recorder r;
    r.input(text);
    Tokens out;
    for (VX_TOKEN t; (t = r.scanner.next_token(r.diag)) != VX_TOK_END;) {
        const VX_TOKEN_VALUE& v = r.scanner.value();
        out.push_back(t == VX_TOK_NUMBER   ? "#" + std::to_string(v.number)
                      : t == VX_TOK_STRING ? "'" + std::string(v.text, v.length) + "'"
                                           : kNames[t]);
    }
    out.push_back("@" + std::to_string(r.scanner.line()));
    out.insert(out.end(), r.events.begin(), r.events.end());
    return out;
}

const std::string kTooLong = "ERROR: Line number 1: maximum string length exceeded\n";
const std::string kNul = "ERROR: Line number 1: invalid NUL byte in input\n";
const std::string kUnclosed = "WARNING: Line number 1: unclosed quote skipped\n";

TEST(Scanner, TokensLinesAndReports) {
    const std::string w1024(1024, 'w'), q1022(1022, 'q');
    const std::pair<std::string, Tokens> cases[] = {
        // Keywords are case-sensitive whole words; one byte more, less or other is a word.
        {"DESIGN BLOCK PHYSBLOCK PRIM PHYSPRIM PIN SIGNAL PHYSSIGNAL MAPSIGNAL MAPCONN",
         {"DESIGN", "BLOCK", "PHYSBLOCK", "PRIM", "PHYSPRIM", "PIN", "SIGNAL", "PHYSSIGNAL",
          "MAPSIGNAL", "MAPCONN", "@1"}},
        {"block BLOCKS Block PIN1 PIX PRIN PHYSBLXCK MAPSIXNAL PHYSSIGNA PHYSSIGNALS P",
         {"'block'", "'BLOCKS'", "'Block'", "'PIN1'", "'PIX'", "'PRIN'", "'PHYSBLXCK'",
          "'MAPSIXNAL'", "'PHYSSIGNA'", "'PHYSSIGNALS'", "'P'", "@1"}},
        {"PIN(A) A=B P=@x{BLOCK}\"PIN\"",
         {"PIN", "(", "'A'", ")", "'A'", "=", "'B'", "'P'", "=", "'@x'", "{", "BLOCK", "}", "'PIN'",
          "@1"}},
        {"a//b -5 12ab /tmp x//y $a:b[0];<>!#, a\"b c\"d \xc3\xa9 \x01",
         {"'a//b'", "'-5'", "'12ab'", "'/tmp'", "'x//y'", "'$a:b[0];<>!#,'", "'a'", "'b c'", "'d'",
          "'\xc3\xa9'", "'\x01'", "@1"}},
        {"007 2147483647 2147483648 00000000000000000000042 99999999999 12(",
         {"#7", "#2147483647", "'2147483648'", "#42", "'99999999999'", "#12", "(", "@1"}},
        {"5\r\n6\n7\rx 8\"q\" 999999999=1000000000",
         {"#5", "#6", "'7\rx'", "#8", "'q'", "#999999999", "=", "#1000000000", "@3"}},
        {"x //y\nz (//c ) \" x\n)// VRX\n", {"'x'", "'z'", "(", ")", "@4"}},
        // Indentation of any length, with tabs, CRs and blank lines in it.
        {"a\n                 b\n        \t c\r\n\n   \n \r         ",
         {"'a'", "'b'", "'c'", "'\r'", "@6"}},
        {"", {"@1"}},
        {"/", {"'/'", "@1"}},
        {"\"a (b) = {c} //d\" \"\" \"BLOCK\" \"x\ny\n\" z",
         {"'a (b) = {c} //d'", "''", "'BLOCK'", "'x\ny\n'", "'z'", "@3"}},
        {"A \"B (\nC", {"'A'", "'B'", "(", "'C'", "@2", kUnclosed}},
        {"BLOCK x\r\n\"a\r\nb\"\r\na\rb \r\r\n x\r",
         {"BLOCK", "'x'", "'a\nb'", "'a\rb'", "'\r'", "'x\r'", "@5"}},
        {w1024 + " \"" + q1022 + "\"", {"'" + w1024 + "'", "'" + q1022 + "'", "@1"}},
        {w1024 + "w x", {"''", "'x'", "@1", kTooLong}},
        {std::string(1025, '7') + " 8", {"''", "#8", "@1", kTooLong}},
        // The over-long quoted string's line feeds count before the report.
        {"\"" + q1022 + "\n\" y",
         {"''", "'y'", "@2", "ERROR: Line number 2: maximum string length exceeded\n"}},
        // Much longer than the buffer: consumed whole and never split.
        {"a " + std::string(100000, 'w') + " \"" + std::string(100000, 'q') + "\" b",
         {"'a'", "''", "''", "'b'", "@1", kTooLong, kTooLong}},
        {std::string("a\0b //\0c\n\0", 10),
         {"'a'", "'b'", "@2", kNul, "ERROR: Line number 2: invalid NUL byte in input\n"}},
        // A quoted string cannot hold a NUL: the quote counts as unclosed.
        {std::string("\"x\0y\"", 5), {"'x'", "'y'", "@1", kUnclosed, kNul, kUnclosed}},
    };
    for (const auto& [text, tokens] : cases)
        EXPECT_EQ(scan(text), tokens) << text;
}

// Each token ends at every offset around the end of the first read of the
// stream (8192 bytes), in LF and in CRLF text; then tokens across many reads.
TEST(Scanner, TokensAndLineEndsAcrossTheEndOfARead) {
    const Tokens expected = {"PHYSSIGNAL", "'PHYSSIGNA'", "#12", "(", "'n4'",
                             ")",          "'q\nq'",      "'x'", "@5"};
    for (const std::string eol : {"\n", "\r\n"}) {
        for (std::size_t before = 8150; before <= 8192; ++before) {
            const std::string text = std::string(before, ' ') + "PHYSSIGNAL PHYSSIGNA" + eol +
                                     "12" + eol + "(n4)\"q" + eol + "q\"//c" + eol + "x";
            EXPECT_EQ(scan(text), expected) << before;
        }
    }
    // Indentation that the end of the first read cuts.
    for (std::size_t before = 8180; before <= 8200; ++before)
        EXPECT_EQ(scan("x\n" + std::string(before, ' ') + "y"), (Tokens{"'x'", "'y'", "@2"}))
            << before;
    std::string text;
    Tokens many;
    for (int i = 0; text.size() < 200000; ++i) {
        const std::string word = std::string(1 + i % 700, 'a' + i % 26);
        text += i % 2 ? "\"" + word + "\"//c\n" : word + " ";
        many.push_back("'" + word + "'");
    }
    many.push_back("@" + std::to_string(1 + std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ(scan(text), many);
}

}  // namespace
