#!/usr/bin/env bash
# Reading speed against two other netlist readers, on the very same circuits:
# our vrx_read of the VRX form against ABC's and yosys's read_blif of the
# BLIF form (aig2vrx.py / gen_vrx.py write both from one circuit).
#
#   bench/peers.sh [--build-dir DIR] [--reps N] [--wall] [--circuits LIST] [--sections LIST]
#                  [--slow-peers] [--tsv]
#   bench/peers.sh --tools [--build-dir DIR] [--reps N] [--cpu] [--quick] [--tsv]
#
# Installs Debian's berkeley-abc and yosys packages when they are missing
# (apt-get; run by hand, never in CI). Needs builder_bench, built in DIR
# (default: build). Circuits: the largest EPFL circuits and one million
# generated AND gates (syn1M), or those of the comma-separated LIST; files go
# to a temporary folder, removed at the end. --tsv prints, instead of the
# table, one line per circuit for bench/run.sh:
#   peers <TAB> circuit <TAB> prims <TAB> ours <TAB> ABC <TAB> yosys   (prims/s)
#
# Speeds are primitives per second, with the primitive count of our database
# for all three readers. Times are the best of N runs (default 3) in CPU time,
# user + system (--wall: wall-clock). ABC and yosys are timed as whole runs
# less a run that only starts and stops the tool; ours is the vrx_read call
# inside builder_bench --time, the first read of a fresh child process, so all
# three pay for the memory they touch first. Targets: at least 3 times ABC,
# 20 times yosys. A run of more than 20 seconds is not repeated: the peers'
# slowest runs take minutes and vary little.
#
# Then each bridge both ways, on the same circuits: BLIF next to ABC's and
# yosys's read_blif and write_blif, structural Verilog next to yosys's
# read_verilog and write_verilog, yosys JSON next to yosys's read_json and
# write_json (ABC reads neither our structural Verilog nor JSON). yosys takes
# minutes on the Verilog of a circuit of more than 500,000 primitives (about
# 750 seconds to read syn1M): those runs are skipped, shown as "-", unless
# --slow-peers asks for them. yosys makes each circuit's JSON from its BLIF,
# but its techmap of such a circuit runs for more than 27 minutes: their JSON
# is written by our own tools instead (vrx2hxb, then hxb2vrx to .json; marked
# "*" in the table), unless --slow-peers has yosys make it too; both readers
# then time the very same file. --sections LIST runs only some of the tables:
# vrx (the first), blif, verilog, json (default: all).
#
# --tools sets the tools as whole processes against the peers instead
# (bench/tool_runs.py): vrx2hxb and hxb2vrx on hyp and syn1m against ABC's
# and yosys's read_blif and write_blif, peak memory per pin, the time per
# doubling of vrx2hxb; medians of N alternating rounds (default 5), wall time
# unless --cpu. It prints the table "figure | ours | ABC | yosys | ratio |
# target"; DIR (default build) needs vrx2hxb, hxb2vrx and builder_bench, so
# that `--tools --build-dir OLD` gives the figures of an older build.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
reps=3
wall=0
slow=0
long_run=20
tsv=0
tools=0
tool_args=()
circuits=(hyp mem_ctrl div log2 multiplier sqrt syn1M)
sections=(vrx blif verilog json)
while (($#)); do
  case "$1" in
    --build-dir) build_dir=$2; shift ;;
    --reps) reps=$2; tool_args+=(--reps "$2"); shift ;;
    --wall) wall=1 ;;
    --slow-peers) slow=1 ;;
    --tsv) tsv=1; tool_args+=(--tsv) ;;
    --tools) tools=1 ;;
    --cpu | --quick) tool_args+=("$1") ;;
    --circuits) IFS=, read -r -a circuits <<<"$2"; shift ;;
    --sections) IFS=, read -r -a sections <<<"$2"; shift ;;
    *)
      echo "usage: bench/peers.sh [--build-dir DIR] [--reps N] [--wall] [--circuits LIST] [--sections LIST] [--slow-peers] [--tsv]" >&2
      echo "       bench/peers.sh --tools [--build-dir DIR] [--reps N] [--cpu] [--quick] [--tsv]" >&2
      exit 64
      ;;
  esac
  shift
