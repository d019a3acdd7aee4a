// Gate-level structural Verilog to the module view.
//
// What is read: modules with old-style or ANSI port lists; input, output,
// inout, wire and tri declarations, scalar or vector; instances of modules
// of the file and of the cell library (verilog_cells.h), with named or
// positional connections; the gates and/nand/or/nor/xor/xnor/buf/not;
// continuous assigns of nets, bit- and part-selects, concatenations,
// constants, `~` and chains of one of &, |, ^; attributes. Everything else is an error at its line
// and column: there is no guessing at behavioural code.
//
// How it maps:
//  - A vector becomes one net per bit, named `name[i]`; ports likewise, the
//    lowest bit (rightmost index) first.
//  - Gates become AND/OR/XOR of as many inputs (a one-input gate a BUF),
//    the negated gates with an inverted output; `~net` on a gate or cell
//    input is an inverted pin.
//  - An assign joins its two nets into one, named after a declared wire
//    rather than a port; `assign a = ~b` is a BUF with an inverted input,
//    `assign a = b & ~c` (one operator, &, | or ^, repeated at will) a gate.
//  - A constant where a net is needed is driven by one ZERO or ONE cell per
//    module on an invented net; x and z leave the pin unconnected, as does a
//    cell library input tied to its inactive value.
//  - Attributes: no value is a flag, a number (up to 32 bits of 0 and 1) an
//    integer, anything else the attribute's text as a string.
//  - Modules are ordered children first; the top is the last module that no
//    other instantiates.
// The parser only reads statements and hands them on; no recursion follows
// the depth of the input (concatenations are flattened with a counter).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "br_names.h"
#include "br_netlist.h"
#include "hx_prim_layout.h"
#include "hx_types.h"
#include "verilog_cells.h"
#include "verilog_scanner.h"

namespace {

// Marks "no net, declaration or module". The static_assert below ties it to the index's absent
// value, so lookup results can be compared with it directly.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Largest sized constant accepted. Sixteen times this also caps the width of one expression.
constexpr uint32_t kMaxConstantBits = 1 << 16;

// FLOAT covers x, z and ? bits as well as empty connections, all of which leave a pin unconnected.
enum class BitKind : uint8_t { NET, ZERO, ONE, FLOAT };

// One bit of an expression: a net when kind is NET, otherwise a constant. Each '~' flips inverted,
// so "~~a" cancels out.
struct Bit {
    BitKind kind = BitKind::FLOAT;
    bool inverted = false;
    uint32_t net = kNone;
};

// Positions of modules and declarations by name.
using NameIndex = BR_NAME_INDEX;
static_assert(BR_NAME_INDEX::kAbsent == kNone);

// A declared name: a scalar or a vector of nets.
struct Decl {
    std::string name;
    int32_t left = 0;
    int32_t right = 0;
    bool vector = false;
    // The nets of a declaration are contiguous. first_net is the net of the right-hand index, and
    // the others follow toward the left index.
    uint32_t first_net = 0;
    uint8_t dir = 0;  // HX_PIN_IN/OUT/BI, 0 when no port
    bool tri = false;
    bool wire = false;       // declared by wire or tri (or implicitly)
    bool in_header = false;  // named in the module's port list
    uint32_t line = 0;
    uint32_t column = 0;

    // Computed in 64 bits, so a range like [2147483647:0] gives 2147483648 without overflow. A
    // scalar (0:0) has width 1.
    uint32_t width() const { return static_cast<uint32_t>(std::abs(int64_t{left} - right)) + 1; }
    // Inclusive bounds, whichever of left and right is larger.
    bool holds(int64_t index) const {
        return index >= std::min(left, right) && index <= std::max(left, right);
    }
    // Offset from the right index. For [7:4], net_of(4) is first_net and net_of(7) is first_net+3;
    // for [4:7] the roles of the two ends swap.
    uint32_t net_of(int32_t index) const {
        return first_net + static_cast<uint32_t>(std::abs(int64_t{index} - right));
    }
};

// The parsed "[left:right]". With no brackets, vector stays false and 0:0 gives width 1.
struct Range {
    bool vector = false;
    int32_t left = 0;
    int32_t right = 0;
};

// A port as instances see it: its bits, left to right, as port indices.
struct PortGroup {
    std::string name;
    // Indices into the module's ports, most significant bit first. This lets an instance's
    // connection bits, which are also most significant first, map by position.
    std::vector<uint32_t> ports;
};

struct ModuleInfo {
    BR_MODULE module;
    std::vector<PortGroup> groups;
    // Pairs of nets that assigns tie together. They are merged only after the whole file is read,
    // so net indices stay stable while reading.
    std::vector<std::pair<uint32_t, uint32_t>> joins;
    // Position of the "module" keyword, used for the error about modules that contain themselves.
    uint32_t line = 0;
    uint32_t column = 0;
};

// An instance of a module of the file, connected once all are known.
struct Pending {
    // Index of the module that holds the instance.
    uint32_t owner = 0;
    // Index of the instance among the owner's cells. It is taken before the cell is pushed, so it
    // names exactly that cell.
    uint32_t cell = 0;
    bool positional = false;
    // Pin name (empty when positional) and its bits; empty bits mean unconnected.
    std::vector<std::pair<std::string, std::vector<Bit>>> conns;
    uint32_t line = 0;
    uint32_t column = 0;
};

// Unsigned decimal that ignores underscores, so "1_000" gives 1000. Values above INT32_MAX, any
// other character, and text with no digit are refused.
bool parse_int32(std::string_view digits, int32_t& value) {
    int64_t v = 0;
    bool any = false;
    for (char c : digits) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
        any = true;
    }
    value = static_cast<int32_t>(v);
    return any;
}

// Bits of a based number, most significant first; false with a reason.
bool based_bits(std::string_view text, std::vector<Bit>& bits, std::string& why) {
    const std::size_t quote = text.find('\'');
    // An unsized number such as "'hF" is 32 bits wide, as in Verilog.
    int32_t size = 32;
    // The size must parse and lie between 1 and kMaxConstantBits; a size of 0 or "70000'b1" is
    // refused.
    if (quote > 0 && (!parse_int32(text.substr(0, quote), size) || size == 0 ||
                      static_cast<uint32_t>(size) > kMaxConstantBits)) {
        why = "size of number '" + std::string(text) + "' is not between 1 and 65536";
        return false;
    }
    std::size_t at = quote + 1;
    // The signed marker is skipped; it does not change the bits.
    if (text[at] == 's' || text[at] == 'S') ++at;
    // OR-ing with 0x20 lowercases ASCII letters, so 'H' and 'h', or 'X' and 'x', read alike.
    const char base = static_cast<char>(text[at] | 0x20);
    std::string digits;
    for (char c : text.substr(at + 1)) {
        // Underscores and blanks between the digits are dropped.
        if (c != '_' && c != ' ' && c != '\t') digits += static_cast<char>(c | 0x20);
    }
    std::vector<BitKind> low_first;
    // Stops adding once the list passes kMaxConstantBits, which bounds memory for long digit
    // strings. The resize below cuts the list to the size anyway.
    const auto push = [&](BitKind kind, uint32_t count) {
        for (uint32_t n = 0; n < count && low_first.size() <= kMaxConstantBits; ++n)
            low_first.push_back(kind);
    };
    // A decimal is read as a whole value. A single x, z or ? makes every one of its size bits
    // FLOAT.
    if (base == 'd') {
        uint64_t value = 0;
        for (char c : digits) {
            if (c == 'x' || c == 'z' || c == '?') {
                push(BitKind::FLOAT, static_cast<uint32_t>(size));
                break;
            }
            // Refuses any value that could pass 64 bits before the multiply happens.
            if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
                why = "number '" + std::string(text) + "' is not a decimal of up to 64 bits";
                return false;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        // Pushes the 64 low bits of the value, but only when no FLOAT bits were pushed before; the
        // resize then trims or pads them.
        for (uint32_t n = 0; low_first.empty() && n < 64; ++n)
            push((value >> n & 1) != 0 ? BitKind::ONE : BitKind::ZERO, 1);
    } else {
        // Bits per digit: 1 for 'b', 3 for 'o', 4 for 'h'.
        const uint32_t per = base == 'b' ? 1 : base == 'o' ? 3 : 4;
        // Digits are read right to left, so low_first fills from the least significant bit upward.
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const char c = *it;
            if (c == 'x' || c == 'z' || c == '?') {
                push(BitKind::FLOAT, per);
                continue;
            }
            const int value = c <= '9' ? c - '0' : c - 'a' + 10;
            // Rejects digits too large for the base and any character below '0'. In "3'b102" the
            // '2' gives value 2, which is not below 2, so the number is refused.
            if (c < '0' || value >= (1 << per)) {
                why = "digit '" + std::string(1, c) + "' does not belong to number '" +
                      std::string(text) + "'";
                return false;
            }
            for (uint32_t n = 0; n < per; ++n)
                push((value >> n & 1) != 0 ? BitKind::ONE : BitKind::ZERO, 1);
        }
    }
    // If the top digit was x, z or ?, padding continues with FLOAT; otherwise it pads with zeros.
    // "8'bz" gives eight FLOAT bits and "8'b1" gives 00000001.
    const BitKind fill =
        !low_first.empty() && low_first.back() == BitKind::FLOAT ? BitKind::FLOAT : BitKind::ZERO;
    // Trims to the size as well, so "4'hFF" keeps only its low 4 bits.
    low_first.resize(static_cast<std::size_t>(size), fill);
    // Reversed here so the caller gets the most significant bit first, like every other
    // expression.
    for (auto it = low_first.rbegin(); it != low_first.rend(); ++it)
        bits.push_back(Bit{*it, false, kNone});
    return true;
}

