"""The figures of the README's Reliability section, each measured in fresh processes.

    PYTHONPATH=build/src/python .venv/bin/python bench/reliability.py CASE [--runs N]

Cases:
  first-touch   tfim_matrix at 13 sites: the first call of a fresh process and the second, wall and
                CPU seconds (CPU time is disturbed less by a busy machine)
  matrix-ctrl-c tfim_matrix at 14 sites (4 GiB): ms from a Ctrl-C sent 0.3 s into the first call to
                the handler's exception
  ctrl-c-storm  tdvp_estimate of 16384 samples and 256 parameters while another process sends Ctrl-C
                every 40 ms, the handler counting and returning (giving up after 200)
  thread        tfim_ground_state at 9 sites in a thread: how long a Ctrl-C sent 0.1 s in waits
Each run is a new interpreter; the medians and ranges over the runs are printed.
"""

import argparse
import os
import statistics
import subprocess
import sys

PRELUDE = """
import os, signal, subprocess, sys, threading, time
import numpy as np
import vendrel_quantum as vq

def chain(n):
    J = np.diag(np.ones(n - 1), 1)
    return J + J.T, np.ones(n)

class Stopped(Exception):
    pass

def stop(signum, frame):
    raise Stopped

def send(seconds, signum=signal.SIGINT, every=False):
    loop = f"while True:\\n    time.sleep({seconds})\\n    os.kill({os.getpid()}, {int(signum)})"
    once = f"time.sleep({seconds}); t = time.monotonic(); os.kill({os.getpid()}, {int(signum)}); print(t)"
    code = "import os, time\\n" + (loop if every else once)
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
"""

CASES = {
    "first-touch": ("""
J, h = chain(13)
def timed():
    wall, cpu = time.monotonic(), time.process_time()
    vq.tfim_matrix(J, h)
    return time.monotonic() - wall, time.process_time() - cpu
(cold_wall, cold_cpu), (warm_wall, warm_cpu) = timed(), timed()
print(cold_wall, cold_cpu, warm_wall, warm_cpu)
""", ["cold wall s", "cold CPU s", "warm wall s", "warm CPU s"]),
    "matrix-ctrl-c": ("""
J, h = chain(14)
signal.signal(signal.SIGINT, stop)
sender = send(0.3)
try:
    vq.tfim_matrix(J, h)
    stopped = float("nan")
except Stopped:
    stopped = time.monotonic()
signal.signal(signal.SIGINT, signal.SIG_IGN)
print(1000 * (stopped - float(sender.communicate()[0])))
""", ["latency ms"]),
    "ctrl-c-storm": ("""
n, p = 16384, 256
rng = np.random.default_rng(0)
w, e = rng.random(n), rng.normal(size=n) + 1j * rng.normal(size=n)
d = rng.normal(size=(n, p)) + 1j * rng.normal(size=(n, p))
start = time.monotonic()
quiet = vq.tdvp_estimate(w, e, d)
alone = time.monotonic() - start
count = [0]
def handler(signum, frame):
    count[0] += 1
    if count[0] >= 200:
        raise Stopped
signal.signal(signal.SIGINT, handler)
storm = send(0.04, every=True)
start = time.monotonic()
try:
    got = vq.tdvp_estimate(w, e, d)
    same = got["qgt"].tobytes() == quiet["qgt"].tobytes() and got["rhs"].tobytes() == quiet["rhs"].tobytes()
except Stopped:
    same = float("nan")
took = time.monotonic() - start
storm.kill()
storm.wait()
signal.signal(signal.SIGINT, signal.SIG_IGN)
print(alone, took, count[0], float(same))
""", ["alone s", "under the storm s", "signals handled", "same bits (1 yes, nan: gave up)"]),
    "thread": ("""
J, h = chain(9)
signal.signal(signal.SIGINT, stop)
worker = threading.Thread(target=vq.tfim_ground_state, args=(J, h))
sender = send(0.1)
try:
    worker.start()
    worker.join()
    stopped = float("nan")
except Stopped:
    stopped = time.monotonic()
signal.signal(signal.SIGINT, signal.SIG_IGN)
worker.join()
print(1000 * (stopped - float(sender.communicate()[0])))
""", ["Ctrl-C waited ms"]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    code, names = CASES[options.case]
    rows = []
    for _ in range(options.runs):
        out = subprocess.run([sys.executable, "-c", PRELUDE + code], capture_output=True, text=True, env=os.environ)
        if out.returncode != 0:
            sys.exit(out.stderr)
        rows.append([float(v) for v in out.stdout.split()])
        print(" ".join(f"{v:.3g}" for v in rows[-1]), flush=True)
    for i, name in enumerate(names):
        column = [row[i] for row in rows]
        print(f"{name}: median {statistics.median(column):.3g}, range {min(column):.3g} to {max(column):.3g}")


if __name__ == "__main__":
    main()
