// Identifiers and the cell library of the structural Verilog bridge.
#include "verilog_cells.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "hx_prim_layout.h"
#include "hx_types.h"
#include "vx_typenames.h"

namespace {

// Reserved words that vl_is_keyword finds by binary search. They must stay in byte order, so a new
// word has to be inserted at its sorted place rather than appended.
constexpr std::string_view kKeywords[] = {
    "always",
    "and",
    "assign",
    "automatic",
    "begin",
    "buf",
    "bufif0",
    "bufif1",
    "case",
    "casex",
    "casez",
    "cell",
    "cmos",
    "config",
    "deassign",
    "default",
    "defparam",
    "design",
    "disable",
    "edge",
    "else",
    "end",
    "endcase",
    "endconfig",
    "endfunction",
    "endgenerate",
    "endmodule",
    "endprimitive",
    "endspecify",
    "endtable",
    "endtask",
    "event",
    "for",
    "force",
    "forever",
    "fork",
    "function",
    "generate",
    "genvar",
    "highz0",
    "highz1",
    "if",
    "ifnone",
    "incdir",
    "include",
    "initial",
    "inout",
    "input",
    "instance",
    "integer",
    "join",
    "large",
    "liblist",
    "library",
    "localparam",
    "macromodule",
    "medium",
    "module",
    "nand",
    "negedge",
    "nmos",
    "nor",
    "noshowcancelled",
    "not",
    "notif0",
    "notif1",
    "or",
    "output",
    "parameter",
    "pmos",
    "posedge",
    "primitive",
    "pull0",
    "pull1",
    "pulldown",
    "pullup",
    "pulsestyle_ondetect",
    "pulsestyle_onevent",
    "rcmos",
    "real",
    "realtime",
    "reg",
    "release",
    "repeat",
    "rnmos",
    "rpmos",
    "rtran",
    "rtranif0",
    "rtranif1",
    "scalared",
    "showcancelled",
    "signed",
    "small",
    "specify",
    "specparam",
    "strong0",
    "strong1",
    "supply0",
    "supply1",
    "table",
    "task",
    "time",
    "tran",
    "tranif0",
    "tranif1",
    "tri",
    "tri0",
    "tri1",
    "triand",
    "trior",
    "trireg",
    "unsigned",
    "use",
    "uwire",
    "vectored",
    "wait",
    "wand",
    "weak0",
    "weak1",
    "while",
    "wire",
    "wor",
    "xnor",
    "xor",
};

// Fails the build if the list falls out of order, since binary_search would otherwise just miss
// words in the wrong place.
static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords)));

// Letters and underscore, the characters a simple identifier may begin with. Only ASCII letters
// count, so any byte of 128 or above makes the name need escaping.
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Joins the pin names with ", " and no separator before the first, in the order given. For pins
// IN, CLK, OUT this gives "IN, CLK, OUT".
void append_port_list(std::string& out, const std::vector<VL_CELL_PIN>& pins) {
    for (std::size_t i = 0; i < pins.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += pins[i].name;
    }
}

// "{IN3, IN2, IN1, IN0}": the pins of one repeated role, highest first.
std::string bus_of(const std::vector<VL_CELL_PIN>& pins, int32_t role) {
    std::string bus;
    for (const VL_CELL_PIN& pin : pins) {
        if (pin.role != role) continue;
        // Each match is put in front of the ones before it, so the last matching pin ends up
        // leftmost. Pins IN0..IN3 in pin order give "IN3, IN2, IN1, IN0", which puts IN0 in bit 0
        // of the concatenation.
        bus = bus.empty() ? pin.name : pin.name + ", " + bus;
    }
    // With no pin of the role the result is "{}".
    return "{" + bus + "}";
}

// The number of pins with the role. The memory and ROM bodies use it as the address width.
uint32_t count_role(const std::vector<VL_CELL_PIN>& pins, int32_t role) {
    return static_cast<uint32_t>(std::count_if(
        pins.begin(), pins.end(), [&](const VL_CELL_PIN& p) { return p.role == role; }));
}