// The name of one bit of a vector, such as "a[3]". It is also the name that clash checks compare
// against.
std::string bit_name(const std::string& name, int32_t index) {
    return name + "[" + std::to_string(index) + "]";
}

// Builds a gate with every pin unconnected: inputs first in order, OUT last. Callers fill input n
// at conns[n] and the output at back().
BR_CELL gate_cell(int32_t prim, std::string name, uint32_t inputs) {
    BR_CELL cell;
    cell.name = std::move(name);
    // A single input turns the gate into a BUF with no width.
    cell.prim = inputs >= 2 ? prim : HX_PRIM_BUF;
    cell.width = inputs >= 2 ? static_cast<uint16_t>(inputs) : HX_NO_INDEX;
    for (uint32_t n = 0; n < inputs; ++n) {
        const uint16_t ordinal = inputs >= 2 ? static_cast<uint16_t>(n) : HX_NO_INDEX;
        cell.conns.push_back(BR_CONN{hx_prim_pin_name(HX_PPIN_IN, ordinal), BR_NO_NET, false});
    }
    cell.conns.push_back(BR_CONN{"OUT", BR_NO_NET, false});
    return cell;
}

class VerilogReader {
  public:
    // bits_left_ allows 16 net bits per input byte plus 65536. This stops a short file declaring
    // "[2147483647:0]" from allocating billions of nets.
    VerilogReader(std::string_view text, BR_DIAGNOSTICS& diag)
        : scan_(text, diag), diag_(diag), bits_left_(uint64_t{16} * text.size() + 65536) {}

    // Reads every module first, then connects instances, merges joined nets and orders the
    // modules. Each later stage runs only if no error has been reported so far, so it can rely on
    // valid names and indices.
    bool read(BR_NETLIST& netlist) {
        next();
        while (tok_.kind != VL_TOKEN::END && !diag_.run_ended())
            top_level_item();
        // Connecting waits until the whole file is read, so an instance may come before its
        // module's definition.
        if (diag_.error_count() == 0) resolve_instances();
        if (diag_.error_count() == 0) join_nets();
        if (diag_.error_count() == 0) order_modules(netlist);
        return diag_.error_count() == 0;
    }

  private:
    // --- tokens and errors ---------------------------------------------------------------

    void next() { tok_ = scan_.next(); }

    // Truncates to 40 characters and puts back the backslash of escaped names, which keeps
    // messages short and readable.
    static std::string describe(const VL_TOK& tok) {
        if (tok.kind == VL_TOKEN::END) return "end of file";
        std::string text(tok.text.substr(0, 40));
        return "'" + std::string(tok.escaped ? "\\" : "") + text + "'";
    }

    // Reports at `at` and returns false; a token the scanner already
    // reported is not reported again.
    bool error_at(const VL_TOK& at, const std::string& text) {
        // A BAD token has already been reported by the scanner, so it is not reported twice.
        if (at.kind != VL_TOKEN::BAD) diag_.error(at.line, at.column, text);
        return false;
    }

    // Always returns false, so callers can write "return expected(...)".
    bool expected(const char* what) {
        return error_at(tok_, std::string("expected ") + what + " but found " + describe(tok_));
    }

    // Consumes the token only when it matches.
    bool expect(char c) {
        if (!tok_.is(c)) return expected((std::string("'") + c + "'").c_str());
        next();
        return true;
    }

    // After an error in a statement: on to the token after its ';', or to
    // endmodule.
    void skip_statement() {
        // Stops at endmodule without consuming it, so the module loop still sees it.
        while (tok_.kind != VL_TOKEN::END && !tok_.is(';') && !tok_.is_word("endmodule"))
            next();
        if (tok_.is(';')) next();
    }

    // Unlike skip_statement, this also consumes the endmodule.
    void skip_module() {
        while (tok_.kind != VL_TOKEN::END && !tok_.is_word("endmodule"))
            next();
        if (tok_.is_word("endmodule")) next();
    }

    // Directives that change nothing for a netlist are passed over; in the
    // body of a cell library module every directive is.
    bool directive(bool skipping) {
        const std::string_view name = tok_.text;
        // The rest of the line is skipped, because these directives' arguments are not tokens the
        // reader handles.
        if (name == "`timescale" || name == "`default_nettype") {
            scan_.skip_line();
            next();
            return true;
        }
        // Inside a library cell every directive passes, including the `ifndef SYNTHESIS and `endif
        // that pull cells contain.
        if (skipping || name == "`celldefine" || name == "`endcelldefine" || name == "`resetall") {
            next();
            return true;
        }
        // Any other directive is an error; its line is skipped so its arguments are not misread as
        // statements.
        error_at(tok_, "compiler directive '" + std::string(name) + "' is not read");
        scan_.skip_line();
        next();
        return false;
    }

    // --- the file ------------------------------------------------------------------------

    void top_level_item() {
        // Attributes in front of a module belong to that module.
        std::vector<BR_ATTR> attrs;
        if (!attributes(attrs)) {
            next();
            return;
        }
        if (tok_.is_word("module") || tok_.is_word("macromodule")) {
            module(std::move(attrs));
        } else if (tok_.kind == VL_TOKEN::DIRECTIVE) {
            directive(false);
        } else {
            // After a stray item, tokens are skipped until the next "module" keyword, so the rest
            // of the file is still read.
            if (tok_.kind != VL_TOKEN::BAD) expected("'module'");
            next();
            while (tok_.kind != VL_TOKEN::END && !tok_.is_word("module") && !diag_.run_ended())
                next();
        }
    }

    // Reads any number of "(* ... *)" groups into one list. A name with no '=' becomes a flag with
    // an empty value.
    bool attributes(std::vector<BR_ATTR>& attrs) {
        while (tok_.kind == VL_TOKEN::ATTR_OPEN) {
            next();
            for (;;) {
                if (tok_.kind != VL_TOKEN::NAME) return expected("an attribute name");
                BR_ATTR attr{std::string(tok_.text), HX_PROP_FLAG, ""};
                next();
                if (tok_.is('=')) {
                    next();
                    if (!attribute_value(attr)) return false;
                }
                attrs.push_back(std::move(attr));
                if (tok_.kind == VL_TOKEN::ATTR_CLOSE) break;
                if (!expect(',')) return false;
            }
            next();
        }
        return true;
    }

    bool attribute_value(BR_ATTR& attr) {
        // A leading '-' is accepted only before a plain decimal. "(* w = -5 *)" gives the integer
        // "-5".
        const bool negative = tok_.is('-');
        if (negative) next();
        int32_t value = 0;
        // A string takes the scanner's value of the token rather than its raw text.
        if (tok_.kind == VL_TOKEN::STRING && !negative) {
            attr.kind = HX_PROP_STRING;
            attr.value = tok_.value;
        } else if (tok_.kind == VL_TOKEN::NUMBER && parse_int32(tok_.text, value)) {
            attr.kind = HX_PROP_INT;
            attr.value = std::to_string(negative ? -int64_t{value} : int64_t{value});
        } else if (tok_.kind == VL_TOKEN::BASED && !negative) {
            based_attribute(attr);
        } else {
            return expected("a number or a string as the attribute's value");
        }
        next();
        return true;
    }

