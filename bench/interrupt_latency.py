"""Ctrl-C latency of every long call: milliseconds from the signal to the exception reaching the caller.

Runs the long calls of tests/python/test_interrupts.py one by one; a separate process sends SIGINT
(as a terminal's Ctrl-C does) 0.3 s into each call and notes when. Usage:
    PYTHONPATH=build/src/python .venv/bin/python bench/interrupt_latency.py [case ...] [--rounds N]
"""

import argparse
import pathlib
import signal
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
import test_interrupts as cases  # noqa: E402


class Stopped(Exception):
    pass


def stop(signum, frame):
    raise Stopped


def latency_ms(name):
    function, args = cases.LONG_CALLS[name]()
    sender = cases.send_ctrl_c_after(0.3)
    stopped = None
    try:
        function(*args)
    except Stopped:
        stopped = time.monotonic()
    sent = float(sender.communicate()[0])
    return float("nan") if stopped is None else 1000.0 * (stopped - sent)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("names", nargs="*", default=sorted(cases.LONG_CALLS))
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    signal.signal(signal.SIGINT, stop)
    print(f"| call | median ms | max ms | ({options.rounds} rounds) |\n|---|---|---|---|")
    for name in options.names:
        values = [latency_ms(name) for _ in range(options.rounds)]
        print(f"| {name} | {statistics.median(values):.1f} | {max(values):.1f} | |", flush=True)


if __name__ == "__main__":
    main()
