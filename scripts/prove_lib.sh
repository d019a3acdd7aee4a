# shellcheck shell=bash disable=SC2154,SC2016
# Shared by scripts/prove*.sh and scripts/readback.sh; sourced, not run.
#
# Sets root, netlists ($VRX_NETLISTS, default ../shared/netlists), abc and a
# scratch directory `work` that is removed on exit (kept when PROVE_KEEP is
# set); the caller's parse_proof_args sets the build folder and options. Every proof prints one line per netlist: its name, what was proven
# and the seconds it took.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
netlists=${VRX_NETLISTS:-$root/../shared/netlists}
abc=$(command -v berkeley-abc || command -v yosys-abc || command -v abc || true)
work=$(mktemp -d)
if [ -n "${PROVE_KEEP:-}" ]; then
  echo "scratch directory: $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# parse_proof_args ALLOWED ARG...: the options among ALLOWED (a list of
# --break, --break-clock, --miter, --epfl), then the build folder (default
# build) and the names after it. Sets broken (gate, clock or empty), miter,
# epfl, build and the array names; unknown options end the script with 64.
# shellcheck disable=SC2034  # the variables are the caller's
parse_proof_args() {
  local allowed=" $1 "
  shift
  broken='' miter=0 epfl=0
  while [[ ${1:-} == --* ]]; do
    [[ $allowed == *" $1 "* ]] || { echo "unknown option $1"; exit 64; }
    case "$1" in
      --break) broken=gate ;;
      --break-clock) broken=clock ;;
      --miter) miter=1 ;;
      --epfl) epfl=1 ;;
    esac
    shift
  done
  build=$(cd "${1:-$root/build}" && pwd) || exit 2
  [ $# -gt 0 ] && shift
  names=("$@")
}

# Missing tools or netlists end the script with 77, which ctest counts as skipped.
need_abc() {
  [ -n "$abc" ] && return
  echo "skipped: ABC (berkeley-abc) is not installed (scripts/install-deps.sh installs it)"
  exit 77
}
need_yosys() {
  command -v yosys >/dev/null && return
  echo "skipped: yosys is not installed (scripts/install-deps.sh installs it)"
  exit 77
}
need_path() {
  [ -e "$1" ] && return
  echo "skipped: $1 is missing"
  exit 77
}
need_tools() {
  [ -x "$build/bin/vrx2hxb" ] && [ -x "$build/bin/hxb2vrx" ] && return
  echo "no tools in $build/bin (build them first)"
  exit 2
}

