#!/usr/bin/env bash
# Proves the BLIF bridge on the EPFL circuits: each circuit, made BLIF by
# aig2vrx.py, goes BLIF -> database (vrx2hxb) -> BLIF (hxb2vrx), and ABC's
# cec proves the result equivalent to the original AIG.
#
#   scripts/prove.sh [--break] [BUILD_DIR [CIRCUIT...]]
#
# BUILD_DIR defaults to build; the circuits to all of
# $VRX_NETLISTS/epfl (default ../shared/netlists). --break plants a fault in
# each result first, so that every proof must fail. Prints one line per
# circuit; exits 1 when any is not proved, 77 when ABC or the netlists are
# missing.
# shellcheck source=scripts/prove_lib.sh
. "$(dirname "$0")/prove_lib.sh"
parse_proof_args --break "$@"
need_abc
need_path "$netlists/epfl"
need_tools
epfl_circuits "${names[@]}"

# prove_blif CIRCUIT: one circuit through the BLIF bridge.
prove_blif() {
  local aig=$netlists/epfl/$1.aig
  python3 "$netlists/aig2vrx.py" --blif "$aig" -o "$work/in.blif" &&
    convert "$work/in.blif" "$work/out.blif" || { echo "conversion failed"; return 1; }
  plant_fault "$work/out.blif"
  cec_verdict "$aig" "$work/out.blif"
}

failed=0
for circuit in "${circuits[@]}"; do
  line=$(timed prove_blif "$circuit") || failed=1
  echo "$circuit: $line"
done
exit $failed
