"""Main example: the quantum phase transition of the transverse-field Ising chain, seen on small rings.

For H = -J sum_i Z_i Z_{i+1} - h sum_i X_i on a ring of n sites, the ground state is ordered
(ferromagnetic along Z) for h < J and a paramagnet polarised along X for h > J; the infinite chain
turns from one to the other at the critical field h/J = 1. Finite rings show the transition as a
crossover that sharpens as n grows:

- the order parameter m_z = sqrt(<(sum_i Z_i / n)^2>) = sqrt(sum_ij <Z_i Z_j>) / n goes from 1
  towards 0, the more steeply past h/J = 1 the longer the ring (the magnetisation <Z_i> itself
  vanishes on every finite ring by symmetry);
- the transverse magnetisation <X_i> rises from 0 towards 1, steepest near h/J = 1;
- at the critical point m_z falls with the ring's length as n^(-1/8) (the exponent beta/nu of the
  two-dimensional Ising class), so the curves of n^(1/8) m_z for different n cross at h/J = 1:
  growing with n below it (order), shrinking above it (disorder).

Every number is exact. The ground states come from the eigensolver in the x basis, the faster route
(the Hadamard-rotated frame, whose matrix splits into two parity blocks), so the observables are
asked for in the same frame: `basis="x"`, and the Pauli axes swapped (the model's X is `axis="z"`
there, its Z `axis="x"`).

Prints a table and, when matplotlib is installed, saves a plot of the three quantities against the
field at --output, by default build/demo/tfim_chain.png in the repository (the path `make demo` uses).
"""

from __future__ import annotations

import argparse
import pathlib
import time
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

import vendrel_quantum as vq

DEFAULT_SIZES = (5, 7, 9)
DEFAULT_POINTS = 41
MAX_FIELD = 2.0
DEFAULT_PLOT = pathlib.Path(__file__).resolve().parents[1] / "build" / "demo" / "tfim_chain.png"
ORDER_LABEL = "sqrt(<(sum Z_i / n)^2>)"


@dataclass(frozen=True)
class ChainPoint:
    """The ground state of one ring at one field, in the model's terms (J = 1)."""

    sites: int
    field: float
    energy_per_site: float
    transverse: float  # <X_i>, the same on every site of the ring
    order: float  # sqrt(<(sum_i Z_i / n)^2>)
    variance: float  # of the energy, zero up to rounding for an eigenstate


def ring(sites: int, coupling: float = 1.0) -> npt.NDArray[np.float64]:
    """The coupling matrix of a ring: J between neighbours (site n - 1 next to site 0), on both triangles."""
    couplings = np.zeros((sites, sites))
    for i in range(sites):
        j = (i + 1) % sites
        couplings[i, j] = couplings[j, i] = coupling
    return couplings


def chain_point(sites: int, field: float) -> ChainPoint:
    """One point: the ground state in the x basis, measured in the same frame."""
    couplings, fields = ring(sites), np.full(sites, field)
    energy, state, _ = vq.tfim_ground_state(couplings, fields, basis="x")
    # In the x frame the model's X is the frame's Z: axis="z" gives <X_i>.
    moments = vq.tfim_observables(couplings, fields, state, basis="x", axis="z")
    # ... and the model's Z is the frame's X: axis="x" gives <Z_i Z_j>.
    pairs = sum(
        vq.tfim_observables(couplings, fields, state, basis="x", axis="x", correlation=(i, j))["correlation"][0]
        for i in range(sites)
        for j in range(i + 1, sites)
    )
    order_squared = (sites + 2.0 * pairs) / sites**2  # sum over i, j of <Z_i Z_j>, with <Z_i Z_i> = 1
    return ChainPoint(
        sites=sites,
        field=field,
        energy_per_site=energy / sites,
        transverse=moments["magnetization_density"],
        order=float(np.sqrt(max(order_squared, 0.0))),
        variance=moments["energy_variance"],
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__ and __doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=list(DEFAULT_SIZES), help="ring lengths (default 5 7 9)")
    parser.add_argument("--points", type=int, default=DEFAULT_POINTS, help=f"fields evenly spaced in [0, {MAX_FIELD}]")
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_PLOT, help="where to save the plot (PNG)")
    args = parser.parse_args()
    sizes: list[int] = sorted(args.sizes)
    fields = [float(field) for field in np.linspace(0.0, MAX_FIELD, args.points)]

    print(f"vendrel_quantum {vq.__version__}: transverse-field Ising rings of {', '.join(map(str, sizes))} sites, J = 1")
    start = time.perf_counter()
    curves = {sites: [chain_point(sites, field) for field in fields] for sites in sizes}
    elapsed = time.perf_counter() - start
    worst = max(point.variance for curve in curves.values() for point in curve)
    assert worst < 1e-9, f"a ground state's energy variance should be at the rounding level, got {worst}"

    print(f"<X>: transverse magnetisation <X_i>; m_z: the order parameter {ORDER_LABEL}")
    print(f"{'h/J':>5} " + " ".join(f"{f'<X> n={n}':>9} {f'm_z n={n}':>9}" for n in sizes))
    for index, field in enumerate(fields):
        cells = " ".join(f"{curves[n][index].transverse:9.5f} {curves[n][index].order:9.5f}" for n in sizes)
        print(f"{field:5.2f} {cells}")
    for smaller, larger in zip(sizes, sizes[1:]):
        crossing = scaled_crossing(curves[smaller], curves[larger])
        where = "none in the range" if crossing is None else f"h/J = {crossing:.3f}"
        print(f"n^(1/8) m_z of n = {smaller} and n = {larger} cross at {where} (the critical field is 1)")
    print(f"{len(sizes) * len(fields)} ground states in {elapsed:.1f} s; largest energy variance {worst:.1e}")
    save_plot(curves, args.output)


