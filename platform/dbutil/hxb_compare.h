// Whole-structure comparison of two designs or libraries: what hxbdiff
// reports, and what round-trip checks rely on.
//
// Each side is described object by object (the library, designs, blocks,
// pins, signals, networks, map signals), every object under a label and
// every fact about it (name, kind, parent, the signals a pin connects,
// each property...) as one field. Objects of the two sides are paired by
// label and their fields by name, so a missing object is one difference
// (the objects inside it are not repeated), and so is a changed field.
// Pointers (connections, object properties, physical parents) are compared
// through the labels of their targets.
//
// Two ways of labelling:
//  - by creation order (the default): "block 3", "signal 12"; every order
//    the database keeps is compared too. For copies of one database (files
//    written and read back).
//  - structural: by place and name. A block is its hierarchical name from
//    its root ("/" the logical root, "/u1/g3" below it, "physical /" the
//    physical root); a pin is its block and name; a signal its block and
//    name, or, without a name, the first pin it connects; a network its
//    first member; a map signal its block and pin. A name repeated among
//    siblings gets "#k" for its k-th repetition; an unnamed object is
//    "(unnamed)". Below a path of 256 bytes, a hash of the path stands for
//    it ("{hash}/u9"), so that labels stay short however deep the design.
//    Lists whose order is only the order of creation (a block's signals, a
//    signal's connections, a physical block's logical children) are
//    compared as sets, and network tags are not compared (a tag property
//    compares as the network it names).
//    For designs rebuilt from text of any format.
// No walk recurses on the depth of the hierarchy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HX_DESIGN;
class HX_LIBRARY;

struct Hxb_CompareOptions {
    /// Label objects by place and name rather than creation order (above).
    bool structural = false;
    /// Libraries: let the second side hold designs that the first lacks
    /// (text gives every block with children a design of its own).
    bool extra_designs = false;
    /// Leave properties out of the comparison.
    bool ignore_props = false;
    /// Treat names that writers invent for unnamed objects ("OBJ_$" and
    /// a number from the text writer, "_n" and a number for nets of other
    /// tools' formats) as no name, and compare no name of an unnamed
    /// object. Structural labelling pairs such objects by place.
    bool ignore_unnamed = false;
    /// Structural: compare no names of blocks, signals and map signals,
    /// for formats that keep none (pins keep theirs: ports and primitive
    /// roles). Blocks then pair by their place among their siblings,
    /// signals by the first pin they connect.
    bool ignore_names = false;
    /// Structural: compare the order of a block's children and pins and of
    /// an object's properties.
    bool child_order = true;
    /// How many differences to describe; all are counted.
    std::size_t limit = 1;
    /// What the reports call the two sides.
    std::string name_a = "a";
    std::string name_b = "b";
};

class Hxb_Compare {
  public:
    using Options = Hxb_CompareOptions;

    /// One difference: the object's label and what differs.
    struct Difference {
        std::string where;
        std::string what;
        std::string text() const { return where + ": " + what; }
    };

    struct Result {
        /// The first `limit` differences, in the first side's order.
        std::vector<Difference> shown;
        uint64_t total = 0;  ///< every difference found
        bool same() const { return total == 0; }
    };

    static Result designs(const HX_DESIGN& a, const HX_DESIGN& b, const Options& options = {});
    static Result libraries(const HX_LIBRARY& a, const HX_LIBRARY& b, const Options& options = {});
    /// True for a name that `ignore_unnamed` counts as none: null, empty, or
    /// invented by a writer.
    static bool is_invented_name(const char* name);
};
