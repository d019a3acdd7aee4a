#!/usr/bin/env python3
"""The tools as whole processes against ABC and yosys, on the same circuits.

    bench/tool_runs.py [--build-dir DIR] [--reps N] [--cpu] [--quick] [--tsv]

Runs vrx2hxb (text -> database file) and hxb2vrx (database file -> text) on
hyp (214,463 gates, from the EPFL set) and syn1m (1,000,256 generated gates),
and ABC's and yosys's read_blif (and read_blif; write_blif) on the same
circuits as BLIF, each command once per round, rounds alternating; a figure
is the median over the rounds. A peer's write alone is its read-and-write run
less its read run of the same round; where that median is not above zero, the
write is lost in the runs' spread and no ratio is given. Wall time (--cpu: user + system time,
steadier on a busy machine) and peak memory (ru_maxrss) come from os.wait4
on each process; bytes per pin divide the peak by the pins of our database. The time per doubling is that of vrx2hxb on generated
netlists of 250k to 2M gates (the 1M point is syn1m itself).

Prints the table "figure | ours | ABC | yosys | ratio | target" (Markdown),
or with --tsv one line per row for bench/run.sh. A ratio is the peer's
figure over ours: above 1, ours is faster or smaller. --quick: hyp only, one
round, 125k to 500k gates: a check of the script, not a measurement.
Needs vrx2hxb, hxb2vrx and builder_bench (for the pin counts) in DIR/bin;
the netlists come from VRX_NETLISTS (default ../shared/netlists).
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(argv):
    """(wall seconds, CPU seconds, peak KiB) of one process; raises when it fails."""
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if child.returncode != 0:
        raise RuntimeError(f"exit status {child.returncode}: {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


class Netlists:
    """The circuits as VRX and BLIF in a work folder, made once."""

    def __init__(self, source, work):
        self.source, self.work = source, work

    def _make(self, name, script, args):
        vrx = os.path.join(self.work, name + ".vrx")
        blif = os.path.join(self.work, name + ".blif")
        if not os.path.exists(vrx):
            print(f"tool_runs.py: making {name} ...", file=sys.stderr)
            path = os.path.join(self.source, script)
            subprocess.run([sys.executable, path, *args, "-o", vrx], check=True)
            subprocess.run([sys.executable, path, *args, "--blif", "-o", blif], check=True)
        return vrx, blif

    def epfl(self, name):
        return self._make(name, "aig2vrx.py", [os.path.join(self.source, "epfl", name + ".aig")])

    def generated(self, gates):
        return self._make(f"gen{gates}", "gen_vrx.py", ["--gates", str(gates)])


class Plan:
    """Commands run once per round, in order; results kept per command."""

    def __init__(self, cpu):
        self.cpu = cpu
        self.commands = {}  # key -> argv
        self.walls = {}
        self.peaks = {}

    def add(self, key, argv):
        self.commands[key] = argv
        self.walls[key] = []
        self.peaks[key] = []

    def rounds(self, count):
        for r in range(count):
            print(f"tool_runs.py: round {r + 1} of {count} ...", file=sys.stderr)
            for key, argv in self.commands.items():
                wall, cpu, peak = run(argv)
                self.walls[key].append(cpu if self.cpu else wall)
                self.peaks[key].append(peak)

    def wall(self, key):
        return statistics.median(self.walls[key])

    def peak_bytes(self, key):
        return statistics.median(self.peaks[key]) * 1024

    def write_only(self, both, read):
        """Median over the rounds of (read and write) less read."""
        return statistics.median(b - r for b, r in zip(self.walls[both], self.walls[read]))


def pins_of(bench, vrx):
    out = subprocess.run([bench, "--time", vrx, "--reps", "1"], check=True,
                         capture_output=True, text=True).stdout
    fields = dict(f.split("=", 1) for f in out.split() if "=" in f)
    return int(fields["pins"])


def plan_circuit(plan, name, vrx, blif, tools, work):
    hxb = os.path.join(work, name + ".hxb")
    blif_out = os.path.join(work, name + ".out.blif")
    subprocess.run([tools["vrx2hxb"], "-q", "-o", hxb, vrx], check=True)
    plan.add((name, "ours", "in"), [tools["vrx2hxb"], "-q", "-o", hxb, vrx])
    plan.add((name, "ours", "out"), [tools["hxb2vrx"], "-q", hxb, os.path.join(work, name + ".out.vrx")])
    plan.add((name, "abc", "r"), ["berkeley-abc", "-c", f"read_blif {blif}"])
    plan.add((name, "abc", "rw"), ["berkeley-abc", "-c", f"read_blif {blif}; write_blif {blif_out}"])
    plan.add((name, "yosys", "r"), ["yosys", "-q", "-p", f"read_blif {blif}"])
    plan.add((name, "yosys", "rw"), ["yosys", "-q", "-p", f"read_blif {blif}; write_blif {blif_out}"])


def ratios(ours, abc, yosys):
    return f"{abc / ours:.2f}x ABC, {yosys / ours:.2f}x yosys"


def write_ratios(ours, abc, yosys):
    """ratios() for a peer's write alone, which is a difference of two runs: one
    that is not above zero lies within their spread and gives no ratio."""
    def one(peer, name):
        return f"{peer / ours:.2f}x {name}" if peer > 0 else f"no ratio to {name} (write within noise)"

    return f"{one(abc, 'ABC')}, {one(yosys, 'yosys')}"


def time_rows(plan, name, rows):
    unit = "CPU s" if plan.cpu else "s"
    ours = plan.wall((name, "ours", "in"))
    abc, yosys = plan.wall((name, "abc", "r")), plan.wall((name, "yosys", "r"))
    rows.append((f"vrx2hxb, text -> database file, {name}, {unit} (peers: read_blif)",
                 f"{ours:.3f}", f"{abc:.3f}", f"{yosys:.3f}", ratios(ours, abc, yosys),
                 ">= 3x ABC, >= 10x yosys"))
    ours = plan.wall((name, "ours", "out"))
    abc = plan.write_only((name, "abc", "rw"), (name, "abc", "r"))
    yosys = plan.write_only((name, "yosys", "rw"), (name, "yosys", "r"))
    rows.append((f"hxb2vrx, database file -> text, {name}, {unit} (peers: write_blif alone)",
                 f"{ours:.3f}", f"{abc:.3f}", f"{yosys:.3f}", write_ratios(ours, abc, yosys),
                 ">= 1x ABC, >= 5x yosys"))


def memory_rows(plan, name, pins, rows):
    def cell(key):
        peak = plan.peak_bytes(key)
        return peak / pins, f"{peak / pins:.0f} ({peak / 2**20:.0f} MiB)"

    for tool, ours_key, peer, target, what in (
        ("vrx2hxb", "in", "r", "<= 120", "reading text (peers: read_blif)"),
        ("hxb2vrx", "out", "rw", "<= 100", "holding the design (peers: read and write)"),
    ):
        ours, ours_text = cell((name, "ours", ours_key))
        abc, abc_text = cell((name, "abc", peer))
        yosys, yosys_text = cell((name, "yosys", peer))
        rows.append((f"{tool} peak memory, {what}, {name}, {pins:,} pins, B/pin",
                     ours_text, abc_text, yosys_text, ratios(ours, abc, yosys), target))


def scaling_rows(plan, sizes, rows):
    worst = None
    for small, large in zip(sizes, sizes[1:]):
        a, b = plan.wall(("scale", small)), plan.wall(("scale", large))
        worst = b / a if worst is None else max(worst, b / a)
        rows.append((f"vrx2hxb time per doubling, {small:,} -> {large:,} gates",
                     f"{b / a:.2f} ({a:.3f} -> {b:.3f} {'CPU s' if plan.cpu else 's'})", "-", "-", "-", "<= 2.3"))
    rows.append((f"vrx2hxb time per doubling, worst, {sizes[0]:,} -> {sizes[-1]:,} gates",
                 f"{worst:.2f}", "-", "-", "-", "<= 2.3"))


def markdown(rows):
    header = ("figure", "ours", "ABC", "yosys", "ratio", "target")
    table = [header, *rows]
    widths = [max(len(r[i]) for r in table) for i in range(len(header))]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in table]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--reps", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--cpu", action="store_true", help="CPU time instead of wall time")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--tsv", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.reps = 1
    source = os.environ.get("VRX_NETLISTS", os.path.join(ROOT, "..", "shared", "netlists"))
    if not os.path.exists(os.path.join(source, "gen_vrx.py")):
        sys.exit(f"tool_runs.py: no netlists in {source} (set VRX_NETLISTS)")
    bin_dir = os.path.join(args.build_dir, "bin")
    tools = {t: os.path.join(bin_dir, t) for t in ("vrx2hxb", "hxb2vrx", "builder_bench")}
    for path in tools.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"tool_runs.py: {path} not found; build it first")
    for peer in ("berkeley-abc", "yosys"):
        if shutil.which(peer) is None:
            sys.exit(f"tool_runs.py: {peer} not installed (bench/peers.sh installs it)")

    # SIGTERM and SIGHUP end the run through the clean-up below, as Ctrl-C does.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda signum, _frame: sys.exit(128 + signum))
    work = tempfile.mkdtemp(prefix="vrx-tool-runs-", dir=os.environ.get("TMPDIR"))
    try:
        rows = measure(args, Netlists(source, work), tools, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.tsv:
        for r in rows:
            print("tools\t" + "\t".join(r))
    else:
        print(markdown(rows))


def measure(args, netlists, tools, work):
    circuits = {"hyp": netlists.epfl("hyp")}
    sizes = [125_000, 250_000, 500_000] if args.quick else [250_000, 500_000, 1_000_000, 2_000_000]
    if not args.quick:
        circuits["syn1m"] = netlists.generated(1_000_000)
    plan = Plan(args.cpu)
    pins = {}
    for name, (vrx, blif) in circuits.items():
        pins[name] = pins_of(tools["builder_bench"], vrx)
        plan_circuit(plan, name, vrx, blif, tools, work)
    scale_out = os.path.join(work, "scale.hxb")
    for gates in sizes:
        vrx, _ = netlists.generated(gates)
        plan.add(("scale", gates), [tools["vrx2hxb"], "-q", "-o", scale_out, vrx])
    plan.rounds(args.reps)
    rows = []
    for name in circuits:
        time_rows(plan, name, rows)
    for name in circuits:
        memory_rows(plan, name, pins[name], rows)
    scaling_rows(plan, sizes, rows)
    return rows


if __name__ == "__main__":
    main()