    // Becomes an integer only when the number parses, has at most 32 bits, contains no x or z, and
    // stays within INT32_MAX. Otherwise the token text is kept as a string. 8'hFF gives 255, while
    // 32'hFFFFFFFF or 4'bx1 stay as text.
    void based_attribute(BR_ATTR& attr) {
        std::vector<Bit> bits;
        std::string why;
        uint64_t value = 0;
        bool plain = based_bits(tok_.text, bits, why) && bits.size() <= 32;
        for (const Bit& bit : bits) {
            plain = plain && bit.kind != BitKind::FLOAT;
            value = value << 1 | (bit.kind == BitKind::ONE ? 1 : 0);
        }
        attr.kind = plain && value <= INT32_MAX ? HX_PROP_INT : HX_PROP_STRING;
        attr.value = attr.kind == HX_PROP_INT ? std::to_string(value) : std::string(tok_.text);
    }

    // --- modules -------------------------------------------------------------------------

    void module(std::vector<BR_ATTR> attrs) {
        // Kept so the module's position points at its "module" keyword.
        const VL_TOK start = tok_;
        next();
        if (tok_.kind != VL_TOKEN::NAME) {
            expected("the module's name");
            skip_module();
            return;
        }
        int32_t prim = 0;
        uint16_t width = 0;
        // A name the cell library uses marks a cell definition. Its body is passed over, so a file
        // that carries library cells reads back without error.
        if (vl_parse_cell_name(tok_.text, prim, width)) {
            library_module_body();
            return;
        }
        // Only modules that reached their endmodule are in the index.
        if (find_module(tok_.text) != kNone) {
            error_at(tok_, "module " + describe(tok_) + " is defined twice");
            skip_module();
            return;
        }
        // The name token is still current here; begin_module reads it before next() moves on.
        begin_module(std::move(attrs), start);
        next();
        // "module m #(...)" is refused: no parameters are read.
        if (tok_.is('#')) {
            error_at(tok_, "module parameters are not read");
            skip_module();
            return;
        }
        // The header is optional ("module m;"). If it fails, or the ';' is missing, reading skips
        // past the next ';'.
        if ((tok_.is('(') && !header()) || !expect(';')) skip_statement();
        // Also stops once diag_ reports that the run has ended.
        while (tok_.kind != VL_TOKEN::END && !tok_.is_word("endmodule") && !diag_.run_ended())
            statement();
        // A module cut off by end of file is never finished or indexed.
        if (tok_.kind == VL_TOKEN::END) {
            error_at(tok_, "end of file inside module '" + current().module.name + "'");
            return;
        }
        next();
        end_module();
    }

    // Reads over the whole body of a library cell up to endmodule. Directives go through
    // directive(true) so that line-based ones like `timescale skip their whole line.
    void library_module_body() {
        while (tok_.kind != VL_TOKEN::END && !tok_.is_word("endmodule")) {
            if (tok_.kind == VL_TOKEN::DIRECTIVE)
                directive(true);
            else
                next();
        }
        if (tok_.is_word("endmodule"))
            next();
        else
            error_at(tok_, "end of file inside a cell library module");
    }

    // Pushes a new module and resets all per-module state: declarations, their index, header
    // names, constant nets and the bracket flag.
    void begin_module(std::vector<BR_ATTR> attrs, const VL_TOK& start) {
        modules_.emplace_back();
        ModuleInfo& info = modules_.back();
        info.module.name = std::string(tok_.text);
        info.module.attrs = std::move(attrs);
        info.line = start.line;
        info.column = start.column;
        decls_.clear();
        decl_index_ = NameIndex();
        header_.clear();
        const_nets_[0] = const_nets_[1] = kNone;
        bracket_scalars_ = false;
    }

    // The module being read is always the last one pushed.
    ModuleInfo& current() { return modules_.back(); }

    // Returns kNone for a name that is absent, or for a module still being read.
    uint32_t find_module(std::string_view name) const {
        return module_index_.find(
            name, [&](uint32_t i) -> std::string_view { return modules_[i].module.name; });
    }

    // The port list: names (old style) or declarations (ANSI).
    bool header() {
        // Consumes the '('; an empty "()" gives a module without ports.
        next();
        if (tok_.is(')')) {
            next();
            return true;
        }
        // An attribute or a direction as the first item means ANSI ports; otherwise the list holds
        // old-style names.
        const bool ansi = tok_.kind == VL_TOKEN::ATTR_OPEN || tok_.is_word("input") ||
                          tok_.is_word("output") || tok_.is_word("inout");
        if (ansi) return ansi_header();
        for (;;) {
            // An escaped name may spell a keyword, as in "\wire ".
            if (tok_.kind != VL_TOKEN::NAME || (!tok_.escaped && vl_is_keyword(tok_.text)))
                return expected("a port name");
            // header_ keeps the port names in order, and end_module creates the ports in exactly
            // this order.
            header_.push_back(tok_);
            next();
            if (tok_.is(')')) break;
            if (!expect(',')) return false;
        }
        next();
        return true;
    }

    // The direction, net type and range carry over to the following names until a new direction
    // appears. "input [3:0] a, b, output y" makes a and b 4 bits wide and y a single bit.
    bool ansi_header() {
        uint8_t dir = 0;
        Range range;
        bool tri = false;
        for (;;) {
            std::vector<BR_ATTR> attrs;
            if (!attributes(attrs)) return false;
            if (direction(dir)) {
                next();
                if (!net_type(tri) || !optional_range(range)) return false;
            }
            // Only the first name of the list can lack a direction of its own.
            if (dir == 0) return expected("'input', 'output' or 'inout'");
            if (tok_.kind != VL_TOKEN::NAME || (!tok_.escaped && vl_is_keyword(tok_.text)))
                return expected("a port name");
            header_.push_back(tok_);
            // In ANSI style the name is both a header entry and a declaration.
            if (!declare_port(tok_, dir, range, tri, attrs)) return false;
            next();
            if (tok_.is(')')) break;
            if (!expect(',')) return false;
        }
        next();
        return true;
    }

    // Maps the direction keyword to HX_PIN_IN, HX_PIN_OUT or HX_PIN_BI, and returns false for any
    // other token.
    bool direction(uint8_t& dir) const {
        if (tok_.is_word("input"))
            dir = HX_PIN_IN;
        else if (tok_.is_word("output"))
            dir = HX_PIN_OUT;
        else if (tok_.is_word("inout"))
            dir = HX_PIN_BI;
        else
            return false;
        return true;
    }

    // Accepts an optional wire or tri and refuses reg, supply, wired and integer types. "signed"
    // is read and ignored.
    bool net_type(bool& tri) {
        tri = false;
        if (tok_.is_word("wire") || tok_.is_word("tri")) {
            tri = tok_.is_word("tri");
            next();
        }
        if (tok_.is_word("reg") || tok_.is_word("supply0") || tok_.is_word("supply1") ||
            tok_.is_word("wand") || tok_.is_word("wor") || tok_.is_word("tri0") ||
            tok_.is_word("tri1") || tok_.is_word("integer"))
            return outside();
        if (tok_.is_word("signed")) next();
        return true;
    }

    bool outside() {
        return error_at(tok_, describe(tok_) + " is outside the structural Verilog read here");
    }

    // Only literal indices from 0 to INT32_MAX are read; expressions and parameters are not.
    bool optional_range(Range& range) {
        range = Range();
        if (!tok_.is('[')) return true;
        next();
        if (!index(range.left) || !expect(':') || !index(range.right) || !expect(']')) return false;
        range.vector = true;
        return true;
    }

    bool index(int32_t& value) {
        if (tok_.kind != VL_TOKEN::NUMBER || !parse_int32(tok_.text, value))
            return expected("a bit index from 0 to 2147483647");
        next();
        return true;
    }

    // Dispatches on the first word of the statement.
    void statement() {
        std::vector<BR_ATTR> attrs;
        if (!attributes(attrs)) {
            skip_statement();
            return;
        }
        bool ok = true;
        uint8_t dir = 0;
        int32_t prim = 0;
        bool inverted = false;
        if (tok_.kind == VL_TOKEN::DIRECTIVE) {
            directive(false);
            return;
        }
        if (tok_.kind != VL_TOKEN::NAME) {
            ok = expected("a declaration, an assign or an instance");
        } else if (tok_.escaped || !vl_is_keyword(tok_.text)) {
            ok = instances(std::move(attrs));
        } else if (direction(dir)) {
            ok = port_declaration(dir, attrs);
        } else if (tok_.is_word("wire") || tok_.is_word("tri")) {
            ok = net_declaration(attrs);
        } else if (tok_.is_word("assign")) {
            if (!attrs.empty())
                diag_.warning(tok_.line, tok_.column, "attributes of an assign are not read");
            ok = assigns();
        } else if (gate_kind(tok_.text, prim, inverted)) {
            ok = gates(prim, inverted, std::move(attrs));
        } else {
            // Any other keyword, such as always, reg or initial, is behavioural. It is reported
            // once and the rest of the module is skipped, since ';' is no safe point to resume
            // there.
            outside();
            skip_module_body();
            return;
        }
        // After a failed statement, reading resumes after its ';'.
        if (!ok) skip_statement();
    }

