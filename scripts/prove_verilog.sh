#!/usr/bin/env bash
# Proves the structural Verilog writer. On the processor cores, each core's
# synthesised netlist (<core>.json.gz) and its VRX go JSON or VRX ->
# database (vrx2hxb) -> Verilog (hxb2vrx), and yosys and ABC prove each
# result equivalent to the synthesised netlist, flip-flops included
# (prove_sequential in prove_lib.sh: flip-flops paired by name and cut,
# ABC's &cec on the logic between them; with --miter, a miter of the whole
# netlists, clocks and resets as inputs, ABC's &scorr and dprove, which
# needs no names but is slower and gives no verdict on biriscv). With
# --epfl, the EPFL circuits instead go BLIF (aig2vrx.py) -> database ->
# Verilog, which yosys maps to an AIG for ABC's cec against the original
# (ABC's own Verilog reader takes no `~net` terminals).
#
#   scripts/prove_verilog.sh [--epfl] [--break | --break-clock] [--miter]
#                            [BUILD_DIR [NAME...]]
#
# BUILD_DIR defaults to build; the names to the cores serv, picorv32 and
# biriscv of $VRX_NETLISTS (default ../shared/netlists), or with --epfl to
# every circuit of its epfl folder. --break (an AND made OR) and
# --break-clock (the first flip-flop's clock inverted) plant a fault in each
# result first, so that every proof must fail. Prints one line per proof;
# exits 1 when any is not proved, 77 when yosys, ABC or the netlists are
# missing. Minutes for biriscv and the largest circuits (hyp).
# shellcheck source=scripts/prove_lib.sh
. "$(dirname "$0")/prove_lib.sh"
parse_proof_args "--epfl --break --break-clock --miter" "$@"
need_abc
need_yosys
need_tools

# prove_epfl CIRCUIT: BLIF -> database -> Verilog, against the AIG.
prove_epfl() {
  local aig=$netlists/epfl/$1.aig
  python3 "$netlists/aig2vrx.py" --blif "$aig" -o "$work/in.blif" &&
    convert "$work/in.blif" "$work/out.v" || { echo "conversion failed"; return 1; }
  plant_fault "$work/out.v"
  aig_of_verilog "$work/out.v" "$1" "$work/out.aig" || { echo "yosys failed"; return 1; }
  cec_verdict "$aig" "$work/out.aig"
}

# prove_core SOURCE GOLD: SOURCE -> database -> Verilog, against GOLD.
prove_core() {
  convert "$1" "$work/out.v" || { echo "conversion failed"; return 1; }
  plant_fault "$work/out.v"
  prove_sequential "$2" "$work/out.v"
}

failed=0
if ((epfl)); then
  need_path "$netlists/epfl"
  epfl_circuits "${names[@]}"
  for circuit in "${circuits[@]}"; do
    line=$(timed prove_epfl "$circuit") || failed=1
    echo "$circuit: $line"
  done
  exit $failed
fi
cores=("${names[@]}")
[ ${#cores[@]} -gt 0 ] || cores=(serv picorv32 biriscv)
for core in "${cores[@]}"; do
  need_path "$netlists/$core/$core.json.gz"
  gold=$(core_json "$core")
  line=$(timed prove_core "$gold" "$gold") || failed=1
  echo "$core: JSON -> database -> Verilog: $line"
  if [ -f "$netlists/$core/$core.vrx" ]; then
    line=$(timed prove_core "$netlists/$core/$core.vrx" "$gold") || failed=1
    echo "$core: VRX -> database -> Verilog: $line"
  fi
done
exit $failed
