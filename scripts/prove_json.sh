#!/usr/bin/env bash
# Proves the yosys JSON bridge on the processor cores: each core's
# synthesised netlist (<core>.json.gz) goes yosys JSON -> database file
# (vrx2hxb) -> yosys JSON (hxb2vrx), and yosys and ABC prove the result
# equivalent to the original, flip-flops included (prove_sequential in
# prove_lib.sh; --miter as in scripts/prove_verilog.sh, which proves
# JSON -> database -> Verilog).
#
#   scripts/prove_json.sh [--break | --break-clock] [--miter] [BUILD_DIR [CORE...]]
#
# BUILD_DIR defaults to build; the cores to serv, picorv32 and biriscv of
# $VRX_NETLISTS (default ../shared/netlists). --break (an AND made OR) and
# --break-clock (the first flip-flop's clock inverted) plant a fault in each
# result first, so that every proof must fail. Prints one line per core;
# exits 1 when any is not proved, 77 when yosys, ABC or the netlists are
# missing. Minutes for biriscv.
# shellcheck source=scripts/prove_lib.sh
. "$(dirname "$0")/prove_lib.sh"
parse_proof_args "--break --break-clock --miter" "$@"
need_abc
need_yosys
need_tools

# prove_core GOLD: GOLD -> database -> JSON, against GOLD.
prove_core() {
  convert "$1" "$work/out.json" || { echo "conversion failed"; return 1; }
  plant_fault "$work/out.json"
  prove_sequential "$1" "$work/out.json"
}

cores=("${names[@]}")
[ ${#cores[@]} -gt 0 ] || cores=(serv picorv32 biriscv)
failed=0
for core in "${cores[@]}"; do
  need_path "$netlists/$core/$core.json.gz"
  line=$(timed prove_core "$(core_json "$core")") || failed=1
  echo "$core: JSON -> database -> JSON: $line"
done
exit $failed
