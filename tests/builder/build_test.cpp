// Texts read into the database and written back: each statement kind, its
// reports word for word, and what the database holds, seen as the text the
// writer makes of it.
#include <algorithm>

#include "builder_fixture.h"

namespace builder_test {
namespace {

// Bits that are ORed together in each row's flags. LIB reads the text as a library (is_design 0),
// PHYSROOT passes make_physroot, and NOGRAFT passes nograft. A row with 0 reads a design with
// neither option.
enum Flags : uint8_t { LIB = 1, PHYSROOT = 2, NOGRAFT = 4 };

// One table row: an input text, the options it is read with, the reports it must give in order,
// and the text the database must write back. All rows share one fixture, so one VRX reads them in
// turn. Each expected text names only its own row's designs, so the test holds only while a new
// read leaves nothing of the previous row in what is written.
struct Case {
    // The label given to SCOPED_TRACE, so a failing comparison names its row.
    const char* what;
    // Written to in.vrx by read(). Line breaks matter, because the reader numbers its reports by
    // input line.
    std::string text;
    uint8_t flags;
    std::vector<std::string> heard;  // the reader's reports, then "N" and the converter's warnings
    // The database after the read, written by vrx_write and squeezed onto one line without its two
    // header lines. Names no input gives, such as **UNDEFINED.1** for u's unnamed pins or OBJ_$1
    // for a block without a usable name, appear as the writer gives them.
    std::string written;             // as written() gives it
};

// Read by two rows, both with NOGRAFT. Read as a design, u1 and u2 become copies top/u1 and top/u2
// holding sub's buffers, and ponly is reported as left out. There SIGNAL top/u1/m is found, and
// its NP=1 lands on net m of the copy. Read as a library, the designs stay apart, u2's missing pin
// count is an error, u2 is not written, and all three net records are reported as not found.
const char* const kGraftLibrary =
    "DESIGN sub { BLOCK sub 2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) }\n"
    "   PRIM BUF (NAME=b1) { PIN IN (CONN=a) PIN OUT (CONN=m) }\n"
    "   PRIM BUF (NAME=b2) { PIN IN (CONN=m) PIN OUT (CONN=y) } }\n"
    "DESIGN ponly { PHYSBLOCK ponly 1 { PIN p } }\n"
    "DESIGN top { BLOCK top 1 { PIN i (TYPE=IN CONN=i) }\n"
    "   BLOCK sub 2 (NAME=u1) { PIN a (CONN=i TYPE=OUT MAPINV) PIN y (CONN=o) }\n"
    "   BLOCK sub (NAME=u2) BLOCK ponly 1 (NAME=u3) { PIN p (CONN=i) }\n"
    "   SIGNAL top/u1/m (NP=1) SIGNAL top/u1/zz (NP=2) PHYSSIGNAL top/u1/m (NP=3) }\n";

// In the first row, BLOCK top (X) has no width and gives E1. The second BLOCK top becomes the root
// written back as d 2, with pins a and b only, because its third pin c exceeds the count of 2 and
// gives E2.
const Case kCases[] = {
    {"root and template blocks",
     "DESIGN d { BLOCK top (X) { PIN lost }\n"
     "   BLOCK top 2 (Y) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=OUT CONN=b) PIN c (Z) }\n"
     "   BLOCK u 3 (Q) { PIN x (CONN=a) }\n"
     "   BLOCK v 2 (Q) { PIN x PIN x }\n"
     "   BLOCK w (Q) BLOCK d 1 (Q) { PIN k } }\n",
     0,
     {"E1 Root block top must have width.", "E2 root block pin count exceeded",
      "E3 block u: pin 1 is unnamed", "E3 block u: pin 2 is unnamed",
      "E4 block v: pin check failed", "E5 No pin count specified for template block w",
      "N 1 name(s) in 'out.vrx' will not read back as written (a double quote, a carriage return "
      "before a line feed, more than 1024 bytes, a float that is not finite, a value of another "
      "kind than its property's name takes, a property named like an entry of its statement: "
      "NAME, CONN, TYPE, ..., or the name of two pins of one block), the first 'x'"},
     "DESIGN d { BLOCK d 2 (NAME=d) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=OUT CONN=b) } BLOCK d/u 3 "
     "(NAME=u Q) { PIN x (TYPE=NOTYPE CONN=a) PIN **UNDEFINED.1** (TYPE=NOTYPE) PIN "
     "**UNDEFINED.2** (TYPE=NOTYPE) } BLOCK d/v 2 (NAME=v Q) { PIN x (TYPE=NOTYPE) PIN x "
     "(TYPE=NOTYPE) } BLOCK OBJ_$1_d 1 (NAME=d Q) { PIN k (TYPE=NOTYPE) } }"},
    {"grafted copies; nograft does nothing for a design",
     kGraftLibrary,
     NOGRAFT,
     {"W6 Ignoring pin TYPE property on hierarchical block.",
      "W8 Net top/u1/zz not found in design", "W8 Net top/u1/m not found in design",
      "N 1 design read is not part of the stored design 'top' (neither grafted nor instantiated "
      "into it): 'ponly'; the input may be cut short",
      "N DRC complete with 3 warnings"},
     "DESIGN top/u1 { BLOCK top/u1 2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) } PRIM BUF "
     "(NAME=b1) { PIN IN (NAME=IN CONN=a) PIN OUT (NAME=OUT CONN=m) } PRIM BUF (NAME=b2) { PIN IN "
     "(NAME=IN CONN=m) PIN OUT (NAME=OUT CONN=y) } SIGNAL m (NP=1) } DESIGN top/u2 { BLOCK top/u2 "
     "2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) } PRIM BUF (NAME=b1) { PIN IN (NAME=IN "
     "CONN=a) PIN OUT (NAME=OUT CONN=m) } PRIM BUF (NAME=b2) { PIN IN (NAME=IN CONN=m) PIN OUT "
     "(NAME=OUT CONN=y) } } DESIGN top { BLOCK top 1 (NAME=top) { PIN i (TYPE=IN CONN=i) } BLOCK "
     "top/u1 (NAME=u1) { PIN a (CONN=i) PIN y (CONN=o) } BLOCK top/u2 (NAME=u2) { PIN a PIN y } "
     "BLOCK top/u3 1 (NAME=u3) { PIN p (TYPE=NOTYPE CONN=i) } }"},
    {"nograft keeps a library's designs apart",
     kGraftLibrary,
     LIB | NOGRAFT,
     {"E7 No pin count specified for template block sub", "W8 Net top/u1/m not found in design",
      "W8 Net top/u1/zz not found in design", "W8 Net top/u1/m not found in design"},
     "DESIGN sub { BLOCK sub 2 (NAME=sub) { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) } PRIM "
     "BUF (NAME=b1) { PIN IN (NAME=IN CONN=a) PIN OUT (NAME=OUT CONN=m) } PRIM BUF (NAME=b2) { PIN "
     "IN (NAME=IN CONN=m) PIN OUT (NAME=OUT CONN=y) } } DESIGN ponly { PHYSBLOCK ponly 1 "
     "(NAME=ponly) { PIN p (TYPE=NOTYPE) } } DESIGN top { BLOCK top 1 (NAME=top) { PIN i (TYPE=IN "
     "CONN=i) } BLOCK top/u1 2 (NAME=u1) { PIN a (TYPE=OUT CONN=i) PIN y (TYPE=NOTYPE CONN=o) } "
     "BLOCK top/u3 1 (NAME=u3) { PIN p (TYPE=NOTYPE CONN=i) } }"},
    {"physical roots derived from logical roots marked PHYSICAL",
     "DESIGN d { BLOCK d 2 (PHYSICAL IOCOMP=x OTHER=y) {\n"
     "   PIN a (TYPE=IN CONN=a LOC=P1) PIN b (TYPE=OUT CONN=a) } }\n"
     "DESIGN e { BLOCK e 1 (PHYSICAL) { PIN z (TYPE=BI) } }\n"
     "DESIGN f { BLOCK f 1 { PIN q (TYPE=IN) } }\n",
     LIB | PHYSROOT,
     {"W1 library has no picspec: creating empty PHYSICAL prop in design 'd'",
      "W3 library has no picspec: creating empty PHYSICAL prop in design 'e'"},
     "DESIGN d { BLOCK d 2 (NAME=d) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=OUT CONN=a) } PHYSBLOCK d "
     "2 (NAME=d) { PIN a (TYPE=IN) PIN b (TYPE=OUT) } } DESIGN e { BLOCK e 1 (NAME=e) { PIN z "
     "(TYPE=BI) } PHYSBLOCK e 1 (NAME=e) { PIN z (TYPE=BI) } } DESIGN f { BLOCK f 1 (NAME=f) { PIN "
     "q (TYPE=IN) } }"},
    {"library and design properties, PHYSICAL flags with the device of a valid LOG_PM, "
     "repeated design names and aliases",
     "(NAME=mylib CASESENSE=0 RCSID=x LP=@p CLKREF=a LOG_PM=QX20)\n"
     "DESIGN d (NAME=other RCSID=y DP=1 SETUPREF=b MAXDELAY=1:2ns) {\n"
     "   BLOCK d 1 (PHYSICAL) { PIN a (TYPE=IN CONN=a) }\n"
     "   BLOCK u 1 (PHYSICAL=qz400) { PIN x (CONN=a) } PHYSBLOCK d 1 (PHYSICAL) { PIN p } }\n"
     "DESIGN d { BLOCK d 1 { PIN b (TYPE=IN) } }\n"
     "DESIGN d e { } DESIGN nosuch f { }\n",
     LIB,
     {"E1 PINREF properties are only allowed on pins",
      "W2 NAME property on design 'd' ignored: a design keeps the name of its DESIGN statement",
      "E2 PINREF properties are only allowed on pins",
      "E2 TIMING properties are only allowed on pins",
      "W4 PHYSICAL flag on physical block 'd' ignored", "W5 redundant design name: d",
      "E5 Root block d: design d has a logical root block already.", "E6 cannot alias f to nosuch"},
     "(CASESENSE LP=@p LOG_PM=QX20) DESIGN d (DP=1) { BLOCK d 1 (NAME=d) { PIN a (TYPE=IN CONN=a) "
     "} PHYSBLOCK d 1 (NAME=d) { PIN p (TYPE=NOTYPE) } BLOCK d/u 1 (NAME=u PHYSICAL=qz400) { PIN x "
     "(TYPE=NOTYPE CONN=a) } } DESIGN d e { }"},
    {"block properties",
     "DESIGN d { BLOCK top 1 (NAME=r USER=no RCSID=1 X=@p FANOUT=abc UNUSED=1 CLKREF=a\n"
     "                MAXDELAY=1:2ns PHYSTYPE=x FANOUT=7) { PIN a (TYPE=IN) }\n"
     "   BLOCK u 1 (NAME=\"\" USER) { PIN x }\n"
     "   PHYSBLOCK d 1 { PIN p } PHYSBLOCK pb 1 (USER) { PIN q } }\n",
     0,
     {"E2 property FANOUT: 'abc' is not an integer",
      "W2 property UNUSED is a flag: value '1' ignored",
      "E2 PINREF properties are only allowed on pins",
      "E2 TIMING properties are only allowed on pins", "E2 PHYSTYPE keyword no longer supported",
      "W4 Ignoring USER flag on physical block d/pb"},
     "DESIGN d { BLOCK r 1 (NAME=r USER) { PIN a (TYPE=IN) } PHYSBLOCK d 1 (NAME=d) { PIN p "
     "(TYPE=NOTYPE) } BLOCK OBJ_$1 1 (NAME=OBJ_$1 USER) { PIN x (TYPE=NOTYPE) } PHYSBLOCK d/pb 1 "
     "(NAME=pb) { PIN q (TYPE=NOTYPE) } }"},
    {"pin connections, directions, inversion flags, pin references once the block is complete; "
     "primitive widths, roles and ordinals",
     "DESIGN d { BLOCK d 3 { PIN a (TYPE=IN CONN=a MAPINV MAPINV INV RCSID=1 SETUPREF=cc,R\n"
     "      HOLDREF=nosuch) PIN b (TYPE=BI CONN=\"\" MAPINV=1 MAPINV CLKREF=cc,F,1:2ns)\n"
     "      PIN c (TYPE=bidir TYPE=NOTYPE NAME=cc) }\n"
     "   BLOCK u 1 (CLKREF=x) { PIN x (MAXDELAY=1:2ns) }\n"
     "   PRIM BUF (NAME=g) { PIN IN (CONN=a INV INV INV=1 MAPINV)\n"
     "      PIN OUT (CONN=y INV TYPE=TRI) }\n"
     "   PRIM AND (N) { PIN IN }\n"
     "   PRIM AND 1 (N)\n"
     "   PRIM NAND 2 (N)\n"
     "   PRIM BUF 4 (NAME=b) { PIN IN (NAME=first) PIN IN (NAME=second) PIN FOO (X) }\n"
     "   PRIM AND 3 (NAME=g3) { PIN IN (NAME=i0) PIN IN (NAME=i1) PIN IN (NAME=i2)\n"
     "      PIN IN (NAME=i3) PIN OUT (NAME=o) }\n"
     "   PHYSBLOCK d 1 { PIN p (CONN=a) } PHYSPRIM BUF { PIN IN (CONN=a) } PHYSPRIM XOR 2 (NAME=x) "
     "}\n",
     0,
     {"W2 ignoring CONN property without name on PIN", "W2 ignoring MAPINV property value on PIN",
      "E3 unrecognized pin TYPE name: bidir",
      "E3 block d, pin a property: property HOLDREF: no pin 'nosuch' on block 'd'",
      "E4 PINREF properties are only allowed on pins", "W5 ignoring INV property value on PIN",
      "E7 BLOCK type AND must have width", "E8 BLOCK type AND must have width 2 or greater",
      "E9 Unknown primitive type specified: NAND",
      "W10 BLOCK type BUF does not need width - ignoring...",
      "E10 unrecognized primitive PIN type: FOO", "E12 invalid primitive pin"},
     "DESIGN d { BLOCK d 3 (NAME=d) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=BI) PIN cc (TYPE=NOTYPE) "
     "} PHYSBLOCK d 1 (NAME=d) { PIN p (TYPE=NOTYPE CONN=a) } BLOCK d/u 1 (NAME=u) { PIN x "
     "(TYPE=NOTYPE MAXDELAY=1:2ns) } PRIM BUF (NAME=g) { PIN IN (NAME=IN CONN=a) PIN OUT (NAME=OUT "
     "INV CONN=y) } PRIM BUF (NAME=b) { PIN IN (NAME=second) PIN OUT (NAME=OUT) } PRIM AND 3 "
     "(NAME=g3) { PIN IN (NAME=i0) PIN IN (NAME=i1) PIN IN (NAME=i2) PIN OUT (NAME=o) } PHYSPRIM "
     "BUF (NAME=OBJ_$1) { PIN IN (NAME=IN CONN=a) PIN OUT (NAME=OUT) } PHYSPRIM XOR 2 (NAME=x) { "
     "PIN IN (NAME=IN0) PIN IN (NAME=IN1) PIN OUT (NAME=OUT) } }"},
    {"signal statements, globals, aliases; merge records of every design of a file become "
     "references to the named nets",
     "DESIGN d { BLOCK d 2 { PIN a (TYPE=IN CONN=a) PIN b (TYPE=IN CONN=b) }\n"
     "   BLOCK u 1 { PIN x (CONN=g) } PHYSBLOCK d 1 { PIN p (CONN=p) }\n"
     "   SIGNAL a (MERGEDTO=d/late JOINED=g MERGEDFROM=d/p)\n"
     "   SIGNAL b (MERGEDFROM=d/b JOINED=d/nosuch) SIGNAL g (GLOBAL) SIGNAL late }\n"
     "DESIGN d2 { BLOCK d2 2 { PIN a (TYPE=IN CONN=a) PIN b (TYPE=OUT CONN=a) }\n"
     "   BLOCK u 2 { PIN x (CONN=g) PIN y (CONN=a) } PHYSBLOCK d2 1 { PIN p (CONN=pn) }\n"
     "   SIGNAL g (GLOBAL X=1 NAME=n SIG_ALIAS=al RCSID=r) SIGNAL fresh (F=1)\n"
     "   PHYSSIGNAL pfresh (F=2) SIGNAL a (MERGEDFROM=d2/a SIG_ALIAS=al2 P=@q) }\n",
     LIB,
     {"W7 ignoring NAME property on signal",
      "N Net d/p in MERGEDFROM property on net d/a not found",
      "N Net d/nosuch in JOINED property on net d/b not found"},
     "DESIGN d { BLOCK d 2 (NAME=d) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=IN CONN=b) } PHYSBLOCK d "
     "1 (NAME=d) { PIN p (TYPE=NOTYPE CONN=p) } BLOCK d/u 1 (NAME=u) { PIN x (TYPE=NOTYPE CONN=g) "
     "} SIGNAL g ( GLOBAL) SIGNAL a (MERGEDTO=d/late JOINED=g) SIGNAL b (MERGEDFROM=d/b) } DESIGN "
     "d2 { BLOCK d2 2 (NAME=d2) { PIN a (TYPE=IN CONN=a) PIN b (TYPE=OUT CONN=a) } PHYSBLOCK d2 1 "
     "(NAME=d2) { PIN p (TYPE=NOTYPE CONN=pn) } BLOCK d2/u 2 (NAME=u) { PIN x (TYPE=NOTYPE CONN=g) "
     "PIN y (TYPE=NOTYPE CONN=a) } SIGNAL g ( GLOBAL SIG_ALIAS=al X=1) SIGNAL a (SIG_ALIAS=al2 "
     "P=@q MERGEDFROM=d2/a) SIGNAL fresh (F=1) PHYSSIGNAL pfresh (F=2) }"},
    {"grafted merge records follow the copied nets",
     "DESIGN cell { BLOCK cell 2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) }\n"
     "   PRIM BUF (NAME=b1) { PIN IN (CONN=a) PIN OUT (CONN=m) }\n"
     "   PRIM BUF (NAME=b2) { PIN IN (CONN=m) PIN OUT (CONN=y) } SIGNAL m (MERGEDTO=cell/y) }\n"
     "DESIGN top { BLOCK top 2 { PIN i (TYPE=IN CONN=i) PIN o (TYPE=OUT CONN=o) }\n"
     "   BLOCK cell (NAME=u1) { PIN a (CONN=i) PIN y (CONN=o) } }\n",
     0,
     {},
     "DESIGN top/u1 { BLOCK top/u1 2 { PIN a (TYPE=IN CONN=a) PIN y (TYPE=OUT CONN=y) } PRIM BUF "
     "(NAME=b1) { PIN IN (NAME=IN CONN=a) PIN OUT (NAME=OUT CONN=m) } PRIM BUF (NAME=b2) { PIN IN "
     "(NAME=IN CONN=m) PIN OUT (NAME=OUT CONN=y) } SIGNAL m (MERGEDTO=top/u1/y) } DESIGN top { "
     "BLOCK top 2 (NAME=top) { PIN i (TYPE=IN CONN=i) PIN o (TYPE=OUT CONN=o) } BLOCK top/u1 "
     "(NAME=u1) { PIN a (CONN=i) PIN y (CONN=o) } }"},
    {"map signals and map connections",
     "DESIGN d { BLOCK d 1 { PIN a (TYPE=IN CONN=a) } BLOCK lb 1 { PIN x (CONN=a) }\n"
     "   BLOCK lb2 1 { PIN x (CONN=a) } BLOCK lb3 1 { PIN x (CONN=a) }\n"
     "   PHYSBLOCK d 1 { PIN pa (CONN=pa) } PHYSBLOCK pb 2 { PIN q (CONN=pa) PIN r }\n"
     "   PHYSBLOCK pc 1 { PIN q (CONN=pa) }\n"
     "   MAPSIGNAL d/nosuch { MAPCONN d/lb x () }\n"
     "   MAPSIGNAL d/pb q (NAME=ms P=1) {\n"
     "      MAPCONN d/lb x (MAPINV FOO)\n"
     "      MAPCONN d/lb2 ()\n"
     "      MAPCONN d/nolb x () }\n"
     "   MAPSIGNAL d/pb r () { MAPCONN d/lb3 nosuchpin () }\n"
     "   MAPSIGNAL d/pc {\n"
     "      MAPCONN d/lb ()\n"
     "      MAPCONN d/lb3 x () }\n"
     "   MAPSIGNAL d/pb zz () { }\n"
     "   MAPSIGNAL d/pb q (NAME=second) { MAPCONN d/lb x () } }\n",
     LIB,
     {"E5 Unable to find physical block d/nosuch for map signal.",
      "W7 Ignoring unrecogized mapconn prop FOO",
      "W8 No logical pin specified in MAPCONN statement, setting physical parent only.",
      "E9 Unable to find logical block d/nolb for map connect.",
      "E10 cannot find pin nosuchpin on logical block d/lb3.\n",
      "E12 Block d/lb cannot map to different physical parents.",
      "E13 Block d/lb3 cannot map to different physical parents.",
      "W13 Ignoring pin specified on logical child (MAPCONN) declaration.",
      "E14 Pin zz does not exist on block d/pb for mapsig.",
      "E15 Pin q of block d/pb has a map signal already.",
      "W15 Ignoring pin specified on logical child (MAPCONN) declaration."},
     "DESIGN d { BLOCK d 1 (NAME=d) { PIN a (TYPE=IN CONN=a) } PHYSBLOCK d 1 (NAME=d) { PIN pa "
     "(TYPE=NOTYPE CONN=pa) } BLOCK d/lb 1 (NAME=lb) { PIN x (TYPE=NOTYPE CONN=a) } BLOCK d/lb2 1 "
     "(NAME=lb2) { PIN x (TYPE=NOTYPE CONN=a) } BLOCK d/lb3 1 (NAME=lb3) { PIN x (TYPE=NOTYPE "
     "CONN=a) } PHYSBLOCK d/pb 2 (NAME=pb) { PIN q (TYPE=NOTYPE CONN=pa) PIN r (TYPE=NOTYPE) } "
     "PHYSBLOCK d/pc 1 (NAME=pc) { PIN q (TYPE=NOTYPE CONN=pa) } MAPSIGNAL d/pb q (NAME=ms P=1) { "
     "MAPCONN d/lb x (MAPINV) } MAPSIGNAL d/pb r { } MAPSIGNAL d/pb { MAPCONN d/lb2 MAPCONN d/lb3 "
     "} }"},
    {"pin properties that only begin like reserved ones",
     "DESIGN d { BLOCK d 1 { PIN a (TYPE=IN CONN=a) }\n"
     "   PRIM BUF (NAME=b) { PIN IN (CONNECT=a CONN=a INVERT NAM=q TYPES=z MAPINVX RCSIDS=1)\n"
     "      PIN OUT (CONN=y N=1 C I M R T) } }\n",
     LIB,
     {},
     "DESIGN d { BLOCK d 1 (NAME=d) { PIN a (TYPE=IN CONN=a) } PRIM BUF (NAME=b) { PIN IN (NAME=IN "
     "CONN=a CONNECT=a INVERT NAM=q TYPES=z MAPINVX RCSIDS=1) PIN OUT (NAME=OUT CONN=y N=1 C I M R "
     "T) } }"},
};

// For each row: reads the text with the row's options, checks the status, writes the database
// back, then compares the reports and the written text.
TEST_F(BuilderTest, StatementsReportsAndWhatIsBuilt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Drops the previous row's messages, which would otherwise lead the list compared at the
        // end.
        capture.clear();
        // 1 unless the row has LIB; read() takes it as is_design.
        const uint8_t is_design = !(c.flags & LIB);
        // The status follows from the expected reports alone. A row expects VX_PARSE_ERROR exactly
        // when one of them starts with E.
        const bool failed = std::any_of(c.heard.begin(), c.heard.end(),
                                        [](const std::string& h) { return h[0] == 'E'; });
        // Each flag test becomes 0 or 1 for read(). NOGRAFT alone, as in the graft row, still
        // reads a design.
        EXPECT_EQ(read(c.text, is_design, (c.flags & PHYSROOT) != 0, (c.flags & NOGRAFT) != 0),
                  failed ? VX_PARSE_ERROR : VX_OK);
        // Written before the notes are collected. vrx_write raises warnings of its own, such as
        // the first row's note that a name in 'out.vrx' will not read back, and these must already
        // be captured when own_texts runs below.
        const std::string text = written();
        // The reader's line-numbered W and E reports come first in the list, in the order the
        // reader gave them.
        std::vector<std::string> heard = reports();
        // The full scratch path of the written file, which the writer's notes quote.
        const std::string out = dir.file("out.vrx");
        for (std::string note : own_texts(PORT_MSG_WARNING)) {
            // Replaces the first occurrence of the scratch path with the bare file name, so the
            // expected notes do not depend on where the scratch directory is.
            if (const std::size_t at = note.find(out); at != std::string::npos)
                note.replace(at, out.size(), "out.vrx");
            // Marks each note with N and drops its last character, the line end the expected
            // strings leave out. Only warning-level texts from the converter's other sources are
            // gathered here.
            heard.push_back("N " + note.substr(0, note.size() - 1));
        }
        // Compared as whole vectors, so the order of the reports and their count must both match:
        // one extra warning fails the row.
        EXPECT_EQ(heard, c.heard);
        // Checked even when the reports differ, since EXPECT_EQ does not stop the loop. A row with
        // errors still writes what was built, as the first row's text shows.
        EXPECT_EQ(text, c.written);
    }
}

}  // namespace
}  // namespace builder_test
