// Both tools run as programs: command lines, exit statuses, messages word for
// word, and what the written files hold (read back through the other tool).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using vrx_test::Case;
using vrx_test::ToolRun;

// A file name and its contents; SetUp writes each one into the test's scratch directory.
struct Fixture {
    const char* name;
    const char* text;
};

// The inputs are: top.vrx, a root with a USER block carrying MYCOLOR and an AND gate; bad.vrx, a
// design with no blocks; b.txt, a design under a name without .vrx; text.hxb, text under a
// database extension; rename.pf, a filter that turns MYCOLOR into SHADE; and malformed.pf, a
// filter line of three words.
const Fixture kInputs[] = {
    {"top.vrx",
     "DESIGN top {\n   BLOCK top 2 (NAME=top) {\n      PIN a (TYPE=IN CONN=a)\n"
     "      PIN y (TYPE=OUT CONN=y)\n   }\n   BLOCK u1 1 (NAME=u1 USER MYCOLOR=red) {\n"
     "      PIN p (TYPE=IN CONN=y)\n   }\n   PRIM AND 2 (NAME=g1) {\n      PIN IN (CONN=a)\n"
     "      PIN IN (CONN=a)\n      PIN OUT (CONN=y)\n   }\n}\n"},
    {"cells.vrx",  // a cell inv, and a design chip that uses it
     "DESIGN inv {\n   BLOCK inv 2 (NAME=inv) { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) }\n"
     "   PRIM BUF (NAME=b) { PIN IN (CONN=a INV) PIN OUT (CONN=y) }\n}\n"
     "DESIGN chip {\n   BLOCK chip 2 (NAME=chip) { PIN i (TYPE=IN CONN=i) PIN o (TYPE=OUT CONN=o) "
     "}\n"
     "   BLOCK inv 2 (NAME=u1) { PIN a (CONN=i) PIN y (CONN=o) }\n}\n"},
    {"clash.vrx",  // two drivers: complete, but the design-rule check fails
     "DESIGN clash {\n   BLOCK clash 2 (NAME=clash) { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT "
     "CONN=y) }\n   PRIM BUF (NAME=b1) { PIN IN (CONN=a) PIN OUT (CONN=y) }\n"
     "   PRIM BUF (NAME=b2) { PIN IN (CONN=a) PIN OUT (CONN=y) }\n}\n"},
    {"phys.vrx",
     "DESIGN top {\n   BLOCK top 2 (NAME=top PHYSICAL) { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT "
     "CONN=y) }\n   PRIM BUF (NAME=b) { PIN IN (CONN=a) PIN OUT (CONN=y) }\n}\n"},
    {"bad.vrx", "DESIGN d { }\n"},
    {"b.txt", "DESIGN b { BLOCK b 1 { PIN p (TYPE=IN) } }\n"},
    {"text.hxb", "// not a database file\n"},
    {"rename.pf", "MYCOLOR=SHADE\n"},
    {"malformed.pf", "A B C\n"},
};

class ToolTest : public vrx_test::ToolShell {
  protected:
    void SetUp() override {
        for (const Fixture& input : kInputs)
            ScratchDir::write_file(dir_.file(input.name), input.text);
        // Later tests read top.hxb, and the directory listings count on it. ASSERT ends the test
        // if this conversion fails.
        ASSERT_EQ(shell("$V -q top.vrx").status, 0);
    }
};

// Lists the folder after a command, keeping its status.
const std::string kList = "; s=$?; echo; LC_ALL=C ls | tr '\\n' ' '; echo; exit $s";