    // After a construct the reader does not take: on to endmodule, which
    // the module's loop then reads.
    void skip_module_body() {
        while (tok_.kind != VL_TOKEN::END && !tok_.is_word("endmodule"))
            next();
    }

    // The last four entries are the negated gates: nand is AND with an inverted output, and not is
    // BUF with an inverted output.
    static bool gate_kind(std::string_view word, int32_t& prim, bool& inverted) {
        static const std::pair<std::string_view, int32_t> kGates[] = {
            {"and", HX_PRIM_AND},  {"or", HX_PRIM_OR},  {"xor", HX_PRIM_XOR},  {"buf", HX_PRIM_BUF},
            {"nand", HX_PRIM_AND}, {"nor", HX_PRIM_OR}, {"xnor", HX_PRIM_XOR}, {"not", HX_PRIM_BUF},
        };
        for (std::size_t i = 0; i < std::size(kGates); ++i) {
            if (kGates[i].first != word) continue;
            prim = kGates[i].second;
            inverted = i >= 4;
            return true;
        }
        return false;
    }

    void end_module() {
        ModuleInfo& info = current();
        // Ports are created in header order; each must also have an input, output or inout
        // declaration.
        for (const VL_TOK& name : header_) {
            const uint32_t d = find_decl(name.text);
            if (d == kNone || decls_[d].dir == 0) {
                error_at(name,
                         "port " + describe(name) + " is not declared as input, output or inout");
                continue;
            }
            decls_[d].in_header = true;
            add_port_group(decls_[d]);
        }
        // A direction declared for a name that the header does not list is an error.
        for (const Decl& decl : decls_) {
            if (decl.dir != 0 && !decl.in_header)
                diag_.error(
                    decl.line, decl.column,
                    "'" + decl.name + "' is declared as a port but is not in the port list");
        }
        // Constant nets are named only now, once every declaration of the module is known.
        name_constant_nets();
        // The module becomes findable only after it is complete.
        module_index_.add(info.module.name, static_cast<uint32_t>(modules_.size() - 1));
    }

    void add_port_group(const Decl& decl) {
        ModuleInfo& info = current();
        PortGroup group{decl.name, std::vector<uint32_t>(decl.width())};
        // An output declared tri becomes a tri-state port.
        const uint8_t dir = decl.tri && decl.dir == HX_PIN_OUT ? uint8_t{HX_PIN_TRI} : decl.dir;
        const int32_t step = decl.left >= decl.right ? 1 : -1;
        // Lowest bit first: from the right index to the left one.
        for (uint32_t n = 0; n < decl.width(); ++n) {
            const int32_t bit = decl.right + step * static_cast<int32_t>(n);
            const uint32_t net = decl.net_of(bit);
            // module.ports gets the lowest bit first, while the group is filled from its end so it
            // lists the highest bit first. For "output [3:0] y", ports k..k+3 are y[0]..y[3] and
            // group.ports is {k+3, k+2, k+1, k}.
            group.ports[decl.width() - 1 - n] = static_cast<uint32_t>(info.module.ports.size());
            info.module.ports.push_back(BR_PORT{info.module.nets[net].name, dir, net});
        }
        info.groups.push_back(std::move(group));
    }

    // The constant nets are called "$zero" and "$one". If a declared name is taken, '_' is
    // appended until it is free, so a declared "$zero" pushes the invented net to "$zero_".
    void name_constant_nets() {
        for (int value = 0; value < 2; ++value) {
            if (const_nets_[value] == kNone) continue;
            std::string name = value == 0 ? "$zero" : "$one";
            while (find_decl(name) != kNone)
                name += "_";
            current().module.nets[const_nets_[value]].name = name;
        }
    }

    // --- declarations --------------------------------------------------------------------

    uint32_t find_decl(std::string_view name) const {
        return decl_index_.find(name,
                                [&](uint32_t i) -> std::string_view { return decls_[i].name; });
    }

    // One direction, type and range apply to the whole list, as in "input [3:0] a, b;".
    bool port_declaration(uint8_t dir, const std::vector<BR_ATTR>& attrs) {
        next();
        Range range;
        bool tri = false;
        if (!net_type(tri) || !optional_range(range)) return false;
        for (;;) {
            if (tok_.kind != VL_TOKEN::NAME || (!tok_.escaped && vl_is_keyword(tok_.text)))
                return expected("a port name");
            if (!declare_port(tok_, dir, range, tri, attrs)) return false;
            next();
            if (tok_.is(';')) break;
            if (!tok_.is(',')) return expected("',' or ';'");
            next();
        }
        next();
        return true;
    }

    bool declare_port(const VL_TOK& name, uint8_t dir, const Range& range, bool tri,
                      const std::vector<BR_ATTR>& attrs) {
        uint32_t d = find_decl(name.text);
        // A name already declared as a plain wire with the same range can take its direction now.
        // A second direction, or a different range, is an error.
        if (d != kNone && (decls_[d].dir != 0 || !same_range(decls_[d], range)))
            return error_at(name, describe(name) + " is declared twice");
        if (d == kNone && !declare(name, range, attrs, d)) return false;
        // Attributes of this declaration are added to nets that already exist.
        if (d != kNone && !attrs.empty()) add_attrs(decls_[d], attrs);
        decls_[d].dir = dir;
        // tri is sticky: either declaration can set it.
        decls_[d].tri = decls_[d].tri || tri;
        return true;
    }

    // Scalar and vector must agree, and both bounds must be equal in the same order.
    static bool same_range(const Decl& decl, const Range& range) {
        return decl.vector == range.vector && decl.left == range.left && decl.right == range.right;
    }

    // Every bit's net gets a copy of the attributes.
    void add_attrs(const Decl& decl, const std::vector<BR_ATTR>& attrs) {
        if (attrs.empty()) return;
        for (uint32_t n = 0; n < decl.width(); ++n) {
            std::vector<BR_ATTR>& to = current().module.nets[decl.first_net + n].attrs.edit();
            to.insert(to.end(), attrs.begin(), attrs.end());
        }
    }

    bool net_declaration(const std::vector<BR_ATTR>& attrs) {
        const bool tri = tok_.is_word("tri");
        next();
        Range range;
        if (tok_.is_word("signed")) next();
        if (!optional_range(range)) return false;
        for (;;) {
            if (tok_.kind != VL_TOKEN::NAME || (!tok_.escaped && vl_is_keyword(tok_.text)))
                return expected("a net name");
            const VL_TOK name = tok_;
            uint32_t d = find_decl(name.text);
            // A port may be followed by a wire declaration of the same range, but not by a second
            // wire declaration. A name used earlier as an implicit wire counts as already
            // declared.
            if (d != kNone && (decls_[d].wire || !same_range(decls_[d], range)))
                return error_at(name, describe(name) + " is declared twice");
            if (d == kNone && !declare(name, range, attrs, d)) return false;
            // An earlier port declaration gets the attributes added here; a name that is new
            // received them in declare.
            if (d != kNone && decls_[d].dir != 0) add_attrs(decls_[d], attrs);
            decls_[d].wire = true;
            decls_[d].tri = decls_[d].tri || tri;
            next();
            // "wire a = b;" is read as an assign to the whole of a.
            if (tok_.is('=') && !net_assignment(d)) return false;
            if (tok_.is(';')) break;
            if (!tok_.is(',')) return expected("',' or ';'");
            next();
        }
        next();
        return true;
    }

    bool net_assignment(uint32_t d) {
        const VL_TOK at = tok_;
        next();
        std::vector<Bit> lhs;
        const Decl& decl = decls_[d];
        // The left side runs from the left index's net down to the right one's, so it is most
        // significant first like the right side.
        for (uint32_t n = decl.width(); n-- > 0;)
            lhs.push_back(Bit{BitKind::NET, false, decl.first_net + n});
        std::vector<Bit> rhs;
        return expression(rhs) && connect(at, lhs, rhs);
    }

