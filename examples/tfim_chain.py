"""Main example: the ground state of an open transverse-field Ising chain across the field sweep.

Prints a table and, when matplotlib is installed, saves the magnetisation and the order parameter
against the field as a PNG: at --output, by default build/demo/tfim_chain.png in the repository (the
path `make demo` uses). The path is printed.

For H = -J sum Z_i Z_{i+1} - h sum X_i on an open chain, the ground state goes from the ordered
(ferromagnetic, |<Z>| large) regime at small h to the paramagnet (<X> -> 1) at large h. Every number
is exact: the ground state comes from the Jacobi eigensolver and the observables from the dense matrix.
"""

import argparse
import pathlib

import numpy as np

import vendrel_quantum as vq

SITES = 9
DEFAULT_PLOT = pathlib.Path(__file__).resolve().parents[1] / "build" / "demo" / "tfim_chain.png"
ORDER_LABEL = f"sqrt(<Z_0 Z_{SITES - 1}>)"
FIELDS = (0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0)


def open_chain(sites: int, coupling: float = 1.0) -> np.ndarray:
    couplings = np.zeros((sites, sites))
    for i in range(sites - 1):
        couplings[i, i + 1] = couplings[i + 1, i] = coupling
    return couplings


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_PLOT, help="where to save the plot (PNG)")
    output = parser.parse_args().output
    print(f"vendrel_quantum {vq.__version__}: open TFIM chain of {SITES} sites, J = 1")
    couplings = open_chain(SITES)
    rows = []
    print(f"{'h':>5} {'E0 / site':>12} {'variance':>10} {'<X> / site':>11} {ORDER_LABEL:>17} {'residual':>10}")
    for field in FIELDS:
        fields = np.full(SITES, field)
        energy, state, residual = vq.tfim_ground_state(couplings, fields)
        along_x = vq.tfim_observables(couplings, fields, state, axis="x")
        along_z = vq.tfim_observables(couplings, fields, state, axis="z", correlation=(0, SITES - 1))
        # The z magnetisation of a finite chain vanishes by symmetry; the end-to-end correlation
        # <Z_0 Z_{n-1}> shows the order instead.
        order = np.sqrt(max(along_z["correlation"][0], 0.0))
        variance = along_x["energy_variance"]
        assert variance < 1e-9, f"the ground state's energy variance should be at the rounding level, got {variance}"
        rows.append((field, along_x["magnetization_density"], order))
        print(
            f"{field:5.2f} {energy / SITES:12.6f} {variance:10.1e} {along_x['magnetization_density']:11.6f} "
            f"{order:17.6f} {residual:10.1e}"
        )
    print(f"magnetisation <Z> / site at h = {FIELDS[-1]}: {along_z['magnetization_density']:.2e} (zero by symmetry)")
    save_plot(rows, output)


def save_plot(rows: list[tuple[float, float, float]], output: pathlib.Path) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: the table above is the result")
        return
    fields, along_x, order = zip(*rows)
    figure, axes = plt.subplots(figsize=(6, 4))
    axes.plot(fields, along_x, "o-", label=r"$\langle X \rangle$ per site (transverse magnetisation)")
    axes.plot(fields, order, "s-", label=rf"$\sqrt{{\langle Z_0 Z_{{{SITES - 1}}} \rangle}}$ (end-to-end order)")
    axes.set_xlabel("transverse field h / J")
    axes.set_ylabel("ground-state expectation value")
    axes.set_title(f"Transverse-field Ising chain, open, {SITES} sites, J = 1:\nground state across the field")
    axes.set_ylim(-0.02, 1.05)
    axes.grid(alpha=0.3)
    axes.legend()
    figure.tight_layout()
    output.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(output, dpi=120)
    print(f"saved the plot to {output}")


if __name__ == "__main__":
    main()
