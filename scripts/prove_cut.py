#!/usr/bin/env python3
"""Cuts two flattened netlists at their flip-flops, for prove_sequential in
scripts/prove_lib.sh.

Reads two yosys JSON netlists (GOLD, GATE) whose flip-flops are all
$_DFFSR_PPP_ (dfflegalize moved every polarity, enable and synchronous reset
into the logic around them), pairs the flip-flops by hierarchical name and
writes each netlist as one combinational module: every flip-flop's Q becomes
an input, its D, clock, set and reset become outputs, all named after the
flip-flop. Proving the two cut netlists equivalent, with the paired flip-flops
starting alike, proves the sequential netlists equivalent.

    prove_cut.py GOLD.json GATE.json GOLD_CUT.json GATE_CUT.json

Prints the number of flip-flops paired; exits 1, naming the first offender,
when a flip-flop has no partner, starts differently, a sequential cell of
another kind remains, or GATE has more undefined bits than GOLD.
"""
import json
import re
import sys

FLIP_FLOP = "$_DFFSR_PPP_"
CUT_PINS = ("D", "C", "S", "R")
# A library cell's flip-flop is renamed vrx_ff<n> inside its module, so that
# after flattening its name is the instance's path plus this suffix.
LIBRARY_SUFFIX = re.compile(r"\.vrx_ff[0-9]+$")
SEQUENTIAL = re.compile(r"^\$(_(S?DFF|ALDFF|DLATCH|SR_|FF_)|(a|s|al)?dff|dlatch|sr$|mem|ff$)")


class CutError(Exception):
    pass


def flip_flop_key(name):
    """The flip-flop's hierarchical name, the same on both sides."""
    if name.startswith("$flatten"):
        name = name[len("$flatten"):]
    name = name.replace(".\\", ".").lstrip("\\")
    return LIBRARY_SUFFIX.sub("", name)


def top_module(design, path):
    tops = [m for m in design["modules"].values() if m.get("attributes", {}).get("top")]
    if len(tops) != 1:
        raise CutError(f"{path}: expected one top module, found {len(tops)}")
    return tops[0]


def init_values(module):
    """Initial value of each net bit that has one ('0' or '1')."""
    values = {}
    for net in module["netnames"].values():
        init = net.get("attributes", {}).get("init")
        if init is None:
            continue
        for bit, value in zip(net["bits"], reversed(init)):
            if value in "01":
                values[bit] = value
    return values


def flip_flops(module, path):
    """The flip-flops by key; fails on any other sequential cell."""
    found = {}
    for name, cell in module["cells"].items():
        kind = cell["type"]
        if kind == FLIP_FLOP:
            key = flip_flop_key(name)
            if key in found:
                raise CutError(f"{path}: two flip-flops named {key}")
            found[key] = cell
        elif SEQUENTIAL.match(kind):
            raise CutError(f"{path}: {name}: sequential cell {kind} is not supported")
        elif not kind.startswith("$"):
            raise CutError(f"{path}: {name}: cell of unknown module {kind}")
    return found


def cut(module, found, name):
    """The module with every flip-flop replaced by ports."""
    cells = {n: c for n, c in module["cells"].items() if c["type"] != FLIP_FLOP}
    ports = dict(module["ports"])
    next_bit = 1 + max((b for n in module["netnames"].values() for b in n["bits"]
                        if isinstance(b, int)), default=1)
    for key, cell in found.items():
        pins = cell["connections"]
        ports[key + ".Q"] = {"direction": "input", "bits": pins["Q"]}
        for pin in CUT_PINS:
            # A buffer gives each output a net of its own (a pin may be a constant).
            cells[f"{key}.{pin}$cut"] = {
                "type": "$_BUF_",
                "port_directions": {"A": "input", "Y": "output"},
                "connections": {"A": pins[pin], "Y": [next_bit]},
            }
            ports[f"{key}.{pin}"] = {"direction": "output", "bits": [next_bit]}
            next_bit += 1
    return {"modules": {name: {"attributes": {"top": "1"}, "ports": ports, "cells": cells,
                               "netnames": module["netnames"]}}}


def check_pairs(gold, gate, gold_init, gate_init):
    """Both sides have the same flip-flops, each starting alike (x matches anything)."""
    for missing, there, side in ((gold, gate, "gate"), (gate, gold, "gold")):
        extra = sorted(set(there) - set(missing))
        if extra:
            raise CutError(f"flip-flop {extra[0]} missing in {side} ({len(extra)} unpaired)")
    for key, cell in gold.items():
        old = gold_init.get(cell["connections"]["Q"][0], "x")
        new = gate_init.get(gate[key]["connections"]["Q"][0], "x")
        if old != new and old != "x":
            raise CutError(f"flip-flop {key} starts at {new}, not {old}")


def undefined_bits(module):
    """How many connections are to an undefined bit (x or z)."""
    pins = [b for c in module["cells"].values() for bits in c["connections"].values() for b in bits]
    pins += [b for p in module["ports"].values() for b in p["bits"]]
    return sum(1 for b in pins if b in ("x", "z"))


def check_undefined(gold, gate):
    """Undefined bits count as 0 on both sides; the result may not have more."""
    old, new = undefined_bits(gold), undefined_bits(gate)
    if new > old:
        raise CutError(f"{new} connections to undefined bits, {old} in the original")


def check_ports(gold, gate):
    if set(gold["ports"]) != set(gate["ports"]):
        odd = sorted(set(gold["ports"]) ^ set(gate["ports"]))
        raise CutError(f"port {odd[0]} not on both sides ({len(odd)} unpaired)")


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    sides = []
    for path in argv[1:3]:
        with open(path, encoding="utf-8") as f:
            module = top_module(json.load(f), path)
        sides.append((module, flip_flops(module, path), init_values(module)))
    (gold, gold_ffs, gold_init), (gate, gate_ffs, gate_init) = sides
    check_ports(gold, gate)
    check_undefined(gold, gate)
    check_pairs(gold_ffs, gate_ffs, gold_init, gate_init)
    for (module, found, _), path, name in zip(sides, argv[3:5], ("gold", "gate")):
        with open(path, "w", encoding="utf-8") as f:
            json.dump(cut(module, found, name), f)
    print(len(gold_ffs))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except CutError as error:
        print(error)
        sys.exit(1)