    // A new name with its nets.
    bool declare(const VL_TOK& name, const Range& range, const std::vector<BR_ATTR>& attrs,
                 uint32_t& d) {
        Decl decl;
        decl.name = std::string(name.text);
        decl.vector = range.vector;
        decl.left = range.left;
        decl.right = range.right;
        decl.line = name.line;
        decl.column = name.column;
        // Declares too large for what remains of the file's bit budget are refused before any net
        // is made.
        if (decl.width() > bits_left_)
            return error_at(
                name, describe(name) + " declares more bits than a file of this size can use");
        bits_left_ -= decl.width();
        if (!bit_names_free(name, decl)) return false;
        BR_MODULE& module = current().module;
        decl.first_net = static_cast<uint32_t>(module.nets.size());
        // Nets are created from the right index toward the left. "wire [1:3] v" makes v[3], v[2],
        // v[1] in that order, matching net_of.
        const int32_t step = decl.left >= decl.right ? 1 : -1;
        for (uint32_t n = 0; n < decl.width(); ++n) {
            const int32_t bit = decl.right + step * static_cast<int32_t>(n);
            module.nets.push_back(
                BR_NET{decl.vector ? bit_name(decl.name, bit) : decl.name, false, attrs});
        }
        d = static_cast<uint32_t>(decls_.size());
        decl_index_.add(decl.name, d);
        decls_.push_back(std::move(decl));
        return true;
    }

    // A scalar named like a bit of a vector ("\a[0] " beside "wire [1:0] a")
    // would give two nets one name.
    bool bit_names_free(const VL_TOK& name, const Decl& decl) {
        // A scalar whose name looks like "a[0]" clashes only if a vector a exists, holds bit 0,
        // and bit_name spells it the same; "a[00]" does not clash.
        if (!decl.vector) {
            const std::size_t open = decl.name.find('[');
            if (open == std::string::npos || decl.name.back() != ']') return true;
            // Once one such scalar exists, later vectors pay for a per-bit check; otherwise they
            // skip it.
            bracket_scalars_ = true;
            const uint32_t base = find_decl(std::string_view(decl.name).substr(0, open));
            int32_t bit = 0;
            const std::string_view digits =
                std::string_view(decl.name).substr(open + 1, decl.name.size() - open - 2);
            if (base == kNone || !decls_[base].vector || !parse_int32(digits, bit) ||
                !decls_[base].holds(bit) || bit_name(decls_[base].name, bit) != decl.name)
                return true;
        } else {
            // A vector clashes if any of its bit names is already a declared scalar.
            if (!bracket_scalars_) return true;
            const int32_t step = decl.left >= decl.right ? 1 : -1;
            bool free = true;
            for (uint32_t n = 0; n < decl.width() && free; ++n)
                free = find_decl(bit_name(decl.name,
                                          decl.right + step * static_cast<int32_t>(n))) == kNone;
            if (free) return true;
        }
        return error_at(name, describe(name) + " and a bit of a vector have the same name");
    }

    // --- expressions ---------------------------------------------------------------------

    // A concatenation, a net, a select, a constant, each with an optional
    // '~', as bits most significant first.
    bool expression(std::vector<Bit>& bits) {
        // A depth counter flattens nested braces without recursion. For "{a, {b, c}}" the depth
        // goes to 1, then 2, and the two closing braces bring it back to 0.
        uint32_t depth = 0;
        for (;;) {
            while (tok_.is('{')) {
                ++depth;
                next();
            }
            if (!primary(bits)) return false;
            while (depth > 0 && tok_.is('}')) {
                --depth;
                next();
            }
            // At depth 0 the expression is done; inside braces a ',' must follow.
            if (depth == 0) return true;
            if (!expect(',')) return false;
        }
    }

    bool primary(std::vector<Bit>& bits) {
        // A '~' applies to every bit of the primary that follows it.
        const bool inverted = tok_.is('~');
        if (inverted) next();
        const std::size_t first = bits.size();
        if (tok_.kind == VL_TOKEN::NAME && (tok_.escaped || !vl_is_keyword(tok_.text))) {
            if (!reference(bits)) return false;
        } else if (tok_.kind == VL_TOKEN::BASED || tok_.kind == VL_TOKEN::NUMBER) {
            if (!constant(bits)) return false;
        } else {
            return expected("a net or a constant");
        }
        // Caps the growing bit list at 16 × 65536 bits, so deep repetition cannot exhaust memory.
        if (bits.size() > kMaxConstantBits * 16)
            return error_at(tok_, "expression of too many bits");
        for (std::size_t i = first; inverted && i < bits.size(); ++i)
            bits[i].inverted = !bits[i].inverted;
        return true;
    }

    bool constant(std::vector<Bit>& bits) {
        std::string why;
        if (tok_.kind == VL_TOKEN::NUMBER) {
            int32_t value = 0;
            if (!parse_int32(tok_.text, value))
                return error_at(tok_, "number " + describe(tok_) + " is too large");
            // An unsized decimal is 32 bits, most significant first: "5" gives 29 zeros followed
            // by 101.
            for (int n = 31; n >= 0; --n)
                bits.push_back(
                    Bit{(value >> n & 1) != 0 ? BitKind::ONE : BitKind::ZERO, false, kNone});
        } else if (!based_bits(tok_.text, bits, why)) {
            return error_at(tok_, why);
        }
        next();
        return true;
    }

    bool reference(std::vector<Bit>& bits) {
        const VL_TOK name = tok_;
        next();
        uint32_t d = find_decl(name.text);
        if (!tok_.is('[')) {
            // An undeclared name with no select becomes an implicit scalar wire.
            if (d == kNone && !declare(name, Range(), {}, d)) return false;  // an implicit wire
            if (d == kNone) return false;
            // A non-port name that is used gets marked as a wire, so a later wire declaration of
            // it counts as a second one.
            decls_[d].wire = decls_[d].wire || decls_[d].dir == 0;
            const Decl& decl = decls_[d];
            // The whole declaration is taken from the left index to the right: "[3:0] a" gives
            // a[3], a[2], a[1], a[0].
            const int32_t step = decl.left >= decl.right ? -1 : 1;
            for (uint32_t n = 0; n < decl.width(); ++n)
                bits.push_back(Bit{BitKind::NET, false,
                                   decl.net_of(decl.left + step * static_cast<int32_t>(n))});
            return true;
        }
        // A select needs a name that is already declared.
        if (d == kNone) return error_at(name, describe(name) + " is not declared");
        next();
        int32_t left = 0;
        int32_t right = 0;
        if (!index(left)) return false;
        right = left;
        if (tok_.is(':')) {
            next();
            if (!index(right)) return false;
        }
        if (!expect(']')) return false;
        const Decl& decl = decls_[d];
        if (!decl.vector || !decl.holds(left) || !decl.holds(right))
            return error_at(name, "bit select outside the range of " + describe(name));
        // A part select must run in the declaration's direction. With "[7:0] a", a[3:1] is
        // accepted and a[1:3] is refused; a single bit is always fine.
        if ((left >= right) != (decl.left >= decl.right) && left != right)
            return error_at(name, "part select of " + describe(name) + " in the reverse order");
        const int32_t step = left >= right ? -1 : 1;
        // Walks from the select's left index to its right one, both included.
        for (int64_t i = left;; i += step) {
            bits.push_back(Bit{BitKind::NET, false, decl.net_of(static_cast<int32_t>(i))});
            if (i == right) break;
        }
        return true;
    }

    // The net of a constant, driven by the module's one ZERO or ONE cell.
    uint32_t constant_net(bool one) {
        // One invented net and one ZERO or ONE driver are made per value per module, the first
        // time the value is needed; later constants reuse them.
        uint32_t& net = const_nets_[one ? 1 : 0];
        if (net != kNone) return net;
        BR_MODULE& module = current().module;
        net = static_cast<uint32_t>(module.nets.size());
        // The net is created invented and nameless; name_constant_nets names it at the end of the
        // module.
        module.nets.push_back(BR_NET{"", true, {}});
        BR_CELL cell;
        cell.prim = one ? HX_PRIM_ONE : HX_PRIM_ZERO;
        cell.conns.push_back(BR_CONN{"OUT", net, false});
        module.cells.push_back(std::move(cell));
        return net;
    }

    // A bit as the connection of an input pin: a constant becomes its net.
    BR_CONN input_conn(const Bit& bit, const char* pin) {
        // For a FLOAT bit the pin stays unconnected but keeps any '~'.
        if (bit.kind == BitKind::NET) return BR_CONN{pin, bit.net, bit.inverted};
        if (bit.kind == BitKind::FLOAT) return BR_CONN{pin, BR_NO_NET, bit.inverted};
        return BR_CONN{pin, constant_net(bit.kind == BitKind::ONE), bit.inverted};
    }

    // --- assigns -------------------------------------------------------------------------

