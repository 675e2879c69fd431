"""How a ground state fails once its couplings are too large for the eigensolver's absolute thresholds.

    PYTHONPATH=build/src/python .venv/bin/python bench/threshold_scale.py [--scales 1e8 1e10] [--sites 5 6 7 8]

For each scale s and size n: one tfim_ground_state call on the open chain with J = h = s, its wall
seconds, and how it ended: the energy, "budget" (every rotation the solver allows, 100 (2^(n+1))^2,
spent without reaching the 1e-13 off-diagonal threshold) or "residual" (the rotations ended, the 1e-8
residual check failed).
"""

import argparse
import time

import numpy as np
import vendrel_quantum as vq


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scales", type=float, nargs="+", default=[1.0, 1e4, 1e8, 1e10])
    parser.add_argument("--sites", type=int, nargs="+", default=[5, 6, 7, 8])
    options = parser.parse_args()
    for scale in options.scales:
        for n in options.sites:
            upper = np.diag(np.ones(n - 1), 1)
            couplings, fields = (upper + upper.T) * scale, np.ones(n) * scale
            start = time.monotonic()
            try:
                energy = vq.tfim_ground_state(couplings, fields)[0]
                outcome = f"energy {energy:.6g}"
            except vq.NumericalError as error:
                budget = 100 * (2 << n) ** 2
                outcome = "budget" if str(error).endswith(f" {budget} iterations") else "residual"
                outcome += f" ({error})"
            print(f"scale {scale:g}, {n} sites: {time.monotonic() - start:.2f} s, {outcome}", flush=True)


if __name__ == "__main__":
    main()