done

netlists=${VRX_NETLISTS:-../shared/netlists}
bench=$build_dir/bin/builder_bench

[[ -x $bench ]] || { echo "peers.sh: $bench not found; build the builder_bench target" >&2; exit 1; }
[[ -f $netlists/aig2vrx.py ]] || { echo "peers.sh: no netlists in $netlists (set VRX_NETLISTS)" >&2; exit 1; }

# --- The peers ------------------------------------------------------------------------

install_peers() {
  local missing=()
  command -v berkeley-abc >/dev/null || missing+=(berkeley-abc)
  command -v yosys >/dev/null || missing+=(yosys)
  ((${#missing[@]})) || return 0
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "installing ${missing[*]} ..." >&2
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
install_peers

if ((tools)); then
  VRX_NETLISTS=$netlists exec python3 bench/tool_runs.py --build-dir "$build_dir" "${tool_args[@]}"
fi

# --- Timing -------------------------------------------------------------------------

# Seconds of one run of the command, CPU (user + system) or wall-clock.
seconds_of() {
  local TIMEFORMAT times
  if ((wall)); then TIMEFORMAT='%R'; else TIMEFORMAT='%U %S'; fi
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || { echo "peers.sh: failed: $*" >&2; return 1; }
  awk '{ s = 0; for (i = 1; i <= NF; ++i) s += $i; printf "%.4f\n", s }' <<<"$times"
}

# Best of $reps runs of the command; a run longer than $long_run seconds ends the series.
best_of() {
  local best="" s i
  for ((i = 0; i < reps; ++i)); do
    s=$(seconds_of "$@")
    best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (a == "" || b < a) ? b : a }')
    awk -v s="$s" -v l="$long_run" 'BEGIN { exit !(s > l) }' && break
  done
  echo "$best"
}

# Seconds a tool spends reading: the run less a startup-only run (at least 1 ms).
read_seconds() {
  local full=$1 empty=$2
  awk -v f="$full" -v e="$empty" 'BEGIN { d = f - e; printf "%.4f\n", (d < 0.001 ? 0.001 : d) }'
}

# --- Circuits -----------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/vrx-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT

names=()
for c in "${circuits[@]}"; do
  [[ $c == syn1M ]] && continue
  [[ -f $netlists/epfl/$c.aig ]] || { echo "peers.sh: $c.aig not found, skipped" >&2; continue; }
  python3 "$netlists/aig2vrx.py" "$netlists/epfl/$c.aig" -o "$work/$c.vrx"
  python3 "$netlists/aig2vrx.py" "$netlists/epfl/$c.aig" --blif -o "$work/$c.blif"
  names+=("$c")
done
if [[ " ${circuits[*]} " == *" syn1M "* ]]; then
  echo "generating syn1M ..." >&2
  python3 "$netlists/gen_vrx.py" --gates 1000000 -o "$work/syn1M.vrx"
  python3 "$netlists/gen_vrx.py" --gates 1000000 --blif -o "$work/syn1M.blif"
  names+=(syn1M)
fi

abc_start=$(best_of berkeley-abc -c "quit")
yosys_start=$(best_of yosys -q -p "")

wanted() { [[ " ${sections[*]} " == *" $1 "* ]]; }
table_names=("${names[@]}")
wanted vrx || table_names=()

if ((!tsv)) && wanted vrx; then
  clock=$( ((wall)) && echo "wall-clock" || echo "CPU time, user + system")
  printf 'Reading speed in primitives per second (best of %s runs, %s)\n' "$reps" "$clock"
  printf 'targets: ours >= 3x ABC read_blif, >= 20x yosys read_blif\n\n'
  printf '%-11s %9s %12s %12s %12s %8s %-6s %8s %-6s\n' circuit prims ours ABC yosys "x ABC" "" "x yosys" ""
fi
for c in "${table_names[@]}"; do
  echo "timing $c ..." >&2
  time_flag=()
  ((wall)) && time_flag=(--wall)
  line=$("$bench" --time "$work/$c.vrx" --reps "$reps" "${time_flag[@]}")
  prims=$(sed -n 's/.*prims=\([0-9]*\) .*/\1/p' <<<"$line")
  ours=$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$line")
  abc=$(read_seconds "$(best_of berkeley-abc -c "read_blif $work/$c.blif")" "$abc_start")
  yosys=$(read_seconds "$(best_of yosys -q -p "read_blif $work/$c.blif")" "$yosys_start")
  if ((tsv)); then
    awk -v c="$c" -v p="$prims" -v o="$ours" -v a="$abc" -v y="$yosys" \
      'BEGIN { printf "peers\t%s\t%d\t%.0f\t%.0f\t%.0f\n", c, p, p / o, p / a, p / y }'
    continue
  fi
  awk -v c="$c" -v p="$prims" -v o="$ours" -v a="$abc" -v y="$yosys" 'BEGIN {
    ra = a / o; ry = y / o
    printf "%-11s %9d %12.0f %12.0f %12.0f %8.1f %-6s %8.1f %-6s\n", c, p, p / o, p / a, p / y,
           ra, (ra >= 3 ? "ok" : "MISSED"), ry, (ry >= 20 ? "ok" : "MISSED")
  }'
done

# --- The BLIF bridge: our BLIF reader and writer next to ABC's and yosys's -------------
# Not in --tsv output (bench/run.sh) unless --tsv comes with BLIF_BRIDGE=1. Ours:
# reading is the vrx_read of the .blif inside builder_bench --time (the netlist
# read, its designs built, the design-rule check); writing is a whole hxb2vrx
# run to .blif, loading the .hxb included. The peers: read_blif as above;
# writing is a run of read_blif and write_blif less a run of read_blif alone.
# Targets: reading at least 10 times yosys's read_blif.
if { ((!tsv)) || [[ ${BLIF_BRIDGE:-0} == 1 ]]; } && wanted blif; then
  if ((!tsv)); then
    printf '\nBLIF both ways, primitives per second (target: reading >= 10x yosys read_blif)\n\n'
    printf '%-11s %9s %11s %11s %11s %8s %11s %11s %11s\n' circuit prims "read ours" ABC yosys \
      "x yosys" "write ours" ABC yosys
  fi
  for c in "${names[@]}"; do
    echo "timing the BLIF bridge on $c ..." >&2
    line=$("$bench" --time "$work/$c.blif" --reps "$reps")
    prims=$(sed -n 's/.*prims=\([0-9]*\) .*/\1/p' <<<"$line")
    ours_read=$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$line")
    "$build_dir/bin/vrx2hxb" -q "$work/$c.blif" -o "$work/$c.hxb" >/dev/null 2>&1 || true
    ours_write=$(best_of "$build_dir/bin/hxb2vrx" -q "$work/$c.hxb" "$work/$c.out.blif")
    abc_read=$(best_of berkeley-abc -c "read_blif $work/$c.blif")
    abc_write=$(read_seconds "$(best_of berkeley-abc -c "read_blif $work/$c.blif; write_blif $work/$c.abc.blif")" "$abc_read")
    yosys_read=$(best_of yosys -q -p "read_blif $work/$c.blif")
    yosys_write=$(read_seconds "$(best_of yosys -q -p "read_blif $work/$c.blif; write_blif $work/$c.ys.blif")" "$yosys_read")
    abc_read=$(read_seconds "$abc_read" "$abc_start")
    yosys_read=$(read_seconds "$yosys_read" "$yosys_start")
    awk -v c="$c" -v p="$prims" -v orr="$ours_read" -v ar="$abc_read" -v yr="$yosys_read" \
        -v ow="$ours_write" -v aw="$abc_write" -v yw="$yosys_write" -v tsv="$tsv" 'BEGIN {
      if (tsv) {
        printf "blif\t%s\t%d\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\n", c, p, p / orr, p / ar, p / yr,
               p / ow, p / aw, p / yw
        exit
      }
      ry = yr / orr
      printf "%-11s %9d %11.0f %11.0f %11.0f %5.1f %-2s %11.0f %11.0f %11.0f\n", c, p, p / orr,
             p / ar, p / yr, ry, (ry >= 10 ? "ok" : "!!"), p / ow, p / aw, p / yw
    }'
  done
fi

# --- The Verilog bridge: our structural Verilog reader and writer next to yosys's ------
# Not in --tsv output (bench/run.sh) unless --tsv comes with VERILOG_BRIDGE=1. The
# circuits as aig2vrx.py / gen_vrx.py write them in Verilog (assigns of & and ~). Ours:
# reading is the vrx_read of the .v inside builder_bench --time; writing is a whole
# hxb2vrx run to .v, loading the .hxb included. yosys: read_verilog as read_blif above;
# writing is a run of read_verilog and write_verilog less a run of read_verilog alone.
# Target: reading at least 10 times yosys's read_verilog. yosys takes minutes per
# circuit here, and on a circuit of more than 500,000 primitives runs only with
# --slow-peers. ABC has no row: its read_verilog does not read the gate primitives
# with inverted inputs that our writer gives.
slow_prims=500000
if { ((!tsv)) || [[ ${VERILOG_BRIDGE:-0} == 1 ]]; } && wanted verilog; then
  if ((!tsv)); then
    printf '\nStructural Verilog both ways, primitives per second (target: reading >= 10x yosys)\n\n'
    printf '%-11s %9s %11s %11s %8s %11s %11s\n' circuit prims "read ours" yosys "x yosys" \
      "write ours" yosys
  fi
  for c in "${names[@]}"; do
    echo "timing the Verilog bridge on $c ..." >&2
    if [[ $c == syn1M ]]; then
      python3 "$netlists/gen_vrx.py" --gates 1000000 --verilog -o "$work/$c.v"
    else
      python3 "$netlists/aig2vrx.py" "$netlists/epfl/$c.aig" --verilog -o "$work/$c.v"
    fi
    line=$("$bench" --time "$work/$c.v" --reps "$reps")
    prims=$(sed -n 's/.*prims=\([0-9]*\) .*/\1/p' <<<"$line")
    ours_read=$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$line")
    "$build_dir/bin/vrx2hxb" -q "$work/$c.v" -o "$work/$c.hxb" >/dev/null 2>&1 || true
    ours_write=$(best_of "$build_dir/bin/hxb2vrx" -q "$work/$c.hxb" "$work/$c.out.v")
    yosys_read=""
    yosys_write=""
    if ((slow || prims <= slow_prims)); then
      yosys_read=$(best_of yosys -q -p "read_verilog $work/$c.v")
      yosys_write=$(read_seconds "$(best_of yosys -q -p "read_verilog $work/$c.v; write_verilog -noattr $work/$c.ys.v")" "$yosys_read")
      yosys_read=$(read_seconds "$yosys_read" "$yosys_start")
    else
      echo "yosys's read_verilog and write_verilog on $c skipped (--slow-peers runs them)" >&2
    fi
    rm -f "$work/$c.out.v" "$work/$c.ys.v"
    awk -v c="$c" -v p="$prims" -v orr="$ours_read" -v yr="$yosys_read" -v ow="$ours_write" \
        -v yw="$yosys_write" -v tsv="$tsv" '
      function speed(s) { return s == "" ? "-" : sprintf("%.0f", p / s) }
      BEGIN {
      if (tsv) {
        printf "verilog\t%s\t%d\t%.0f\t%s\t%.0f\t%s\n", c, p, p / orr, speed(yr), p / ow, speed(yw)
        exit
      }
      ratio = yr == "" ? "     -   " : sprintf("%5.1f %-2s", yr / orr, (yr / orr >= 10 ? "ok" : "!!"))
      printf "%-11s %9d %11.0f %11s %8s %11.0f %11s\n", c, p, p / orr, speed(yr), ratio, p / ow,
             speed(yw)
    }'
  done
fi

# --- The yosys JSON bridge: our JSON reader and writer next to yosys's -----------------
# Not in --tsv output unless --tsv comes with JSON_BRIDGE=1. yosys makes the JSON of each
# circuit from its BLIF (read_blif, then techmap for cells of its gate library: each
# LUT a few $_MUX_); for a circuit of more than 500,000 primitives, unless --slow-peers,
# our hxb2vrx writes it from the circuit's VRX (each gate a $_AND_ and its kin; "*").
# Ours: reading is the vrx_read of the .json inside builder_bench --time; writing a
# whole hxb2vrx run to .json. yosys: read_json as read_blif above; writing is a run of
# read_json and write_json less a run of read_json alone. Target: reading at least 10
# times yosys's read_json.
if { ((!tsv)) || [[ ${JSON_BRIDGE:-0} == 1 ]]; } && wanted json; then
  if ((!tsv)); then
    printf '\nyosys JSON both ways, primitives per second (target: reading >= 10x yosys)\n\n'
    printf '%-11s %9s %11s %11s %8s %11s %11s\n' circuit prims "read ours" yosys "x yosys" \
      "write ours" yosys
  fi
  ours_made=0
  for c in "${names[@]}"; do
    gates=$(grep -c '^\.names' "$work/$c.blif" || true)
    echo "timing the JSON bridge on $c ..." >&2
    label=$c
    if ((!slow && gates > slow_prims)); then
      echo "yosys's techmap of $c skipped (--slow-peers runs it): hxb2vrx writes its JSON" >&2
      "$build_dir/bin/vrx2hxb" -q "$work/$c.vrx" -o "$work/$c.src.hxb" >/dev/null 2>&1
      "$build_dir/bin/hxb2vrx" -q "$work/$c.src.hxb" "$work/$c.json" >/dev/null 2>&1
      rm -f "$work/$c.src.hxb"
      label="$c*"
      ours_made=1
    else
      yosys -q -p "read_blif $work/$c.blif; techmap; opt_clean; write_json $work/$c.json"
    fi
    line=$("$bench" --time "$work/$c.json" --reps "$reps")
    prims=$(sed -n 's/.*prims=\([0-9]*\) .*/\1/p' <<<"$line")
    ours_read=$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$line")
    "$build_dir/bin/vrx2hxb" -q "$work/$c.json" -o "$work/$c.hxb" >/dev/null 2>&1 || true
    ours_write=$(best_of "$build_dir/bin/hxb2vrx" -q "$work/$c.hxb" "$work/$c.out.json")
    yosys_read=$(best_of yosys -q -p "read_json $work/$c.json")
    yosys_write=$(read_seconds "$(best_of yosys -q -p "read_json $work/$c.json; write_json $work/$c.ys.json")" "$yosys_read")
    yosys_read=$(read_seconds "$yosys_read" "$yosys_start")
    rm -f "$work/$c.json" "$work/$c.out.json" "$work/$c.ys.json"
    awk -v c="$c" -v label="$label" -v p="$prims" -v orr="$ours_read" -v yr="$yosys_read" \
        -v ow="$ours_write" -v yw="$yosys_write" -v tsv="$tsv" 'BEGIN {
      if (tsv) {
        printf "json\t%s\t%d\t%.0f\t%.0f\t%.0f\t%.0f\n", c, p, p / orr, p / yr, p / ow, p / yw
        exit
      }
      ry = yr / orr
      printf "%-11s %9d %11.0f %11.0f %5.1f %-2s %11.0f %11.0f\n", label, p, p / orr, p / yr, ry,
             (ry >= 10 ? "ok" : "!!"), p / ow, p / yw
    }'
  done
  if ((!tsv && ours_made)); then
    printf '* JSON written by hxb2vrx from the VRX: yosys takes over 27 minutes to make it\n'
  fi
fi