    bool assigns() {
        next();
        // "assign (strong0, ...)" and "assign #1" are refused.
        if (tok_.is('(') || tok_.is('#'))
            return error_at(tok_, "drive strengths and delays are not read");
        for (;;) {
            std::vector<Bit> lhs;
            std::vector<std::vector<Bit>> operands(1);
            if (!expression(lhs)) return false;
            const VL_TOK at = tok_;
            if (!expect('=') || !expression(operands[0])) return false;
            char op = 0;
            // Only one operator kind per assign, so "a & b | c" is refused and no precedence is
            // needed.
            while (tok_.is('&') || tok_.is('|') || tok_.is('^')) {
                if (op != 0 && !tok_.is(op))
                    return error_at(tok_, "operators of more than one kind in an assign");
                op = tok_.text[0];
                next();
                operands.emplace_back();
                if (!expression(operands.back())) return false;
            }
            // With no operator the assign just joins nets; with one it builds gates.
            if (op == 0 && !connect(at, lhs, operands[0])) return false;
            if (op != 0 && !logic(at, lhs, op, operands)) return false;
            if (tok_.is(';')) break;
            if (!tok_.is(',')) return expected("',' or ';'");
            next();
        }
        next();
        return true;
    }

    // "a & b & ~c", bit by bit: one gate per bit of the left side.
    bool logic(const VL_TOK& at, const std::vector<Bit>& lhs, char op,
               const std::vector<std::vector<Bit>>& operands) {
        const int32_t prim = op == '&' ? HX_PRIM_AND : op == '|' ? HX_PRIM_OR : HX_PRIM_XOR;
        // The operand count becomes the gate width, which must stay below HX_NO_INDEX.
        if (operands.size() >= 0xFFFF) return error_at(at, "more than 65534 operands");
        for (const std::vector<Bit>& operand : operands) {
            // Operands are not extended: each must be exactly as wide as the left side.
            if (operand.size() != lhs.size())
                return error_at(at, "operand of " + std::to_string(operand.size()) +
                                        " bits in an assign to " + std::to_string(lhs.size()));
        }
        for (std::size_t i = 0; i < lhs.size(); ++i) {
            if (lhs[i].kind != BitKind::NET || lhs[i].inverted)
                return error_at(at, "the left side of an assign must be nets");
            // One gate per bit of the left side, with one input per operand. "assign y[1:0] =
            // a[1:0] & b[1:0];" makes two two-input ANDs.
            BR_CELL cell = gate_cell(prim, "", static_cast<uint32_t>(operands.size()));
            for (std::size_t k = 0; k < operands.size(); ++k)
                cell.conns[k] = input_conn(operands[k][i], cell.conns[k].pin.c_str());
            // The output of each gate drives the left-hand net directly rather than through a
            // join.
            cell.conns.back().net = lhs[i].net;
            current().module.cells.push_back(std::move(cell));
        }
        return true;
    }

    bool connect(const VL_TOK& at, const std::vector<Bit>& lhs, const std::vector<Bit>& rhs) {
        // Both sides must be the same width.
        if (lhs.size() != rhs.size())
            return error_at(at, "assign of " + std::to_string(rhs.size()) + " bits to " +
                                    std::to_string(lhs.size()));
        for (std::size_t i = 0; i < lhs.size(); ++i) {
            if (lhs[i].kind != BitKind::NET || lhs[i].inverted)
                return error_at(at, "the left side of an assign must be nets");
        }
        for (std::size_t i = 0; i < lhs.size(); ++i) {
            const Bit& from = rhs[i];
            // An x or z bit joins nothing, so the left-hand net is not driven by this assign.
            if (from.kind == BitKind::FLOAT) continue;
            // A plain net or a constant is joined. An inverted constant is folded first: "assign a
            // = ~1'b0" joins a with the $one net.
            if (!from.inverted || from.kind != BitKind::NET) {
                const uint32_t net =
                    from.kind == BitKind::NET
                        ? from.net
                        : constant_net((from.kind == BitKind::ONE) != from.inverted);
                current().joins.emplace_back(lhs[i].net, net);
                continue;
            }
            // A join cannot carry an inversion, so an inverted net goes through a BUF with an
            // inverted input instead.
            BR_CELL cell = gate_cell(HX_PRIM_BUF, "", 1);
            cell.conns[0] = BR_CONN{"IN", from.net, true};
            cell.conns[1].net = lhs[i].net;
            current().module.cells.push_back(std::move(cell));
        }
        return true;
    }

    // --- gates ---------------------------------------------------------------------------

    bool gates(int32_t prim, bool inverted, std::vector<BR_ATTR> attrs) {
        next();
        if (tok_.is('#')) return error_at(tok_, "gate delays are not read");
        for (;;) {
            std::string name;
            // The instance name is optional and is used for the first gate only.
            if (tok_.kind == VL_TOKEN::NAME) {
                name = std::string(tok_.text);
                next();
                if (tok_.is('[')) return error_at(tok_, "arrays of instances are not read");
            }
            const VL_TOK at = tok_;
            std::vector<std::vector<Bit>> terminals;
            // The position of the '(' is where this gate's errors are reported.
            if (!expect('(') || !terminal_list(terminals)) return false;
            if (!gate(at, prim, inverted, name, terminals, attrs)) return false;
            if (tok_.is(';')) break;
            if (!tok_.is(',')) return expected("',' or ';'");
            next();
        }
        next();
        return true;
    }

    bool terminal_list(std::vector<std::vector<Bit>>& terminals) {
        for (;;) {
            terminals.emplace_back();
            if (!expression(terminals.back())) return false;
            // Every terminal, whether output or input, must be a single bit.
            if (terminals.back().size() != 1)
                return error_at(tok_, "a gate's terminal must be one bit");
            if (tok_.is(')')) break;
            if (!expect(',')) return false;
        }
        next();
        return true;
    }

    bool gate(const VL_TOK& at, int32_t prim, bool inverted, const std::string& name,
              const std::vector<std::vector<Bit>>& terminals, const std::vector<BR_ATTR>& attrs) {
        // At least one output and one input are needed. At most 0xFFFE terminals keep the input
        // count below HX_NO_INDEX.
        if (terminals.size() < 2 || terminals.size() > 0xFFFE)
            return error_at(at, "a gate needs one output and from 1 to 65533 inputs");
        // buf and not drive every terminal but the last; the others only the first.
        const std::size_t outputs = prim == HX_PRIM_BUF ? terminals.size() - 1 : 1;
        const uint32_t inputs = static_cast<uint32_t>(terminals.size() - outputs);
        for (std::size_t o = 0; o < outputs; ++o) {
            const Bit& out = terminals[o][0];
            if (out.kind != BitKind::NET || out.inverted)
                return error_at(at, "a gate's output must be a net");
            // Only the first output's cell takes the instance name. "buf b1 (x, y, a)" makes two
            // BUFs from a: b1 driving x, and an unnamed one driving y.
            BR_CELL cell = gate_cell(prim, o == 0 ? name : std::string(), inputs);
            for (uint32_t n = 0; n < inputs; ++n)
                cell.conns[n] = input_conn(terminals[outputs + n][0], cell.conns[n].pin.c_str());
            // nand, nor, xnor and not put their negation on the output pin.
            cell.conns.back() = BR_CONN{"OUT", out.net, inverted};
            cell.attrs = attrs;
            // Attributes written with the gate can restore its pin names and its own name.
            rename_pins(cell);
            restore_name(cell);
            current().module.cells.push_back(std::move(cell));
        }
        return true;
    }

    // --- instances -----------------------------------------------------------------------

    bool instances(std::vector<BR_ATTR> attrs) {
        const VL_TOK type = tok_;
        next();
        int32_t prim = -1;
        uint16_t width = HX_NO_INDEX;
        // A library cell is built at once; an instance of a design module is finished only after
        // the file is read.
        const bool library = vl_parse_cell_name(type.text, prim, width);
        bool out_inverted = false;
        // '#' is read only for library cells, where it can set OUT_INV. cell_parameters reports
        // its own errors.
        if (tok_.is('#') && (!library || !cell_parameters(type, prim, out_inverted)))
            return library ? false : error_at(tok_, "parameters of module instances are not read");
        for (;;) {
            if (tok_.kind != VL_TOKEN::NAME || (!tok_.escaped && vl_is_keyword(tok_.text)))
                return expected("an instance name");
            const VL_TOK name = tok_;
            next();
            if (tok_.is('[')) return error_at(tok_, "arrays of instances are not read");
            if (!expect('(')) return false;
            Pending pending;
            pending.line = name.line;
            pending.column = name.column;
            // Connections are parsed the same way for library cells and module instances.
            if (!connections(pending)) return false;
            BR_CELL cell;
            cell.name = std::string(name.text);
            cell.attrs = attrs;
            // Library pins are matched by their role names before rename_pins may change those
            // names.
            if (library && !library_cell(cell, prim, width, out_inverted, pending, name))
                return false;
            if (library) rename_pins(cell);
            // For a module instance, the cell is pushed now with no connections and gets them in
            // resolve_instances.
            if (!library && !module_cell(cell, type, std::move(pending))) return false;
            // Done after the pin handling and before the push, so the stored cell carries its own
            // name.
            restore_name(cell);
            current().module.cells.push_back(std::move(cell));
            if (tok_.is(';')) break;
            if (!tok_.is(',')) return expected("',' or ';'");
            next();
        }
        next();
        return true;
    }

