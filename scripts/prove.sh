#!/usr/bin/env bash
# Proves the BLIF bridge on the EPFL circuits: each circuit, made BLIF by
# aig2vrx.py, goes BLIF -> database (vrx2hxb) -> BLIF (hxb2vrx), and ABC's
# cec proves the result equivalent to the original AIG.
#
#   scripts/prove.sh [BUILD_DIR [CIRCUIT...]]
#
# BUILD_DIR defaults to build; the circuits to all of
# $VRX_NETLISTS/epfl (default ../shared/netlists). Prints one line per
# circuit; exits 1 when any is not proved, 77 when ABC or the netlists are
# missing.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
netlists=${VRX_NETLISTS:-$root/../shared/netlists}
abc=$(command -v berkeley-abc || command -v abc || true)
if [ -z "$abc" ]; then
  echo "skipped: ABC (berkeley-abc) is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if [ ! -d "$netlists/epfl" ]; then
  echo "skipped: no EPFL circuits in $netlists/epfl"
  exit 77
fi
circuits=("$@")
if [ ${#circuits[@]} -eq 0 ]; then
  for aig in "$netlists"/epfl/*.aig; do circuits+=("$(basename "$aig" .aig)"); done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for circuit in "${circuits[@]}"; do
  aig="$netlists/epfl/$circuit.aig"
  python3 "$netlists/aig2vrx.py" --blif "$aig" -o "$work/in.blif" &&
    "$build/bin/vrx2hxb" -q "$work/in.blif" -o "$work/c.hxb" &&
    "$build/bin/hxb2vrx" -q "$work/c.hxb" "$work/out.blif" ||
    { echo "$circuit: conversion failed"; failed=1; continue; }
  verdict=$("$abc" -c "cec $aig $work/out.blif" 2>&1 | grep -E "equivalent|NOT EQUIVALENT|Error" | head -1)
  echo "$circuit: ${verdict:-no verdict from ABC}"
  case "$verdict" in
    *"are equivalent"*) ;;
    *) failed=1 ;;
  esac
done
exit $failed
