"""Every function used as a typed caller would; checked by mypy in strict mode, and run."""

from typing import Literal

import numpy as np
import numpy.typing as npt

import vendrel_quantum as vq


def main() -> float:
    couplings: npt.NDArray[np.float64] = np.array([[0.0, 1.0], [1.0, 0.0]])
    fields: npt.NDArray[np.float64] = np.array([0.5, 0.5])
    ids: npt.NDArray[np.uint32] = vq.row_major_site_ids(2, 1)
    pairs, coefficients = vq.resolve_ising_interactions(couplings)
    states: npt.NDArray[np.uint8] = vq.basis_states(2, None)
    matrix: npt.NDArray[np.complex128] = vq.tfim_matrix(couplings, fields, basis="x")
    energy, vector, residual = vq.tfim_ground_state(couplings, fields)
    observables = vq.tfim_observables(couplings, fields, vector, axis="x", correlation=(0, 1))
    correlation: tuple[float, float] = observables.get("correlation", (0.0, 0.0))
    axis: Literal["x", "y", "z"] = observables["axis"]
    heisenberg = vq.heisenberg_matrix(couplings)
    rydberg = vq.rydberg_matrix(couplings, fields, fields)
    statistics = vq.tdvp_estimate(
        np.ones(2), np.zeros(2, dtype=np.complex128), np.ones((2, 1), dtype=np.complex128), mode="imaginary_time"
    )
    solution = vq.tdvp_solve(statistics["qgt"], statistics["rhs"], shift=1e-3)
    converged: bool = solution["converged"]
    samples: int = statistics["samples"]
    mean: complex = statistics["energy_mean"]
    x_ground = vq.tfim_ground_state(couplings, fields, basis="x")[0]
    y_heisenberg = vq.heisenberg_matrix(couplings, basis="y")
    try:
        vq.basis_states(0, None)
    except vq.InputError as error:
        message: str = error.args[0]
        assert message
    total = float(ids.sum() + pairs.sum() + coefficients.sum() + states.sum())
    total += float(matrix.real.sum() + heisenberg.real.sum() + rydberg.real.sum())
    total += float(y_heisenberg.real.sum()) + x_ground + samples + mean.real + len(axis)
    return total + energy + residual + observables["energy_variance"] + correlation[0] + float(converged)


if __name__ == "__main__":
    print(main())