    // An instance's own name, where it had to be written under another.
    static void restore_name(BR_CELL& cell) {
        // The first string attribute with this name replaces the cell name and is removed from the
        // list.
        for (auto attr = cell.attrs.begin(); attr != cell.attrs.end(); ++attr) {
            if (attr->name != kVlNameAttr || attr->kind != HX_PROP_STRING) continue;
            cell.name = std::move(attr->value);
            cell.attrs.edit().erase(attr);
            return;
        }
    }

    // Pin names other than the roles' come back from their attribute.
    static void rename_pins(BR_CELL& cell) {
        // Splits the text at each single blank, so "a b c" gives three names. If the count differs
        // from the cell's pins, the pins and the attribute are left as they are.
        for (auto attr = cell.attrs.begin(); attr != cell.attrs.end(); ++attr) {
            if (attr->name != kVlPinNamesAttr || attr->kind != HX_PROP_STRING) continue;
            std::vector<std::string> names;
            // Using "<=" means text ending in a blank gives a final empty name, which is still
            // counted.
            for (std::size_t at = 0; at <= attr->value.size();) {
                const std::size_t end = std::min(attr->value.find(' ', at), attr->value.size());
                names.emplace_back(attr->value.substr(at, end - at));
                at = end + 1;
            }
            if (names.size() != cell.conns.size()) return;
            for (std::size_t i = 0; i < names.size(); ++i)
                cell.conns[i].pin = std::move(names[i]);
            cell.attrs.edit().erase(attr);
            return;
        }
    }

    // Reads "#(.OUT_INV(v))" or "#(v)". Only OUT_INV exists, and a later value overrides an
    // earlier one.
    bool cell_parameters(const VL_TOK& type, int32_t prim, bool& out_inverted) {
        next();
        if (!expect('(')) return false;
        for (;;) {
            const VL_TOK at = tok_;
            const bool named = tok_.is('.');
            if (named) {
                next();
                if (!tok_.is_word("OUT_INV"))
                    return error_at(
                        tok_, "cell " + describe(type) + " has no parameter " + describe(tok_));
                next();
                if (!expect('(')) return false;
            }
            std::vector<Bit> bits;
            if (!expression(bits)) return false;
            // The value must be 0 or 1 with every higher bit zero: 1'b1, 1 and 32'd1 pass, while
            // 2'b10 and 1'bx do not.
            const bool ok = !bits.empty() && bits.back().kind != BitKind::FLOAT &&
                            !bits.back().inverted &&
                            std::all_of(bits.begin(), bits.end() - 1,
                                        [](const Bit& b) { return b.kind == BitKind::ZERO; });
            // PAD has no output to invert.
            if (!ok || prim == HX_PRIM_PAD)
                return error_at(at, "OUT_INV of " + describe(type) + " must be 0 or 1");
            out_inverted = bits.back().kind == BitKind::ONE;
            if (named && !expect(')')) return false;
            if (tok_.is(')')) break;
            if (!expect(',')) return false;
        }
        next();
        return true;
    }

    // "( .a(x), .b() )" or "( x, , y )": the expressions by name or place.
    bool connections(Pending& pending) {
        if (tok_.is(')')) {
            next();
            return true;
        }
        // The first connection decides whether they are named or positional; mixing the two then
        // fails at expect('.').
        pending.positional = !tok_.is('.');
        for (;;) {
            std::string pin;
            std::vector<Bit> bits;
            if (!pending.positional) {
                if (!expect('.')) return false;
                if (tok_.kind != VL_TOKEN::NAME) return expected("a port name");
                pin = std::string(tok_.text);
                next();
                if (!expect('(')) return false;
                if (!tok_.is(')') && !expression(bits)) return false;
                if (!expect(')')) return false;
            } else if (!tok_.is(',') && !tok_.is(')') && !expression(bits)) {
                return false;
            }
            pending.conns.emplace_back(std::move(pin), std::move(bits));
            if (tok_.is(')')) break;
            if (!expect(',')) return false;
        }
        next();
        return true;
    }

    bool library_cell(BR_CELL& cell, int32_t prim, uint16_t width, bool out_inverted,
                      const Pending& pending, const VL_TOK& at) {
        // The cell's connections start in pin order, all unconnected, with OUT inverted when
        // OUT_INV is 1.
        const std::vector<VL_CELL_PIN> pins = vl_cell_pins(prim, width);
        cell.prim = prim;
        cell.width = width;
        for (const VL_CELL_PIN& pin : pins)
            cell.conns.push_back(
                BR_CONN{pin.name, BR_NO_NET, pin.role == HX_PPIN_OUT && out_inverted});
        // Checked first, so a positional index always names a pin.
        if (pending.conns.size() > pins.size())
            return error_at(at, "more connections than the cell has pins");
        for (std::size_t i = 0; i < pending.conns.size(); ++i) {
            const auto& [pin_name, bits] = pending.conns[i];
            // A named connection in pin order is found at its own index; only otherwise is the
            // whole list searched.
            std::size_t p = i;
            if (!pending.positional && (p >= pins.size() || pins[p].name != pin_name)) {
                p = 0;
                while (p < pins.size() && pins[p].name != pin_name)
                    ++p;
            }
            if (p == pins.size())
                return error_at(
                    at, "cell '" + vl_cell_name(prim, width) + "' has no pin '" + pin_name + "'");
            if (!cell_pin(cell.conns[p], pins[p].role, bits, at)) return false;
        }
        return true;
    }

    bool cell_pin(BR_CONN& conn, int32_t role, const std::vector<Bit>& bits, const VL_TOK& at) {
        // An empty connection leaves the pin unconnected.
        if (bits.empty()) return true;
        if (bits.size() != 1)
            return error_at(
                at, "pin '" + conn.pin + "' takes one bit, not " + std::to_string(bits.size()));
        const Bit& bit = bits[0];
        // An output may be left unconnected (x or z) but cannot be a constant or inverted.
        if (vl_is_cell_output(role)) {
            if (bit.inverted || bit.kind == BitKind::ZERO || bit.kind == BitKind::ONE)
                return error_at(
                    at, "pin '" + conn.pin + "' drives a net; it cannot be a constant or inverted");
            if (bit.kind == BitKind::NET) conn.net = bit.net;
            return true;
        }
        // An input tied to its inactive value reads back as unconnected, undoing what the writer
        // does. CE tied to 1'b1 is unconnected, while CE tied to 1'b0 is driven by the $zero net.
        const bool inactive =
            bit.kind == (vl_unconnected_value(role) ? BitKind::ONE : BitKind::ZERO);
        conn = inactive ? BR_CONN{conn.pin, BR_NO_NET, bit.inverted}
                        : input_conn(bit, conn.pin.c_str());
        return true;
    }

    bool module_cell(BR_CELL& cell, const VL_TOK& type, Pending pending) {
        // The cell refers to its module by name until resolve_instances finds it.
        cell.module = std::string(type.text);
        for (auto& [pin, bits] : pending.conns) {
            for (Bit& bit : bits) {
                // Module ports have no inversion, so '~' on any bit is refused.
                if (bit.inverted)
                    return error_at(type,
                                    "'~' is read on the pins of gates and cells only, not on those "
                                    "of module '" +
                                        cell.module + "'");
                // Constants become the module's constant nets; FLOAT bits stay FLOAT and become
                // unconnected later.
                if (bit.kind == BitKind::ZERO || bit.kind == BitKind::ONE)
                    bit = Bit{BitKind::NET, false, constant_net(bit.kind == BitKind::ONE)};
            }
        }
        // The owner is the module being read, which is always the last in modules_.
        pending.owner = static_cast<uint32_t>(modules_.size() - 1);
        pending.cell = static_cast<uint32_t>(current().module.cells.size());
        pending_.push_back(std::move(pending));
        return true;
    }

    // --- after the file: instances, joined nets, module order ----------------------------

    void resolve_instances() {
        // Runs once the whole file is read, so every defined module can be found by name.
        for (const Pending& pending : pending_) {
            BR_CELL& cell = modules_[pending.owner].module.cells[pending.cell];
            const uint32_t m = find_module(cell.module);
            if (m == kNone) {
                diag_.error(pending.line, pending.column, "unknown module '" + cell.module + "'");
            } else {
                connect_instance(pending, cell, modules_[m]);
            }
            // Stops once diag_ reports that the run has ended.
            if (diag_.run_ended()) return;
        }
    }