# epfl_circuits [NAME...]: the named EPFL circuits, else all of them, into `circuits`.
epfl_circuits() {
  circuits=("$@")
  [ ${#circuits[@]} -gt 0 ] && return
  local aig
  for aig in "$netlists"/epfl/*.aig; do circuits+=("$(basename "$aig" .aig)"); done
}

# core_json CORE: the core's synthesised netlist, unpacked into the scratch directory.
core_json() {
  [ -f "$work/$1.json" ] || gzip -dc "$netlists/$1/$1.json.gz" >"$work/$1.json"
  echo "$work/$1.json"
}

# to_hxb INPUT OUTPUT: reads a netlist into a design file. Findings of the
# design-rule check (status 3, unconnected pins of the cores) are no failure.
to_hxb() {
  "$build/bin/vrx2hxb" -q "$1" -o "$2" 2>"$2.log"
  local status=$?
  [ $status -eq 0 ] || [ $status -eq 3 ] || { cat "$2.log" >&2; return 1; }
}

# convert INPUT OUTPUT: INPUT -> database -> OUTPUT, formats by extension.
convert() {
  to_hxb "$1" "$work/convert.hxb" && "$build/bin/hxb2vrx" -q "$work/convert.hxb" "$2"
}

# plant_fault FILE: plants the fault that `broken` names, for checking that
# a proof fails when it must: gate (--break) makes an AND an OR; clock
# (--break-clock) inverts the clock of the first flip-flop.
plant_fault() {
  case "$broken:$1" in
    gate:*.v) sed -i '0,/^\( *\)and /s//\1or /' "$1" ;;
    gate:*.json) sed -i '0,/"\$_AND_"/s//"$_OR_"/' "$1" ;;
    # A cube of inputs all 1 loses its last literal's polarity.
    gate:*.blif) sed -i '0,/^\([01]*\)1 1$/s//\10 1/' "$1" ;;
    clock:*.v) sed -i '0,/\.CLK(/s//.CLK(~/' "$1" ;;
    clock:*.json) sed -i '0,/"\$_\([A-Z]*DFF[A-Z]*\)_P/s//"$_\1_N/' "$1" ;;
  esac
}

# cec_verdict GOLD GATE: ABC's combinational check, CIs and COs matched by
# name; prints the verdict, returns 0 when equivalent.
cec_verdict() {
  local verdict
  verdict=$("$abc" -c "cec $1 $2" 2>&1 | grep -E "equivalent|NOT EQUIVALENT|Error" | head -1 |
    sed 's/ *Time = .*//')
  echo "${verdict:-no verdict from ABC}"
  [[ $verdict == *"are equivalent"* ]]
}

# aig_of_verilog VERILOG TOP AIG: a combinational gate-level netlist as an
# AIG with its port names, through the cheapest yosys passes (no abc pass,
# which takes minutes on the largest circuits).
aig_of_verilog() {
  yosys -q -p "read_verilog $1; hierarchy -top $2; flatten; simplemap; aigmap;
    write_aiger -symbols $3" >"$3.log" 2>&1
}

# read_step FILE: the yosys commands reading a netlist by its extension.
read_step() {
  case "$1" in
    *.v) echo "read_verilog $1; hierarchy -auto-top; proc" ;;
    *) echo "read_json $1; hierarchy -auto-top" ;;
  esac
}

# nmux_map: a techmap file for the $_NMUX_ cells that aigmap leaves to its callers.
nmux_map() {
  local nmux=$work/nmux.v
  printf '%s\n' 'module \$_NMUX_ (A, B, S, Y);' '  input A, B, S;' '  output Y;' \
    '  assign Y = ~(S ? B : A);' 'endmodule' >"$nmux"
  echo "$nmux"
}

# prove_sequential GOLD GATE: proves two sequential netlists equivalent,
# flip-flops included, when both have the same flip-flops by hierarchical
# name (our conversions keep them). yosys gives every flip-flop one form,
# $_DFFSR_PPP_, moving polarities, enables and synchronous resets into the
# logic around it, and flattens each side; prove_cut.py pairs the flip-flops
# by name, checks that they start alike, and cuts each into an input (Q) and
# outputs (D, clock, set, reset). ABC's cec then proves the two
# combinational netlists equal, ports and flip-flop pins matched by name: the
# same next state, outputs and clocking from the same state and inputs, which
# is sequential equivalence. With miter=1, prove_miter instead.
# Prints the size of the cut netlist and the verdict; returns 0 when proven.
prove_sequential() {
  ((miter)) && { prove_miter "$@"; return; }
  local side file nmux count
  nmux=$(nmux_map)
  for side in gold gate; do
    [ $side = gold ] && file=$1 || file=$2
    if ! yosys -q -l "$work/$side.log" -p "
        $(read_step "$file"); techmap; dfflegalize -cell \$_DFFSR_PPP_ 01
        rename -enumerate -pattern vrx_ff% *VRX_*/t:\$_DFFSR_PPP_
        flatten; hierarchy -auto-top; splitnets -ports; opt_clean
        write_json $work/$side.json" >/dev/null 2>&1; then
      echo "NOT PROVEN: $side: $(grep -m1 ERROR "$work/$side.log")"
      return 1
    fi
  done
  count=$(python3 "$root/scripts/prove_cut.py" "$work"/{gold,gate,gold_cut,gate_cut}.json) ||
    { echo "NOT PROVEN: $count"; return 1; }
  # Undefined bits count as 0 on both sides (prove_cut.py made sure that the
  # result has no more of them than the original).
  for side in gold gate; do
    yosys -q -l "$work/$side.log" -p "read_json $work/${side}_cut.json; setundef -undriven -zero
      techmap; techmap -map $nmux; aigmap; opt_clean; write_aiger -symbols $work/$side.aig" \
      >/dev/null 2>&1 || { echo "NOT PROVEN: $side: $(grep -m1 ERROR "$work/$side.log")"; return 1; }
  done
  local size verdict
  size=$("$abc" -c "read $work/gold.aig; print_stats" 2>&1 | grep -o 'i/o.*and = *[0-9]*' | tr -s ' ')
  # One miter of the two, inputs and outputs paired by name, for &cec (seconds
  # on biriscv where cec takes a quarter of an hour); cec names what differs.
  verdict=$("$abc" -c "miter $work/gold.aig $work/gate.aig; &get; &cec -m" 2>&1 |
    grep -E "equivalent|NOT EQUIVALENT|UNDECIDED|Error" | head -1)
  [[ $verdict == *"are equivalent"* ]] &&
    { echo "equivalent ($count flip-flops paired, cut $size)"; return 0; }
  verdict=$("$abc" -c "cec -T 3600 $work/gold.aig $work/gate.aig" 2>&1 |
    grep -E "equivalent|NOT EQUIVALENT|UNDECIDED|Error" | head -1 | sed 's/ *Time = .*//')
  echo "NOT PROVEN (cut $size): ${verdict:-no verdict from ABC}"
  return 1
}