// Declares each pin's direction by role: PAD is inout, OUT is output, and every other role is
// input.
void append_declarations(std::string& out, const std::vector<VL_CELL_PIN>& pins) {
    for (const VL_CELL_PIN& pin : pins) {
        const char* dir = pin.role == HX_PPIN_PAD   ? "inout"
                          : pin.role == HX_PPIN_OUT ? "output"
                                                    : "input";
        out += std::string("  ") + dir + " " + pin.name + ";\n";
    }
    // Only cells with an OUT-role pin get the OUT_INV parameter. It defaults to 0, so an instance
    // that sets no parameter has a plain output.
    if (count_role(pins, HX_PPIN_OUT) > 0) out += "  parameter OUT_INV = 1'b0;\n";
}

// Storage elements: asynchronous RST before SET, then (SFF) the synchronous
// pair, then the enabled load.
std::string flop_body(bool synchronous_pins) {
    // SET and RST are in the sensitivity list beside CLK, so they act at once. RST is tested first
    // and wins when both are 1.
    std::string body =
        "  reg Q;\n"
        "  always @(posedge CLK or posedge SET or posedge RST)\n"
        "    if (RST) Q <= 1'b0;\n"
        "    else if (SET) Q <= 1'b1;\n";
    // SRST and SSET come after the asynchronous pair but before CE. They therefore act at the
    // clock edge whether or not CE is 1.
    if (synchronous_pins) {
        body +=
            "    else if (SRST) Q <= 1'b0;\n"
            "    else if (SSET) Q <= 1'b1;\n";
    }
    // Q loads IN only while CE is 1, otherwise it holds. OUT_INV flips the output, not the stored
    // value.
    return body + "    else if (CE) Q <= IN;\n  assign OUT = Q ^ OUT_INV;\n";
}

// A memory one bit wide with 2**bits words, where bits is the number of read-address pins. With
// ADR0..ADR3 this gives "reg MEM [0:(2**4)-1]" and "RA = {ADR3, ADR2, ADR1, ADR0}".
std::string memory_body(int32_t prim, const std::vector<VL_CELL_PIN>& pins) {
    // RAMD has separate WADR and RADR buses; the other memories use ADR for both reading and
    // writing.
    const bool dual = prim == HX_PRIM_RAMD;
    const int32_t write_role = dual ? HX_PPIN_WADR : HX_PPIN_ADR;
    const int32_t read_role = dual ? HX_PPIN_RADR : HX_PPIN_ADR;
    // The width comes from the read role alone, and WA is declared with that same width.
    const std::string bits = std::to_string(count_role(pins, read_role));
    std::string body = "  reg MEM [0:(2**" + bits + ")-1];\n";
    body += "  wire [" + bits + "-1:0] RA = " + bus_of(pins, read_role) + ";\n";
    body += "  wire [" + bits + "-1:0] WA = " + bus_of(pins, write_role) + ";\n";
    // The plain RAM writes whenever CE is 1, level-sensitive and without a clock. RAMS and RAMD
    // write only at the rising edge of CLK.
    if (prim == HX_PRIM_RAM)
        body += "  always @* if (CE) MEM[WA] = IN;\n";
    else
        body += "  always @(posedge CLK) if (CE) MEM[WA] <= IN;\n";
    // Reading is combinational for every memory kind: OUT follows RA at once.
    return body + "  assign OUT = MEM[RA] ^ OUT_INV;\n";
}

std::string gate_body(int32_t prim, const std::vector<VL_CELL_PIN>& pins) {
    // Every kind other than AND and OR gets '^'; cell_body only passes AND, OR and XOR here.
    const char* op = prim == HX_PRIM_AND ? "&" : prim == HX_PRIM_OR ? "|" : "^";
    // A reduction operator over the IN bus. An AND of width 3 becomes "assign OUT = (&{IN2, IN1,
    // IN0}) ^ OUT_INV;".
    return std::string("  assign OUT = (") + op + bus_of(pins, HX_PPIN_IN) + ") ^ OUT_INV;\n";
}