    void connect_instance(const Pending& pending, BR_CELL& cell, const ModuleInfo& child) {
        // seen marks port groups already connected, so connecting one twice is caught.
        std::vector<bool> seen(child.groups.size(), false);
        // Only positional lists are checked against the count here; named ones are checked name by
        // name below.
        if (pending.positional && pending.conns.size() > child.groups.size()) {
            diag_.error(pending.line, pending.column,
                        "more connections than module '" + cell.module + "' has ports");
            return;
        }
        for (std::size_t i = 0; i < pending.conns.size(); ++i) {
            const auto& [pin, bits] = pending.conns[i];
            // As for library cells: the same index first, and a search by name only when that
            // misses.
            std::size_t g = i;
            if (!pending.positional && (g >= child.groups.size() || child.groups[g].name != pin)) {
                g = 0;
                while (g < child.groups.size() && child.groups[g].name != pin)
                    ++g;
            }
            std::string problem;
            // The first problem found is reported and ends this instance's connections.
            if (g == child.groups.size())
                problem = "module '" + cell.module + "' has no port '" + pin + "'";
            else if (seen[g])
                problem = "port '" + pin + "' is connected twice";
            else if (!bits.empty() && bits.size() != child.groups[g].ports.size())
                problem = std::to_string(bits.size()) + " bits connected to port '" +
                          child.groups[g].name + "' of " +
                          std::to_string(child.groups[g].ports.size());
            if (!problem.empty()) {
                diag_.error(pending.line, pending.column, problem);
                return;
            }
            // An empty connection marks the port as used but adds no connections, leaving the port
            // open.
            seen[g] = true;
            // Bits and group ports are both most significant first. Connecting {a, b, c, d} to
            // "output [3:0] y" ties a to y[3] and d to y[0].
            for (std::size_t b = 0; b < bits.size(); ++b) {
                const BR_PORT& port = child.module.ports[child.groups[g].ports[b]];
                // FLOAT bits connect the port bit to no net.
                const uint32_t net = bits[b].kind == BitKind::NET ? bits[b].net : BR_NO_NET;
                cell.conns.push_back(BR_CONN{port.name, net, false});
            }
        }
    }

    // Nets joined by assigns become one, named after a declared wire rather
    // than a port, and after either rather than an invented net.
    void join_nets() {
        // Modules without joins keep their nets exactly as they are.
        for (ModuleInfo& info : modules_) {
            if (!info.joins.empty()) join_module_nets(info);
        }
    }

    // Finds the representative of a set. Each step points a node to its grandparent, which keeps
    // the chains short.
    static uint32_t root(std::vector<uint32_t>& parent, uint32_t n) {
        while (parent[n] != n) {
            parent[n] = parent[parent[n]];
            n = parent[n];
        }
        return n;
    }

    // Merges joined nets with a union-find, rebuilds the net list with one net per set, and remaps
    // every port and connection to it.
    static void join_module_nets(ModuleInfo& info) {
        BR_MODULE& module = info.module;
        const auto count = static_cast<uint32_t>(module.nets.size());
        std::vector<uint32_t> parent(count);
        for (uint32_t n = 0; n < count; ++n)
            parent[n] = n;
        // Every join links the roots of its two nets.
        for (const auto& [a, b] : info.joins)
            parent[root(parent, a)] = root(parent, b);
        // Lower rank wins the name: a declared wire (0) beats a port (1), which beats an invented
        // net (2).
        std::vector<uint8_t> rank(count, 0);  // 0 wire, 1 port, 2 invented
        for (const BR_PORT& port : module.ports)
            rank[port.net] = 1;
        for (uint32_t n = 0; n < count; ++n) {
            if (module.nets[n].invented) rank[n] = 2;
        }
        std::vector<uint32_t> best(count, kNone);
        for (uint32_t n = 0; n < count; ++n) {
            uint32_t& b = best[root(parent, n)];
            // Ties go to the lowest net index, since only a strictly lower rank replaces the
            // current choice.
            if (b == kNone || rank[n] < rank[b]) b = n;
        }
        std::vector<uint32_t> renumber(count, kNone);
        BR_NETS nets;
        // New nets come in order of each set's first member, so the original order mostly
        // survives. Each one is the best member's net, with its name and attributes.
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t r = root(parent, n);
            if (renumber[r] == kNone) {
                renumber[r] = static_cast<uint32_t>(nets.size());
                nets.push_back(std::move(module.nets[best[r]]));
            }
        }
        // The attributes of the other members are appended to the surviving net.
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t r = root(parent, n);
            if (n == best[r] || module.nets[n].attrs.empty()) continue;
            std::vector<BR_ATTR>& to = nets[renumber[r]].attrs.edit();
            to.insert(to.end(), module.nets[n].attrs.begin(), module.nets[n].attrs.end());
        }
        // BR_NO_NET passes through unchanged; every other net goes to its set's new index.
        const auto moved = [&](uint32_t net) {
            return net == BR_NO_NET ? net : renumber[root(parent, net)];
        };
        for (BR_PORT& port : module.ports)
            port.net = moved(port.net);
        for (BR_CELL& cell : module.cells) {
            for (BR_CONN& conn : cell.conns)
                conn.net = moved(conn.net);
        }
        module.nets = std::move(nets);
    }

    // Children before parents, in file order where free; the top last.
    void order_modules(BR_NETLIST& netlist) {
        // Orders modules so each comes after every module it instantiates.
        const auto count = static_cast<uint32_t>(modules_.size());
        std::vector<uint32_t> waiting(count, 0);
        std::vector<std::vector<uint32_t>> parents(count);
        for (uint32_t m = 0; m < count; ++m) {
            for (const BR_CELL& cell : modules_[m].module.cells) {
                // Cells with a prim of 0 or above are gates or library cells; the rest are module
                // instances.
                if (cell.prim >= 0) continue;
                // The lookup succeeds, because read() stops if resolve_instances reported an
                // unknown module. waiting counts a parent's instances, once per instance.
                parents[find_module(cell.module)].push_back(m);
                ++waiting[m];
            }
        }
        uint32_t top = kNone;
        for (uint32_t m = 0; m < count; ++m) {
            // The top is the last module, in file order, that no module instantiates.
            if (parents[m].empty()) top = m;
        }
        // A min-heap picks the lowest ready index, so independent modules keep their file order.
        std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> ready;
        for (uint32_t m = 0; m < count; ++m) {
            if (waiting[m] == 0) ready.push(m);
        }
        std::vector<uint32_t> order;
        while (!ready.empty()) {
            const uint32_t m = ready.top();
            ready.pop();
            // The top is held back so it can be appended last.
            if (m != top) order.push_back(m);
            for (uint32_t p : parents[m]) {
                if (--waiting[p] == 0) ready.push(p);
            }
        }
        if (top != kNone) order.push_back(top);
        // Modules left waiting form a cycle of instances; they are reported and nothing is added
        // to the netlist.
        if (order.size() != count) {
            for (uint32_t m = 0; m < count; ++m) {
                if (waiting[m] != 0 && m != top)
                    diag_.error(modules_[m].line, modules_[m].column,
                                "module '" + modules_[m].module.name +
                                    "' contains itself through its instances");
                if (diag_.run_ended()) break;
            }
            return;
        }
        // Modules are moved into the netlist only after all checks have passed.
        for (uint32_t m : order)
            netlist.modules.push_back(std::move(modules_[m].module));
    }

    VL_SCANNER scan_;
    BR_DIAGNOSTICS& diag_;
    VL_TOK tok_;
    // Remaining budget of net bits for the whole file, shared by all modules.
    uint64_t bits_left_;
    std::vector<ModuleInfo> modules_;
    NameIndex module_index_;
    // Module instances waiting to be connected, in the order they were read.
    std::vector<Pending> pending_;
    // The module being read.
    std::vector<Decl> decls_;
    NameIndex decl_index_;
    // Port names from the current module's header, in order.
    std::vector<VL_TOK> header_;
    // The current module's invented constant nets, indexed by value (0 or 1); kNone until first
    // needed.
    uint32_t const_nets_[2] = {kNone, kNone};
    // Set once the current module declares a scalar named like a bit; from then on vectors are
    // checked for clashes.
    bool bracket_scalars_ = false;
};

}  // namespace

// Each call uses a new reader. Modules are appended to the netlist only when the whole read
// succeeds, so on failure the netlist is left as it was.
bool br_read_verilog(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag) {
    VerilogReader reader(text, diag);
    return reader.read(netlist);
}