# prove_miter GOLD GATE: proves two sequential netlists equivalent,
# flip-flops included, whatever their net and cell names (slow: minutes for
# the small cores, no verdict on the largest). yosys flattens
# both and splits their ports into bits, builds a miter matching the ports
# by name (outputs only; no flip-flop needs a partner), makes every clock
# and asynchronous control an ordinary input (clk2fflogic) so that edges,
# polarities and resets count, starts every flip-flop at 0 and writes the
# miter as an AIG with latches. ABC then proves that no sequence of inputs
# ever tells the two apart (signal correspondence, then dprove).
# Prints the miter's size and the verdict; returns 0 when proven.
prove_miter() {
  local aig=$work/miter.aig nmux
  nmux=$(nmux_map)
  if ! yosys -q -l "$work/miter.log" -p "
      $(read_step "$1"); flatten; splitnets -ports; rename -top gold; design -stash gold
      $(read_step "$2"); flatten; splitnets -ports; rename -top gate; design -stash gate
      design -copy-from gold -as gold gold; design -copy-from gate -as gate gate
      miter -equiv -flatten -ignore_gold_x gold gate miter; hierarchy -top miter
      techmap; opt_clean; clk2fflogic; techmap; techmap -map $nmux; aigmap; opt_clean
      setundef -zero -init; write_aiger $aig" >/dev/null 2>&1; then
    echo "NOT PROVEN: $(grep -m1 ERROR "$work/miter.log")"
    return 1
  fi
  local size verdict
  size=$("$abc" -c "read $aig; print_stats" 2>&1 | grep -o 'i/o.*and = *[0-9]*' | tr -s ' ')
  # Signal correspondence proves matching halves at once; dprove (with its
  # bounded search first) decides what remains.
  verdict=$("$abc" -c "read $aig; &get; &scorr; &put; dprove" 2>&1 |
    grep -E "equivalent|asserted|UNDECIDED|SATISFIABLE|Error" | tail -1)
  # Once no flip-flops remain, dprove checks the output by SAT: UNSATISFIABLE proves it.
  case "$verdict" in
    *"are equivalent"* | UNSATISFIABLE*) echo "equivalent (miter $size)" ;;
    *) echo "NOT PROVEN (miter $size): ${verdict:-no verdict from ABC}"; return 1 ;;
  esac
}

# timed COMMAND...: runs it, then appends the seconds it took to its last line.
timed() {
  local start=$SECONDS out status
  out=$("$@")
  status=$?
  echo "$out ($((SECONDS - start)) s)"
  return $status
}
