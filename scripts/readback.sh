#!/usr/bin/env bash
# shellcheck disable=SC2034  # the allowed_* arrays are read by name
# Reads every writer's output back. Each netlist is read into a design file
# (vrx2hxb); then for each format the design is written (hxb2vrx), read
# back (vrx2hxb) and compared with the first by hxbdiff. VRX text, the
# design file itself (against its source) and Verilog must come back the
# same, properties included. BLIF and yosys JSON lose what docs/bridges.md
# and docs/bridge-json.md list: they are compared without properties (-p)
# and BLIF without names (-n), every difference shown must be one of the
# format's losses (allowed below), and a second round trip through the
# format must change nothing at all.
#
#   scripts/readback.sh [BUILD_DIR [NETLIST...]]
#
# A NETLIST is a core of $VRX_NETLISTS (serv, picorv32, biriscv: its VRX)
# or an EPFL circuit (made VRX by aig2vrx.py); by default the three cores
# and the circuits ctrl, router and voter. Prints one line per netlist and
# format; exits 1 when any read-back shows a difference not allowed, 77
# when the netlists are missing.
# shellcheck source=scripts/prove_lib.sh
. "$(dirname "$0")/prove_lib.sh"
parse_proof_args "" "$@"
need_tools
[ -x "$build/bin/hxbdiff" ] || { echo "no hxbdiff in $build/bin (build it first)"; exit 2; }
[ ${#names[@]} -gt 0 ] || names=(serv picorv32 biriscv ctrl router voter)

# The differences each lossy format may show, as extended regular
# expressions over hxbdiff's lines, each a documented loss (used by name).
allowed_json=(
  # a net joining two ports takes the name of one of them; a gate's inputs
  # come back in the reader's canonical order, inverted ones last
  'pin [^ ]+: (inner|outer) connection: '
  'pin IN[0-9]*: direction, map inversion, role, inversion: '
  # ONE and ZERO cells become the constants "1" and "0" (read back as $one,
  # $zero); gates of more than two inputs become chains of two-input gates
  ': (block|signal|network) missing in '
  '^design: blocks, signals, globals, networks, map signals: '
  # primitive pins renamed (PIN IN (NAME=IN0)) come back by their own names
  ': pins: \[[^]]*\] vs \[[^]]*\]$' ' pin [^ ]+: pin missing in '
)
allowed_blif=(
  # cells and nets keep no names, so blocks pair by place and connections
  # by their first pin; a second output port on a net is driven by a
  # buffer; covers that are not gates become sums of products
  'pin [^ ]+: (inner|outer) connection: '
  '^design: blocks, signals, globals, networks, map signals: '
  ': (block|signal|network) missing in '
  'pin IN[0-9]*: direction, map inversion, role, inversion: '
  ': primitive type, width: '
  # primitive pins renamed (PIN IN (NAME=IN0)) come back by their own names
  ': pins: \[[^]]*\] vs \[[^]]*\]$' ' pin [^ ]+: pin missing in '
)

# source NAME: the netlist's source text, made in the scratch directory for EPFL circuits.
source_of() {
  if [ -f "$netlists/$1/$1.vrx" ]; then
    echo "$netlists/$1/$1.vrx"
  else
    python3 "$netlists/aig2vrx.py" "$netlists/epfl/$1.aig" -o "$work/$1.vrx" && echo "$work/$1.vrx"
  fi
}

# diff_lines A B OPTION...: hxbdiff's difference lines, without its summary;
# fails only when hxbdiff does (status 2), not when the netlists differ.
diff_lines() {
  local status
  "$build/bin/hxbdiff" "${@:3}" "$1" "$2" 2>/dev/null >"$work/diff.out"
  status=$?
  grep -v -E '^[^ ]+ and [^ ]+ (are the same|differ)' "$work/diff.out"
  [ $status -lt 2 ]
}

# only_allowed FORMAT: reads difference lines; prints the first one no
# pattern of FORMAT allows and fails, else succeeds.
only_allowed() {
  local -n patterns="allowed_$1"
  local line pattern
  while IFS= read -r line; do
    for pattern in "${patterns[@]}"; do
      [[ $line =~ $pattern ]] && continue 2
    done
    echo "$line"
    return 1
  done
  return 0
}

# readback FORMAT HXB: one format's round trip; prints the verdict.
readback() {
  local format=$1 hxb=$2 out=$work/out.$1 back=$work/back.hxb
  "$build/bin/hxb2vrx" -q "$hxb" "$out" 2>"$out.log" && to_hxb "$out" "$back" ||
    { echo "write or read failed: $(head -1 "$out.log")"; return 1; }
  local options=() count
  case "$format" in
    vrx | v) ;;
    json) options=(-p) ;;
    blif) options=(-p -n) ;;
  esac
  count=$("$build/bin/hxbdiff" "${options[@]}" --json "$hxb" "$back" |
    grep -o '"differences": *[0-9]*' | grep -o '[0-9]*$')
  [ "${count:-x}" = 0 ] && { echo "the same"; return 0; }
  [ ${#options[@]} -gt 0 ] || { echo "NOT THE SAME: $(diff_lines "$hxb" "$back" | head -1)"; return 1; }
  local odd
  if odd=$(diff_lines "$hxb" "$back" "${options[@]}" | only_allowed "$format"); then :; else
    echo "UNDOCUMENTED DIFFERENCE: $odd"
    return 1
  fi
  # The loss is made once: a second round trip gives the very same netlist.
  "$build/bin/hxb2vrx" -q "$back" "$out" 2>/dev/null && to_hxb "$out" "$work/again.hxb" &&
    diff_lines "$back" "$work/again.hxb" >"$work/again.diff"
  [ -s "$work/again.diff" ] && { echo "NOT STABLE: $(head -1 "$work/again.diff")"; return 1; }
  echo "$count differences, all documented losses (${options[*]}); stable"
}

failed=0
for name in "${names[@]}"; do
  [ -f "$netlists/$name/$name.vrx" ] || need_path "$netlists/epfl/$name.aig"
  source=$(source_of "$name") && to_hxb "$source" "$work/orig.hxb" ||
    { echo "$name: not read"; failed=1; continue; }
  line=$(diff_lines "$source" "$work/orig.hxb" | head -1)
  [ -z "$line" ] || failed=1
  echo "$name: hxb: ${line:-the same as its source}"
  for format in vrx v json blif; do
    line=$(timed readback "$format" "$work/orig.hxb") || failed=1
    echo "$name: $format: $line"
  done
done
exit $failed