def scaled_order(curve: list[ChainPoint]) -> npt.NDArray[np.float64]:
    """n^(1/8) m_z along a curve: independent of n at the critical field, up to corrections."""
    return np.array([point.sites ** 0.125 * point.order for point in curve])


def scaled_crossing(smaller: list[ChainPoint], larger: list[ChainPoint]) -> float | None:
    """The field at which n^(1/8) m_z of the larger ring first drops below that of the smaller one."""
    fields = np.array([point.field for point in smaller])
    gap = scaled_order(larger) - scaled_order(smaller)
    for index in range(1, len(gap)):
        if gap[index - 1] > 0.0 >= gap[index]:
            # Linear interpolation between the two fields around the sign change.
            share = gap[index - 1] / (gap[index - 1] - gap[index])
            return float(fields[index - 1] + share * (fields[index] - fields[index - 1]))
    return None


def save_plot(curves: dict[int, list[ChainPoint]], output: pathlib.Path) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: the table above is the result")
        return
    figure, (order_axes, transverse_axes, scaled_axes) = plt.subplots(1, 3, figsize=(13.5, 4.4))
    for sites, curve in curves.items():
        fields = [point.field for point in curve]
        order_axes.plot(fields, [point.order for point in curve], "o-", markersize=3, label=f"n = {sites}")
        transverse_axes.plot(fields, [point.transverse for point in curve], "o-", markersize=3, label=f"n = {sites}")
        scaled_axes.plot(fields, scaled_order(curve), "o-", markersize=3, label=f"n = {sites}")
    order_axes.set_ylabel(r"order parameter $\sqrt{\langle (\sum_i Z_i / n)^2 \rangle}$")
    order_axes.set_title("Ising order (Pauli Z)")
    transverse_axes.set_ylabel(r"transverse magnetisation $\langle X_i \rangle$")
    transverse_axes.set_title("Polarisation along the field (Pauli X)")
    scaled_axes.set_ylabel(r"$n^{1/8} \sqrt{\langle (\sum_i Z_i / n)^2 \rangle}$")
    scaled_axes.set_title("Finite-size scaling: the curves cross at h/J = 1")
    for axes in (order_axes, transverse_axes, scaled_axes):
        axes.axvline(1.0, color="0.3", linestyle="--", linewidth=1, label="critical field h/J = 1")
        axes.set_xlabel("transverse field h / J")
        axes.set_xlim(0.0, max(point.field for curve in curves.values() for point in curve))
        axes.grid(alpha=0.3)
    order_axes.set_ylim(0.0, 1.05)
    transverse_axes.set_ylim(0.0, 1.05)
    scaled_axes.set_ylim(0.5, 1.35)
    order_axes.legend(loc="lower left")
    figure.suptitle(
        r"Transverse-field Ising ring $H = -J \sum_i Z_i Z_{i+1} - h \sum_i X_i$: exact ground states, "
        "ordered below h/J = 1, paramagnetic above"
    )
    figure.tight_layout()
    output.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(output, dpi=110)
    print(f"saved the plot to {output}")


if __name__ == "__main__":
    main()
