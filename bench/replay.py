"""The exact ground state against its data-movement floor and against one-thread NumPy eigh.

Per size: the C++ replay benchmark (build/bench/vendrel_replay_bench) logs the pivot sequence of the
solver on the open chain with J = h = 1 (z basis), replays it on 2 by 2 tiles doing only each
rotation's angle, arithmetic and memory traffic (the floor), checks that the replay ends on the solver's
bits, and times a whole solve and a replay interleaved, best of N rounds. Then tfim_ground_state and
numpy.linalg.eigh(tfim_matrix(J, h)) with NumPy's BLAS held to one thread are timed interleaved in this
process, best of N rounds. Every time is the processor time of the timing thread, not the wall clock: the
machine is shared, and a wall clock counts the waits for a core. The table goes to stdout and into the replay section of bench/results.md.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import inputs  # noqa: E402
import run  # noqa: E402

SECTION_START = "<!-- replay table: written by bench/replay.py -->"
SECTION_END = "<!-- end of replay table -->"


def floor_rows(binary, sites, rounds):
    """The replay benchmark's line for one size: rotations, solver and floor milliseconds, same bits."""
    output = subprocess.run([binary, str(sites), str(sites), str(rounds)], check=True, capture_output=True,
                            text=True).stdout
    fields = output.strip().splitlines()[-1].split()
    return {"rotations": int(fields[2]), "solver": float(fields[3]) / 1e3, "floor": float(fields[4]) / 1e3,
            "same_bits": fields[6]}


def best_thread_seconds(fns, rounds):
    """Each named callable once untimed, then `rounds` rounds in which each runs once, in an order that
    turns each round; each gets its best processor time of this thread (time.thread_time), which leaves
    out the time spent waiting for a core on a shared machine. Calls shorter than 20 ms run in loops."""
    loops = {}
    for name, fn in fns.items():
        start = time.thread_time()
        fn()
        loops[name] = max(1, int(0.02 / max(time.thread_time() - start, 1e-6)))
    best = {name: float("inf") for name in fns}
    names = list(fns)
    for round_index in range(rounds):
        for name in names[round_index % len(names):] + names[:round_index % len(names)]:
            start = time.thread_time()
            for _ in range(loops[name]):
                fns[name]()
            best[name] = min(best[name], (time.thread_time() - start) / loops[name])
    return best


def eigh_rows(vq, sites, rounds):
    """tfim_ground_state and one-thread eigh of the same matrix (its build timed on both sides)."""
    J, h = inputs.ground_state_args(sites)
    one_thread = run.OneThreadBlas()
    if one_thread.unavailable:
        sys.exit(f"cannot hold NumPy's BLAS to one thread: {one_thread.unavailable}")

    def eigh_one_thread():
        matrix = vq.tfim_matrix(J, h)
        with one_thread:
            return np.linalg.eigh(matrix)

    return best_thread_seconds({"ours": lambda: vq.tfim_ground_state(J, h), "eigh": eigh_one_thread}, rounds)


def table(rows):
    lines = ["| sites | rotations | solver | floor | solver/floor | ours (Python) | eigh 1 thread | ours/eigh | "
             "floor/eigh | same bits |", "|---|---|---|---|---|---|---|---|---|---|"]
    for sites, row in rows:
        lines.append(f"| {sites} | {row['rotations']:,} | {run.fmt_time(row['solver'])} | "
                     f"{run.fmt_time(row['floor'])} | {row['solver'] / row['floor']:.2f} | "
                     f"{run.fmt_time(row['ours'])} | {run.fmt_time(row['eigh'])} | {row['ours'] / row['eigh']:.2f} | "
                     f"{row['floor'] / row['eigh']:.2f} | {row['same_bits']} |")
    return "\n".join(lines)


def write_section(path, text):
    """Puts `text` between the replay markers of `path`, or appends a section holding them."""
    with open(path) as handle:
        content = handle.read()
    block = f"{SECTION_START}\n{text}\n{SECTION_END}"
    if SECTION_START in content and SECTION_END in content:
        head, rest = content.split(SECTION_START, 1)
        content = head + block + rest.split(SECTION_END, 1)[1]
    else:
        content = content.rstrip("\n") + f"\n\n{run.REPLAY_HEADING}\n\n{block}\n"
    with open(path, "w") as handle:
        handle.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--first", type=int, default=6, help="smallest number of sites")
    parser.add_argument("--last", type=int, default=10, help="largest number of sites")
    parser.add_argument("--rounds", type=int, default=3, help="timed rounds per side (best one kept)")
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "bench", "vendrel_replay_bench"))
    parser.add_argument("--output", default=os.path.join(HERE, "results.md"), help="Markdown file to update")
    parser.add_argument("--no-write", action="store_true", help="print the table only")
    options = parser.parse_args()

    vq, module_dir, _ = run.snapshot_module()
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    load = os.getloadavg()[0]
    rows = []
    try:
        for sites in range(options.first, options.last + 1):
            row = floor_rows(options.binary, sites, options.rounds)
            row.update(eigh_rows(vq, sites, options.rounds))
            rows.append((sites, row))
            print(table(rows[-1:]).splitlines()[-1], flush=True)
    finally:
        shutil.rmtree(module_dir, ignore_errors=True)
    text = (f"Run {started}, 1-minute load {load:.2f} at the start, best of {options.rounds} rounds "
            f"(`make bench-replay`). solver and floor: C++ (bench/jacobi_replay.cpp), interleaved in one "
            "process; ours and eigh: Python, interleaved in one process; processor time of the timing thread.\n\n" + table(rows))
    print()
    print(text)
    if not options.no_write:
        write_section(options.output, text)


if __name__ == "__main__":
    main()
