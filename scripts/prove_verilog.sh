#!/usr/bin/env bash
# Proves the structural Verilog writer on the processor cores: each core's
# VRX goes VRX -> database (vrx2hxb) -> Verilog (hxb2vrx), and yosys proves
# the result equivalent to the synthesised netlist the VRX came from
# (<core>.json.gz), flip-flops included: both sides flattened, the gold's
# ports split into bits, asynchronous resets made synchronous, then
# equiv_make, equiv_simple and equiv_induct over the nets of equal names.
#
# With --epfl, the EPFL circuits instead go BLIF (aig2vrx.py) -> database ->
# Verilog, which yosys turns into BLIF for ABC's cec to prove equivalent to
# the original AIG (ABC's own Verilog reader takes no `~net` terminals).
#
#   scripts/prove_verilog.sh [BUILD_DIR [CORE...]]
#   scripts/prove_verilog.sh --epfl [BUILD_DIR [CIRCUIT...]]
#
# BUILD_DIR defaults to build; the cores to serv, picorv32 and biriscv of
# $VRX_NETLISTS (default ../shared/netlists), the circuits to all of its
# epfl folder. Prints one line per netlist; exits 1 when any is not proved,
# 77 when yosys, ABC or the netlists are missing. Minutes per core: this is
# for people, not for CI.
set -uo pipefail

epfl=0
[ "${1:-}" = --epfl ] && { epfl=1; shift; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
netlists=${VRX_NETLISTS:-$root/../shared/netlists}
if ! command -v yosys >/dev/null; then
  echo "skipped: yosys is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
cores=("$@")
[ ${#cores[@]} -eq 0 ] && cores=(serv picorv32 biriscv)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

prove_epfl() {
  local abc aig circuit verdict
  abc=$(command -v berkeley-abc || command -v abc || true)
  [ -n "$abc" ] || { echo "skipped: ABC (berkeley-abc) is not installed"; exit 77; }
  [ -d "$netlists/epfl" ] || { echo "skipped: no EPFL circuits in $netlists/epfl"; exit 77; }
  local circuits=("$@")
  if [ ${#circuits[@]} -eq 0 ]; then
    for aig in "$netlists"/epfl/*.aig; do circuits+=("$(basename "$aig" .aig)"); done
  fi
  for circuit in "${circuits[@]}"; do
    aig="$netlists/epfl/$circuit.aig"
    python3 "$netlists/aig2vrx.py" --blif "$aig" -o "$work/in.blif" &&
      "$build/bin/vrx2hxb" -q "$work/in.blif" -o "$work/c.hxb" &&
      "$build/bin/hxb2vrx" -q "$work/c.hxb" "$work/out.v" &&
      yosys -q -p "read_verilog $work/out.v; hierarchy -top $circuit; flatten; techmap; abc -g AND; write_blif -gates $work/out.blif" >/dev/null 2>&1 ||
      { echo "$circuit: conversion failed"; failed=1; continue; }
    verdict=$("$abc" -c "cec $aig $work/out.blif" 2>&1 | grep -E "equivalent|NOT EQUIVALENT|Error" | head -1)
    echo "$circuit: ${verdict:-no verdict from ABC}"
    case "$verdict" in
      *"are equivalent"*) ;;
      *) failed=1 ;;
    esac
  done
  exit $failed
}
((epfl)) && prove_epfl "$@"
for core in "${cores[@]}"; do
  if [ ! -f "$netlists/$core/$core.vrx" ] || [ ! -f "$netlists/$core/$core.json.gz" ]; then
    echo "skipped: no $core in $netlists"
    exit 77
  fi
  gunzip -c "$netlists/$core/$core.json.gz" >"$work/gold.json"
  "$build/bin/vrx2hxb" -q "$netlists/$core/$core.vrx" -o "$work/c.hxb" 2>/dev/null
  status=$?
  if [ $status -gt 0 ] && [ $status -ne 3 ] || ! "$build/bin/hxb2vrx" -q "$work/c.hxb" "$work/gate.v"; then
    echo "$core: conversion failed"
    failed=1
    continue
  fi
  top=$(grep -o '^module [^ ]*' "$work/gate.v" | tail -1 | cut -d' ' -f2)
  cat >"$work/prove.ys" <<YS
read_json $work/gold.json
hierarchy -top $top
proc; flatten; splitnets -ports; async2sync; dffunmap; opt_clean
rename -top gold
design -stash gold
read_verilog $work/gate.v
hierarchy -top $top
proc; flatten; async2sync; dffunmap; opt_clean
rename -top gate
design -stash gate
design -copy-from gold -as gold gold
design -copy-from gate -as gate gate
equiv_make gold gate equiv
hierarchy -top equiv
equiv_simple -seq 2
equiv_induct -seq 2
equiv_status -assert
YS
  if yosys -q -l "$work/prove.log" "$work/prove.ys" >/dev/null 2>&1; then
    echo "$core: $(grep -E 'Of those cells' "$work/prove.log" | tail -1 | sed 's/^ *//'), equivalent"
  else
    echo "$core: NOT PROVED: $(grep -E 'unproven|ERROR' "$work/prove.log" | tail -1 | sed 's/^ *//')"
    failed=1
  fi
done
exit $failed