// A usage error exits with status 64, prints nothing on stdout, and prints an empty line followed
// by the tool's usage on stderr.
TEST_F(ToolTest, CommandLinesHelpAndVersion) {
    const std::string v_usage =
        "usage: vrx2hxb [-l | --library] [-p | --physroot] [-n | --nograft] "
        "[-o FILE | --output FILE] [-a | --all-findings] [-q | --quiet] "
        "INPUT...\n";
    const std::string h_usage =
        "usage: hxb2vrx [-f FILE | --filter FILE] [-u | --omit-user] "
        "[-q | --quiet] INPUT OUTPUT\n";
    std::vector<Case> cases;
    // The cases cover no input, an unknown option, an abbreviated long option, -o with no file
    // after it, and a value given with "=" to a flag.
    for (const char* args : {"", "-x a.vrx", "--lib a.vrx", "a.vrx -o", "--library=1 a.vrx"})
        cases.push_back({std::string("$V ") + args, 64, "", "\n" + v_usage, "\x01"});
    // hxb2vrx wants exactly two operands. The cases cover zero, one and three operands, unknown
    // and abbreviated options, -f as the last word with no file after it, and "=1" on flags.
    for (const char* args : {"", "in.hxb", "a b c", "-x a b", "--frobnicate a b", "--filt f a b",
                             "a b -f", "a b --filter", "--omit-user=1 a b", "--help=1"})
        cases.push_back({std::string("$H ") + args, 64, "", "\n" + h_usage, "\x01"});
    expect(cases);
    // --version and --help exit 0 with their text on stdout. Help comes first even when the input
    // is missing. If stdout cannot be written (/dev/full), the status is 1.
    expect({
        {"$V --version", 0, "vrx2hxb " VRX_EXPECTED_VERSION "\n", ""},
        {"$H --version", 0, "hxb2vrx " VRX_EXPECTED_VERSION "\n", ""},
        {"$V --help", 0, "usage: vrx2hxb ", ""},
        {"$H missing.hxb --help", 0, "usage: hxb2vrx ", ""},  // before anything is read
        {"$H --help >/dev/full", 1, "", "cannot write"},
        {"$H --version >/dev/full", 1, "", "cannot write"},
    });
    // The two help texts together must name every option, an exit-status section, status 3 and
    // status 64.
    const std::string help = shell("$V --help").out + shell("$H --help").out;
    for (const char* word : {"--library", "--physroot", "--nograft", "--output", "--quiet",
                             "--filter", "--omit-user", "--version", "Exit status", "  3 ", "64"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// Without -o, the output takes its name from the first input. A later -o overrides an earlier one,
// ".hxb" is added to a bare name, and ".txt" is replaced with a warning. The listing shows that
// neither ignored.hxb nor e.txt was made. Text written by hxb2vrx ends its lines with CRLF. With
// -l, a child that has children of its own becomes a design named parent/child. With --nograft,
// u1's pin is written as TYPE=NOTYPE and one DRC warning is reported. The PHYSICAL root is written
// as PHYSBLOCK only with -p.
TEST_F(ToolTest, Vrx2hxbWritesWhatItsOptionsAsk) {
    expect({
        // Inputs in order, relative names, one without its extension; the last design is kept.
        {"$V cells top.vrx && $H -q cells.hxb - | grep ^DESIGN && rm cells.hxb", 0,
         "reading VRX file cells.vrx ...\nreading VRX file top.vrx ...\nDRC complete\n"
         "writing cells.hxb ...\nDESIGN top {\r\n",
         "", "DESIGN chip"},
        {"$V -q -o a.hxb top.vrx && $V -q top.vrx --output b.hxb && $V -q --output=c.hxb top.vrx"
         " && $V -q -oignored.hxb -o d top.vrx && $V -q -o e.txt top.vrx" +
             kList,
         0,
         "\na.hxb b.hxb b.txt bad.vrx c.hxb cells.vrx clash.vrx d.hxb e.hxb malformed.pf phys.vrx "
         "rename.pf text.hxb top.hxb top.vrx \n",
         "output file e.txt is written as e.hxb"},
        {"$V -q -l cells.vrx && $H -q cells.hxl - | grep ^DESIGN" + kList, 0,
         "DESIGN inv {\r\nDESIGN chip/u1 {\r\nDESIGN chip {\r\n", "", "cells.hxb"},
        {"$V -q --nograft --library cells.vrx && $H -q cells.hxl -", 0,
         "   BLOCK chip/u1 2 (NAME=u1) {\r\n      PIN a (TYPE=NOTYPE CONN=i)",
         "WARNING:Quorra - DRC complete with 1 warnings", "DESIGN chip/u1 {"},
        {"$V -q -p phys.vrx && $H -q phys.hxb -", 0, "   PHYSBLOCK top 2 (NAME=top) {\r\n",
         "library has no picspec"},
        {"$V -q phys.vrx && $H -q phys.hxb -", 0, "DESIGN top", "library has no picspec",
         "PHYSBLOCK"},
    });
}

TEST_F(ToolTest, Vrx2hxbFailuresWriteNothingAndDesignRuleErrorsExit3) {
    std::string many = "DESIGN d {\n";
    for (int i = 0; i < 20; ++i)
        many += "   PRIM NOSUCHTYPE\n";
    ScratchDir::write_file(dir_.file("many.vrx"), many + "   BLOCK d 1 { PIN a }\n}\n");
    std::string open = "DESIGN d {\n   BLOCK d 0\n   BLOCK box 25 {";
    for (int i = 0; i < 25; ++i)
        open += " PIN p" + std::to_string(i);
    ScratchDir::write_file(dir_.file("open.vrx"), open + " }\n}\n");
    const std::string listed =
        "\nb.txt bad.vrx cells.vrx clash.vrx malformed.pf many.vrx open.vrx "
        "phys.vrx rename.pf text.hxb top.hxb top.vrx \n";
    // Status 1 means an input or output file could not be opened, 2 means a failed parse, and 3
    // means a failed design-rule check. For clash.vrx the file is still written, and hxb2vrx reads
    // both buffers back from it. Because of the redirection order, only stderr goes to wc: stdout
    // is sent to /dev/null. Without -a only the first 20 findings are shown, followed by a line
    // counting the other 5.
    expect({
        {"$V -q missing" + kList, 1, listed,
         "cannot open input file missing.vrx: No such file or directory\n"},
        {"$V -q top.vrx missing.vrx" + kList, 1, listed, "cannot open input file"},
        // Names with an extension are read as given; no file after a failed one is read.
        {"$V cells b.txt bad b.txt" + kList, 2,
         "reading VRX file cells.vrx ...\nreading VRX file b.txt ...\nreading VRX file bad.vrx "
         "...\n" +
             listed,
         "parse of input file failed"},
        {"$V -q -o out.hxb top.vrx bad.vrx" + kList, 2, listed, "parse of input file failed"},
        {"$V -q -o no-such-folder/top.hxb top.vrx", 1, "", "no-such-folder/top.hxb"},
        {"$V many.vrx top.vrx" + kList, 2, listed, "maximum error limit reached",
         "reading VRX file top.vrx"},
        {"$V -q clash.vrx; s=$?; $H -q clash.hxb -; exit $s", 3, "PRIM BUF (NAME=b2)",
         "DRC failed"},
        {"$V -q -o no-such-folder/clash.hxb clash.vrx", 3, "", "DRC failed"},
        {"$V -q -a open.vrx 2>&1 >/dev/null | wc -l", 0, "26\n", ""},
        {"$V -q --all-findings open.vrx 2>&1 >/dev/null | wc -l", 0, "26\n", ""},
        {"$V -q open.vrx", 0, "",
         "- 5 more findings 'pin without outer signal' not shown (the first 20 are above); "
         "vrx2hxb --all-findings (VRX::set_all_findings) shows them all\n"
         "WARNING:Quorra - DRC complete with 25 warnings"},
    });
}

// "-" as the output writes to stdout. -u drops USER, and -uf combines it with -f. After "--",
// words beginning with a dash are taken as file names. Each failure must leave a previously
// written out.vrx as it was.
TEST_F(ToolTest, Hxb2vrxWritesTextAsItsOptionsAskOrNothing) {
    // Prints out.vrx after the command while keeping the command's exit status, so a failed run
    // can be shown to have left the old contents.
    const std::string previous = "; s=$?; cat out.vrx; exit $s";
    expect({
        {"$H top.hxb out.vrx && cat out.vrx", 0,
         "   reading design from 'top.hxb' ...\n   writing VRX file 'out.vrx' ...\n\r\n// Created",
         ""},
        {"$H -q top.hxb -", 0, "BLOCK top/u1 1 (NAME=u1 USER MYCOLOR=red)", ""},
        {"$V --quiet top.vrx && $H --quiet top.hxb out.vrx", 0, "", ""},
        {"$H -q -u -f rename.pf top.hxb -", 0, "BLOCK top/u1 1 (NAME=u1 SHADE=red)", ""},
        {"$H -q --omit-user --filter rename.pf top.hxb -", 0, "(NAME=u1 SHADE=red)", ""},
        {"$H -q -uf rename.pf top.hxb -", 0, "(NAME=u1 SHADE=red)", ""},
        {"$H -q -- top.hxb -u.vrx && $H -q top.hxb -- --omit-user && test -f ./-u.vrx && "
         "cat -- --omit-user",
         0, "(NAME=u1 USER MYCOLOR=red)", ""},
        {"$V -q -l cells.vrx && $H cells.hxl out.vrx", 0,
         "   reading library from 'cells.hxl' ...\n   writing VRX file 'out.vrx' ...\n"
         "   processing design inv ...\n   processing design chip ...\n",
         "", "\x01"},
        {"echo previous >out.vrx; $H missing.hxb out.vrx" + previous, 1, "previous\n",
         "cannot open input file 'missing.hxb'"},
        {"mkdir d; echo previous >out.vrx; $H d out.vrx" + previous, 1, "previous\n",
         "cannot open input file 'd': 'd' is a directory"},
        {"echo previous >out.vrx; $H text.hxb out.vrx" + previous, 1, "previous\n",
         "'text.hxb' is neither a design nor a library file (it holds text"},
        {"echo previous >out.vrx; $H -f malformed.pf top.hxb out.vrx" + previous, 1, "previous\n",
         "error reading property filter file 'malformed.pf"},
        {"echo previous >out.vrx; $H --filter absent.pf top.hxb out.vrx" + previous, 1,
         "previous\n", "error reading property filter file 'absent.pf"},
        {"$H -q top.hxb no-such-folder/top.vrx", 1, "", "no-such-folder/top.vrx"},
        {"$H top.hxb x.vrx" + kList, 0, "top.vrx x.vrx", ""},
    });
}

}  // namespace