// The pull0/pull1 strength lets any stronger driver on the net override this constant.
std::string pull_body(bool up) {
    // Synthesis tools read no drive strengths; for them the cell is empty.
    return std::string("`ifndef SYNTHESIS\n  assign (pull0, pull1) OUT = 1'b") + (up ? "1" : "0") +
           " ^ OUT_INV;\n`endif\n";
}

// One behavioural body per primitive kind. Each one ends in OUT XOR OUT_INV, so inverting the
// output works the same way for every cell.
std::string cell_body(int32_t prim, const std::vector<VL_CELL_PIN>& pins) {
    switch (prim) {
        case HX_PRIM_BUF:
        case HX_PRIM_CKBUF:
            return "  assign OUT = IN ^ OUT_INV;\n";
        case HX_PRIM_AND:
        case HX_PRIM_OR:
        case HX_PRIM_XOR:
            return gate_body(prim, pins);
        case HX_PRIM_MUX:
            return "  assign OUT = (SEL ? INB : INA) ^ OUT_INV;\n";
        case HX_PRIM_TRI:
            // '?:' binds more loosely than '^', so OUT_INV inverts only the driven value. While
            // CTL is 0 the output is 1'bz, never inverted.
            return "  assign OUT = CTL ? IN ^ OUT_INV : 1'bz;\n";
        case HX_PRIM_FF:
        case HX_PRIM_SFF:
            return flop_body(prim == HX_PRIM_SFF);
        case HX_PRIM_LATCH:
            // Combinational always block with priority RST, then SET, then CTL. When none of them
            // holds, Q keeps its value, which is what makes it a latch.
            return "  reg Q;\n  always @*\n    if (RST) Q = 1'b0;\n    else if (SET) Q = 1'b1;\n"
                   "    else if (CTL) Q = IN;\n  assign OUT = Q ^ OUT_INV;\n";
        case HX_PRIM_ONE:
        case HX_PRIM_ZERO:
            return std::string("  assign OUT = 1'b") + (prim == HX_PRIM_ONE ? "1" : "0") +
                   " ^ OUT_INV;\n";
        case HX_PRIM_PULLUP:
        case HX_PRIM_PULLDOWN:
            return pull_body(prim == HX_PRIM_PULLUP);
        case HX_PRIM_RAM:
        case HX_PRIM_RAMS:
        case HX_PRIM_RAMD:
            return memory_body(prim, pins);
        // A ROM holds one INIT bit per word, indexed by the address bus. With 2 ADR pins, INIT is
        // 4 bits wide and OUT = INIT[{ADR1, ADR0}]. The default of 0 makes every word 0.
        case HX_PRIM_ROM: {
            const std::string bits = std::to_string(count_role(pins, HX_PPIN_ADR));
            return "  parameter [(2**" + bits + ")-1:0] INIT = 0;\n  wire [" + bits +
                   "-1:0] RA = " + bus_of(pins, HX_PPIN_ADR) +
                   ";\n  assign OUT = INIT[RA] ^ OUT_INV;\n";
        }
        // PAD and any other kind get an empty body, leaving a module of ports and declarations
        // only.
        default:  // PAD: the pad alone
            return "";
    }
}

}  // namespace

// An exact, case-sensitive match, so "Module" is not a keyword but "module" is.
bool vl_is_keyword(std::string_view word) {
    return std::binary_search(std::begin(kKeywords), std::end(kKeywords), word);
}

bool vl_is_simple_identifier(std::string_view name) {
    // Accepts 1 to 1024 characters beginning with a letter or underscore; "1a" and "" fail here.
    if (name.empty() || name.size() > 1024 || !is_letter(name[0])) return false;
    for (char c : name) {
        // After the first character, digits and '$' are also allowed, so "a$1" passes and "a.b"
        // does not.
        if (!is_letter(c) && !is_digit(c) && c != '$') return false;
    }
    // A well-formed word that is reserved, such as "wire", still has to be escaped.
    return !vl_is_keyword(name);
}

bool vl_is_writable_name(std::string_view name) {
    if (name.empty() || name.size() > 1024) return false;
    // Only bytes from 0x21 to 0x7E pass. This excludes blanks, control characters, DEL and every
    // byte above 127, whether char is signed or not.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
}

