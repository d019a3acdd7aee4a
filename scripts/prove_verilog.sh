#!/usr/bin/env bash
# Proves the structural Verilog writer on the processor cores: each core's
# VRX goes VRX -> database (vrx2hxb) -> Verilog (hxb2vrx), and yosys proves
# the result equivalent to the synthesised netlist the VRX came from
# (<core>.json.gz), flip-flops included: both sides flattened, the gold's
# ports split into bits, asynchronous resets made synchronous, then
# equiv_make, equiv_simple and equiv_induct over the nets of equal names.
#
#   scripts/prove_verilog.sh [BUILD_DIR [CORE...]]
#
# BUILD_DIR defaults to build; the cores to serv, picorv32 and biriscv of
# $VRX_NETLISTS (default ../shared/netlists). Prints one line per core;
# exits 1 when any is not proved, 77 when yosys or the netlists are missing.
# Minutes per core: this is for people, not for CI.
set -uo pipefail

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
