// What the structural Verilog reader and writer share: identifiers and the
// cell library that carries the primitives Verilog has no gate for.
//
// The cell library. Each primitive kind (and width, for kinds that take one)
// is a module named VRX_<KIND> or VRX_<KIND>_<width> whose ports are the
// database's pin names in the primitive's pin order (IN, CLK, CE, ..., ADR0,
// ADR1, ...). A file holds the definition of each cell it uses, once, ahead
// of the design's modules; the reader knows the cells by name and does not
// read their bodies. Meaning of the pins, as the cells model them:
//  - FF: OUT takes IN at the rising edge of CLK while CE is 1; RST (first)
//    and SET act at once. SFF adds SRST and SSET, which act at the clock
//    edge before CE is looked at. LATCH is transparent while CTL is 1, with
//    RST and SET acting at once.
//  - MUX: OUT = SEL ? INB : INA. TRI drives IN while CTL is 1, else floats.
//  - RAM: one bit per word at address ADR0 (lowest bit) upward, written from
//    IN while CE is 1; RAMS writes at the rising edge of CLK while CE is 1;
//    RAMD writes at WADR on the clock edge and reads at RADR. ROM reads the
//    INIT parameter, the word at address 0 in its lowest bit.
//  - ONE, ZERO drive constants; PULLUP, PULLDOWN pull their net weakly (left
//    out for synthesis tools, which do not model pulls); PAD is the pad
//    itself, with no logic.
// Inverted pins: an inverted input is the connection's complement (`~net`),
// an inverted output the parameter OUT_INV. An unconnected input is written
// as its inactive value (1'b1 for CE, 1'b0 for the others) so that tools see
// the cell work as the database means it; the reader turns that value back
// into an unconnected pin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Attribute of a primitive whose pins are named otherwise than their roles:
/// the pin names in pin order, separated by blanks.
inline constexpr std::string_view kVlPinNamesAttr = "vrx_pin_names";

/// Attribute of an instance written under another name because its own is
/// a net's or a port's (one name space in Verilog): its own name.
inline constexpr std::string_view kVlNameAttr = "vrx_name";

/// Prefix of the cell library's module names.
inline constexpr std::string_view kVlCellPrefix = "VRX_";

/// True for the reserved words of Verilog (2005).
bool vl_is_keyword(std::string_view word);
/// True when `name` can stand in Verilog as it is: a simple identifier that
/// is no reserved word.
bool vl_is_simple_identifier(std::string_view name);
/// True when `name` can be written at all: 1 to 1024 printable bytes, no
/// blank among them (an escaped identifier ends at the first blank).
bool vl_is_writable_name(std::string_view name);
/// `name` as a Verilog identifier: itself, or escaped ("\name ") when it is
/// not a simple identifier. The name must be writable.
void vl_append_identifier(std::string& out, std::string_view name);

/// One port of a cell: the primitive pin's role, ordinal (0xFFFF: none) and
/// database name.
struct VL_CELL_PIN {
    int32_t role;
    uint16_t ordinal;
    std::string name;
};

/// The cell library module of a primitive (width 0xFFFF for kinds without).
std::string vl_cell_name(int32_t prim, uint16_t width);
/// The primitive kind and width a cell library name stands for; false when
/// the name is none of the library's.
bool vl_parse_cell_name(std::string_view name, int32_t& prim, uint16_t& width);
/// The ports of a cell, in the primitive's pin order.
std::vector<VL_CELL_PIN> vl_cell_pins(int32_t prim, uint16_t width);
/// True for the roles driven by the cell (OUT) or both ways (PAD).
bool vl_is_cell_output(int32_t role);
/// The inactive value written for an unconnected input of `role`.
bool vl_unconnected_value(int32_t role);
/// Appends the definition of a cell library module.
void vl_append_cell_definition(std::string& out, int32_t prim, uint16_t width);