void vl_append_identifier(std::string& out, std::string_view name) {
    if (vl_is_simple_identifier(name)) {
        out += name;
        return;
    }
    // The escaped form: a backslash, the name as it is, then the blank that ends it. "a[0]" is
    // written as "\a[0] " and "wire" as "\wire ".
    out += '\\';
    out += name;
    out += ' ';
}

// Builds the library module name: the prefix, the kind's type name, and "_<width>" only for kinds
// that take a width, as in VRX_<kind>_4.
std::string vl_cell_name(int32_t prim, uint16_t width) {
    std::string name(kVlCellPrefix);
    name += vx_prim_type_name(prim);
    // For kinds without a width, the width argument is ignored.
    if (hx_prim_takes_width(prim)) name += "_" + std::to_string(width);
    return name;
}

bool vl_parse_cell_name(std::string_view name, int32_t& prim, uint16_t& width) {
    // The prefix must match exactly, case included; any other name is a design module.
    if (name.substr(0, kVlCellPrefix.size()) != kVlCellPrefix) return false;
    name.remove_prefix(kVlCellPrefix.size());
    // The kind is the text before the first '_', or the whole rest of the name when there is none.
    const std::size_t cut = name.find('_');
    const std::string kind(name.substr(0, cut));
    const VX_PRIM_TYPE_ROW* row = vx_find_prim_type(kind.c_str());
    if (row == nullptr) return false;
    prim = row->value;
    // The width is set to "none" first, so kinds without a width report it that way.
    width = HX_NO_INDEX;
    // A kind without a width must have no suffix, so "VRX_<kind>_3" is refused for it.
    if (!hx_prim_takes_width(prim)) return cut == std::string_view::npos;
    // A kind that takes a width must have the "_<digits>" suffix.
    if (cut == std::string_view::npos) return false;
    const std::string_view digits = name.substr(cut + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must form the whole suffix, and a leading zero is refused so each width has
    // exactly one spelling. digits[0] is only read after from_chars has succeeded, which cannot
    // happen on an empty string.
    if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '0')
        return false;
    // Widths 1 to 0xFFFE are allowed; HX_NO_INDEX itself means "no width".
    if (value == 0 || value >= HX_NO_INDEX) return false;
    width = static_cast<uint16_t>(value);
    // The last check asks the layout whether the kind has pins at this width, so unsupported
    // widths are refused.
    return hx_prim_pin_count(prim, width) != 0;
}

std::vector<VL_CELL_PIN> vl_cell_pins(int32_t prim, uint16_t width) {
    std::vector<VL_CELL_PIN> pins;
    hx_prim_for_each_pin(prim, width, [&](int32_t role, uint16_t ordinal, bool repeated) {
        // A repeated pin keeps its ordinal, which becomes part of its name; a single pin gets
        // HX_NO_INDEX.
        const uint16_t n = repeated ? ordinal : HX_NO_INDEX;
        pins.push_back(VL_CELL_PIN{role, n, hx_prim_pin_name(role, n)});
    });
    return pins;
}

// PAD is counted as driven, so the reader refuses constants and '~' on it just as on OUT.
bool vl_is_cell_output(int32_t role) {
    return role == HX_PPIN_OUT || role == HX_PPIN_PAD;
}

// True (1) only for CE; every other input is inactive at 0. The reader compares a tied constant
// against this value to recover an unconnected pin.
bool vl_unconnected_value(int32_t role) {
    return role == HX_PPIN_CE;
}

// Writes the header from the ports in pin order, then the declarations, the body, "endmodule" and
// a blank line.
void vl_append_cell_definition(std::string& out, int32_t prim, uint16_t width) {
    const std::vector<VL_CELL_PIN> pins = vl_cell_pins(prim, width);
    out += "module " + vl_cell_name(prim, width) + " (";
    append_port_list(out, pins);
    out += ");\n";
    append_declarations(out, pins);
    out += cell_body(prim, pins);
    out += "endmodule\n\n";
}
