#!/usr/bin/env bash
# Proves the yosys JSON bridge on the real cores: each core's synthesised
# netlist goes yosys JSON -> database file -> yosys JSON (and, where the tools
# write structural Verilog, -> Verilog), and yosys proves every result
# equivalent to the original, flip-flops included (equiv_make on the
# flattened designs, ports split into bits as the Verilog writer writes them,
# then equiv_simple and equiv_induct).
#
#   scripts/prove_json.sh [BUILD_DIR] [CORE...]     default: build, every core found
#
# Needs yosys. The cores are looked for in ../shared/netlists (VRX_NETLISTS
# overrides). Takes minutes per core; results and logs go to a scratch
# directory, which is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true
netlists=${VRX_NETLISTS:-../shared/netlists}
cores=("$@")
[ ${#cores[@]} -gt 0 ] || cores=(serv picorv32 biriscv)
command -v yosys > /dev/null || { echo "yosys is not installed"; exit 2; }
[ -x "$build/bin/vrx2hxb" ] || { echo "no tools in $build/bin (build them first)"; exit 2; }

work=$(mktemp -d)
echo "scratch directory: $work"
status=0

# equiv GOLD GATE LOG: yosys proves the two netlists' top modules equivalent.
equiv() {
    local read_gate="read_json $2"
    [[ $2 == *.v ]] && read_gate="read_verilog $2; proc"
    yosys -q -l "$3" -p "
        read_json $1; hierarchy -auto-top; flatten; splitnets -ports; rename -top gold
        design -stash gold
        $read_gate; hierarchy -auto-top; flatten; splitnets -ports; rename -top gate
        design -stash gate
        design -copy-from gold -as gold gold; design -copy-from gate -as gate gate
        equiv_make -inames gold gate equiv; hierarchy -top equiv
        equiv_simple -seq 5; equiv_induct -seq 5; equiv_status -assert" > /dev/null 2>&1
}

for core in "${cores[@]}"; do
    source_gz="$netlists/$core/$core.json.gz"
    if [ ! -f "$source_gz" ]; then
        echo "$core: skipped ($source_gz is missing)"
        continue
    fi
    gzip -dc "$source_gz" > "$work/$core.json"
    # The design-rule check's warnings (unconnected pins) go to the log.
    "$build/bin/vrx2hxb" -q -o "$work/$core.hxb" "$work/$core.json" 2> "$work/$core.convert.log"
    outputs=("$work/$core.out.json")
    "$build/bin/hxb2vrx" -q "$work/$core.hxb" "$work/$core.out.json" 2>> "$work/$core.convert.log"
    # Structural Verilog too, where hxb2vrx writes it (else .v is VRX text).
    "$build/bin/hxb2vrx" -q "$work/$core.hxb" "$work/$core.out.v" 2>> "$work/$core.convert.log"
    grep -q '^ *module ' "$work/$core.out.v" && outputs+=("$work/$core.out.v")
    for out in "${outputs[@]}"; do
        start=$(date +%s)
        if equiv "$work/$core.json" "$out" "$out.log"; then
            result="equivalent"
        else
            result="NOT PROVEN (see $out.log)"
            status=1
        fi
        echo "$core: JSON -> database -> ${out##*.out.}: $result ($(($(date +%s) - start)) s)"
    done
done
exit $status
