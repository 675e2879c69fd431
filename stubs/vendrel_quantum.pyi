"""Exact and variational numerical kernels for small spin-1/2 lattice models.

Conventions shared by every function
------------------------------------
Sites
    An ``Lx`` by ``Ly`` lattice is numbered row-major, x fastest: site ``(x, y)`` is ``y * Lx + x``.
Basis order
    Basis state ``k`` of ``n`` sites has site ``i`` in ``One`` exactly when bit ``i`` of ``k`` is set:
    site 0 is the least significant bit. ``Zero`` is the +1 eigenstate of Pauli Z, ``One`` the -1
    eigenstate. Every state vector and every matrix row and column follows this order.
Operators
    ``X``, ``Y``, ``Z`` are Pauli matrices (eigenvalues +1 and -1), not spin-1/2 operators.
Coupling matrices
    ``J`` is square, finite, with a zero diagonal and symmetric within 1e-12; the upper entry
    ``J[i, j]`` (``i < j``) is the one used.
Arguments
    Arrays must be ``float64`` or ``complex128`` as documented (never cast; any memory layout is
    accepted); other dtypes, other numbers of dimensions and non-arrays raise ``TypeError`` with the
    note ``while processing '<parameter>'``. Arguments are never modified and results never share
    memory with them.
Errors
    ``InputError`` for refused input, ``NumericalError`` for failed numerics, both subclasses of
    ``VendrelError``; ``MemoryError`` when a call would not fit in the memory available.

The simulation basis of the TFIM
--------------------------------
The model is ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``. ``basis="x"`` writes it in the
Hadamard-rotated frame: with ``U`` the Hadamard gate on every site, the x-basis matrix is
``U H U`` (``-sum J_ij X_i X_j - sum h_i Z_i``), which has the same spectrum, and the x-basis
ground vector is ``U`` times the z-basis one (up to a phase). The frame is a property of the
vector, so:

- pass :func:`tfim_observables` the same ``basis`` as :func:`tfim_ground_state` (energy and
  variance are then the same numbers in both frames);
- ``axis`` is never rotated: it names the Pauli operator applied to the amplitudes as given. In the
  x frame the model's X is the frame's Z and the model's Z the frame's X.

========================================  ===========================  ===========================
Physical quantity of the model            z-basis state (default)      x-basis state
========================================  ===========================  ===========================
energy, energy variance                   ``basis=None`` (or ``"z"``)  ``basis="x"``
transverse magnetisation ``<X_i>``        ``axis="x"``                 ``axis="z"``
Ising order ``<Z_i>``, ``<Z_i Z_j>``      ``axis="z"``                 ``axis="x"``
``<Y_i>`` / ``<Y_i Y_j>``                 ``axis="y"``                 ``axis="y"``; negate ``<Y_i>``
========================================  ===========================  ===========================

The x basis splits the matrix into two blocks of opposite parity, so the ground state takes about a
quarter of the eigensolver's work: the faster route to the same physics, with these arguments.

Documentation at run time
-------------------------
``help()`` and Jupyter's ``?`` show the functions' short run-time docstrings; these stubs carry the
full documentation, which editors and type checkers read.
"""

from typing import Final, Literal, NotRequired, TypeAlias, TypedDict, final, overload

import numpy as np
import numpy.typing as npt

__version__: Final[str]
__all__ = [
    "__version__",
    "VendrelError",
    "InputError",
    "NumericalError",
    "row_major_site_ids",
    "resolve_ising_interactions",
    "basis_states",
    "tfim_matrix",
    "tfim_ground_state",
    "tfim_observables",
    "heisenberg_matrix",
    "rydberg_matrix",
    "tdvp_estimate",
    "tdvp_solve",
]

# Private helper names: they exist only for the type checker, not in the module at run time.
_RealMatrix: TypeAlias = npt.NDArray[np.float64]
_RealVector: TypeAlias = npt.NDArray[np.float64]
_ComplexMatrix: TypeAlias = npt.NDArray[np.complex128]
_ComplexVector: TypeAlias = npt.NDArray[np.complex128]
_PauliAxis: TypeAlias = Literal["x", "y", "z"]
_TfimBasis: TypeAlias = Literal["x", "z"]
_TdvpMode: TypeAlias = Literal["real_time", "imaginary_time"]

class VendrelError(Exception):
    """Base class of the errors the module raises itself; ``args[0]`` is the message."""

@final
class InputError(VendrelError):
    """Refused input: a bad shape, a non-symmetric coupling matrix, an unknown basis or axis, a zero
    state... The message names the offending value."""

@final
class NumericalError(VendrelError):
    """Failed numerics: an eigensolver that does not converge within its absolute thresholds,
    non-finite TDVP statistics, a non-positive sample weight..."""

class _TfimObservables(TypedDict):
    """Result of :func:`tfim_observables` without ``correlation`` (a plain ``dict`` at run time, keys
    in this order)."""

    energy: tuple[float, float]
    energy_density: float
    energy_variance: float
    axis: _PauliAxis
    magnetization_total: float
    magnetization_density: float

class _TfimObservablesWithCorrelation(_TfimObservables):
    """Result of :func:`tfim_observables` with ``correlation=(i, j)``: the key ``correlation`` last."""

    correlation: tuple[float, float]

class _TfimObservablesMaybeCorrelation(_TfimObservables):
    """Result of :func:`tfim_observables` when the type of ``correlation`` does not say whether a pair
    is passed."""

    correlation: NotRequired[tuple[float, float]]

class _TdvpStatistics(TypedDict):
    """Result of :func:`tdvp_estimate` (a plain ``dict`` at run time, keys in this order)."""

    rhs: _RealVector
    qgt: _RealMatrix
    energy_mean: complex
    energy_variance: float
    samples: int

class _TdvpSolution(TypedDict):
    """Result of :func:`tdvp_solve` (a plain ``dict`` at run time, keys in this order)."""

    direction: _RealVector
    residual_norm: float
    iterations: int
    converged: bool

def row_major_site_ids(lx: int, ly: int) -> npt.NDArray[np.uint32]:
    """Canonical row-major site numbering of an ``lx`` by ``ly`` lattice.

    Parameters
    ----------
    lx : int
        Extent along x (the fast index), at least 1.
    ly : int
        Extent along y, at least 1.

    Returns
    -------
    numpy.ndarray of uint32, shape (ly, lx)
        Element ``[y, x]`` is ``y * lx + x``.

    Raises
    ------
    InputError
        An extent of 0 (``"x extent 0 is invalid"``) or a lattice too large to number.
    OverflowError
        A negative extent, or one that does not fit an unsigned integer.
    TypeError
        An extent that is not an integer.

    Examples
    --------
    >>> vq.row_major_site_ids(3, 2)
    array([[0, 1, 2],
           [3, 4, 5]], dtype=uint32)
    """

def resolve_ising_interactions(couplings: _RealMatrix) -> tuple[npt.NDArray[np.uint32], _RealVector]:
    """The pair list a coupling matrix resolves to.

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Symmetric coupling matrix ``J``: finite, zero diagonal, symmetric within 1e-12. The upper
        entry ``J[i, j]`` (``i < j``) is the one used.

    Returns
    -------
    pairs : numpy.ndarray of uint32, shape (n * (n - 1) / 2, 2)
        One row ``(i, j)`` per pair ``i < j``, in row-major order of the upper triangle; zero
        couplings are included.
    coefficients : numpy.ndarray of float64, shape (n * (n - 1) / 2,)
        ``couplings[i, j]`` for each row of ``pairs``.

    Raises
    ------
    InputError
        A matrix that is not square, not finite, has a non-zero diagonal or is not symmetric
        (``"dense coupling matrix differs at (0, 1): 1 versus 1.5"``).
    TypeError
        Not a two-dimensional ``float64`` array.
    """

def basis_states(site_count: int, weight: int | None) -> npt.NDArray[np.uint8]:
    """The computational basis in the canonical order.

    Row ``r`` is a basis state and column ``i`` the occupation of site ``i`` (1 for ``One``, the -1
    eigenstate of Z). The full basis lists state ``k`` in row ``k``: site 0 is the least significant
    bit of ``k``. A fixed-weight sector keeps the same increasing order of ``k``.

    Parameters
    ----------
    site_count : int
        Number of sites ``n``, at least 1; at most 63 for the full basis, no limit for a sector.
    weight : int or None
        ``None`` (it must be passed) for the full basis of ``2**n`` states; an integer ``w`` for the
        states with exactly ``w`` sites in ``One``.

    Returns
    -------
    numpy.ndarray of uint8, shape (dimension, site_count)
        ``dimension`` is ``2**n`` for the full basis and ``comb(n, w)`` for a sector.

    Raises
    ------
    InputError
        ``site_count`` 0, a full basis beyond 63 sites, or a weight above ``site_count``
        (``"Hamming weight 4 exceeds the 3-site system"``).
    OverflowError
        A negative count or weight.
    MemoryError
        A result that does not fit in the memory available.

    Examples
    --------
    >>> vq.basis_states(2, None).tolist()
    [[0, 0], [1, 0], [0, 1], [1, 1]]
    >>> vq.basis_states(3, 1).tolist()
    [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
    """

def tfim_matrix(couplings: _RealMatrix, fields: _RealVector, basis: _TfimBasis | None = None) -> _ComplexMatrix:
    """Dense matrix of the transverse-field Ising Hamiltonian.

    In the z basis (the default) ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``; the x basis
    exchanges X and Z: ``H = -sum_{i<j} J_ij X_i X_j - sum_i h_i Z_i``. Entry ``[r, c]`` is the
    amplitude of basis state ``r`` in ``H`` applied to basis state ``c`` (site 0 is the least
    significant bit of the index).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J`` (ferromagnetic for positive values): finite, zero diagonal, symmetric
        within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    basis : {"z", "x"} or None, optional
        Simulation basis; ``None`` means ``"z"``. ``"x"`` is the Hadamard-rotated frame: the matrix
        ``U H U`` with ``U`` the Hadamard gate on every site, the same spectrum written in another
        basis (see the module documentation). The y basis is refused.

    Returns
    -------
    numpy.ndarray of complex128, shape (2**n, 2**n)
        The Hermitian (here real) matrix of ``H``.

    Raises
    ------
    InputError
        A bad coupling matrix, ``fields`` of another length, a non-finite value, basis ``"y"`` or any
        other string (``"invalid simulation basis: ..."``).
    TypeError
        Arrays of another dtype or number of dimensions.
    MemoryError
        A matrix (``16 * 4**n`` bytes) that does not fit in the memory available.

    Examples
    --------
    >>> vq.tfim_matrix(np.array([[0.0, 1.0], [1.0, 0.0]]), np.array([0.5, 0.5])).real
    array([[-1. , -0.5, -0.5,  0. ],
           [-0.5,  1. ,  0. , -0.5],
           [-0.5,  0. ,  1. , -0.5],
           [ 0. , -0.5, -0.5, -1. ]])
    """

def tfim_ground_state(
    couplings: _RealMatrix, fields: _RealVector, basis: _TfimBasis | None = None
) -> tuple[float, _ComplexVector, float]:
    """Lowest eigenpair of the transverse-field Ising Hamiltonian, by the Jacobi eigensolver.

    The model is that of :func:`tfim_matrix`, ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``,
    written in the frame ``basis`` names. ``basis="x"`` is the Hadamard-rotated frame: the same
    energy, and the vector ``U v`` instead of ``v`` (``U`` the Hadamard gate on every site). Its
    matrix splits into two parity blocks, so it takes about a quarter of the work (three to six
    times faster from 8 sites on); measure its observables with the same ``basis`` and the axes of
    the module documentation's table (the transverse ``<X>`` is ``axis="z"`` there).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J``: finite, zero diagonal, symmetric within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    basis : {"z", "x"} or None, optional
        Simulation basis: the frame of the Hamiltonian and of the returned vector; ``None`` means
        ``"z"``. Pass the same value to :func:`tfim_observables` with this vector.

    Returns
    -------
    energy : float
        The lowest eigenvalue ``E``, the same in both frames.
    vector : numpy.ndarray of complex128, shape (2**n,)
        A normalised eigenvector in the canonical basis order, written in the frame of ``basis``
        (in the x frame, basis state ``k`` has site ``i`` in the -1 eigenstate of the model's X
        when bit ``i`` is set); no phase convention.
    residual : float
        ``|H v - E v|``, at most 1e-8.

    Raises
    ------
    InputError
        As for :func:`tfim_matrix`.
    NumericalError
        The eigensolver does not reach its absolute thresholds (1e-13 off-diagonal, 1e-8 residual),
        which can happen for very large couplings (around 1e4 and beyond).
    MemoryError
        The solve (about 4.5 times the ``16 * 4**n`` bytes of the matrix) does not fit: from 15
        sites on a 24 GiB machine; 32 to 63 sites raise ``NumericalError`` (the dimension
        overflows) and 64 or more ``InputError``.
    KeyboardInterrupt
        Ctrl-C stops the solve; the module stays usable.

    Examples
    --------
    >>> J = np.diag(np.ones(7), 1); J = J + J.T          # open chain of 8 sites
    >>> h = np.ones(8)
    >>> energy, vector, _ = vq.tfim_ground_state(J, h, basis="x")
    >>> vq.tfim_observables(J, h, vector, basis="x", axis="z")["magnetization_density"]  # <X>
    0.7479...
    """

# The result has the key "correlation" exactly when a pair is passed; the overloads say so to the
# type checker. Each carries the full documentation, which editors show for the signature matched.
# The last one serves a `correlation` typed as "pair or None"; the checkers call its overlap with the
# precise ones unsafe, but they try the precise ones first, so a pair or None never reaches it.
@overload
def tfim_observables(  # pyright: ignore[reportOverlappingOverload]
    couplings: _RealMatrix,
    fields: _RealVector,
    state: _ComplexVector,
    basis: _TfimBasis | None = None,
    axis: _PauliAxis = "z",
    correlation: None = None,
) -> _TfimObservables:
    """Exact moments of a state under the transverse-field Ising Hamiltonian, without a dense matrix.

    The model is that of :func:`tfim_matrix`, ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``,
    written in the frame ``basis`` names. Expectation values are ``<psi|A|psi> / <psi|psi>``.

    Pass the ``basis`` in which ``state`` was computed (the one given to
    :func:`tfim_ground_state`): the energy of an x-basis vector under the z-basis Hamiltonian is
    another number. ``axis`` is not rotated with ``basis``: it names the Pauli operator applied to
    the amplitudes as given, so in the x frame the model's transverse ``X`` is ``axis="z"`` and
    its Ising ``Z`` is ``axis="x"`` (the table in the module documentation).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J``: finite, zero diagonal, symmetric within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    state : numpy.ndarray of complex128, shape (2**n,)
        Amplitudes of ``psi`` in the canonical order of the frame ``basis`` (site 0 the least
        significant bit of the index); need not be normalised, but its norm must be finite and
        non-zero.
    basis : {"z", "x"} or None, optional
        Simulation basis in which ``state`` is written; ``None`` means ``"z"``.
    axis : {"z", "x", "y"}, optional
        Pauli operator ``P`` of the magnetisation and correlation, applied in the frame of
        ``state`` (not rotated by ``basis``).
    correlation : tuple of (int, int) or None, optional
        Sites ``(i, j)`` of the two-point value ``<P_i P_j>``; ``None`` leaves it out.

    Returns
    -------
    dict
        ``energy``: ``<H>`` as ``(re, im)``; ``energy_density``: the real energy divided by ``n``;
        ``energy_variance``: ``<H^2> - <H>^2``; ``axis``: the axis used;
        ``magnetization_total``: ``sum_i <P_i>``; ``magnetization_density``: that divided by ``n``;
        ``correlation`` (only when a pair is passed, and then typed as present):
        ``<P_i P_j>`` as ``(re, im)``.

    Raises
    ------
    InputError
        A bad coupling matrix or fields, a state of another length than ``2**n`` or with a zero or
        non-finite norm, an unknown basis or axis (``"invalid physical axis: ..."``), a correlation
        site out of range.
    NumericalError
        A non-finite amplitude or expectation value.
    MemoryError
        The work vectors (about six of ``2**n`` complex numbers) do not fit.
    """

@overload
def tfim_observables(  # type: ignore[overload-overlap]
    couplings: _RealMatrix,
    fields: _RealVector,
    state: _ComplexVector,
    basis: _TfimBasis | None = None,
    axis: _PauliAxis = "z",
    *,
    correlation: tuple[int, int],
) -> _TfimObservablesWithCorrelation:
    """Exact moments of a state under the transverse-field Ising Hamiltonian, without a dense matrix.

    The model is that of :func:`tfim_matrix`, ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``,
    written in the frame ``basis`` names. Expectation values are ``<psi|A|psi> / <psi|psi>``.

    Pass the ``basis`` in which ``state`` was computed (the one given to
    :func:`tfim_ground_state`): the energy of an x-basis vector under the z-basis Hamiltonian is
    another number. ``axis`` is not rotated with ``basis``: it names the Pauli operator applied to
    the amplitudes as given, so in the x frame the model's transverse ``X`` is ``axis="z"`` and
    its Ising ``Z`` is ``axis="x"`` (the table in the module documentation).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J``: finite, zero diagonal, symmetric within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    state : numpy.ndarray of complex128, shape (2**n,)
        Amplitudes of ``psi`` in the canonical order of the frame ``basis`` (site 0 the least
        significant bit of the index); need not be normalised, but its norm must be finite and
        non-zero.
    basis : {"z", "x"} or None, optional
        Simulation basis in which ``state`` is written; ``None`` means ``"z"``.
    axis : {"z", "x", "y"}, optional
        Pauli operator ``P`` of the magnetisation and correlation, applied in the frame of
        ``state`` (not rotated by ``basis``).
    correlation : tuple of (int, int) or None, optional
        Sites ``(i, j)`` of the two-point value ``<P_i P_j>``; ``None`` leaves it out.

    Returns
    -------
    dict
        ``energy``: ``<H>`` as ``(re, im)``; ``energy_density``: the real energy divided by ``n``;
        ``energy_variance``: ``<H^2> - <H>^2``; ``axis``: the axis used;
        ``magnetization_total``: ``sum_i <P_i>``; ``magnetization_density``: that divided by ``n``;
        ``correlation`` (only when a pair is passed, and then typed as present):
        ``<P_i P_j>`` as ``(re, im)``.

    Raises
    ------
    InputError
        A bad coupling matrix or fields, a state of another length than ``2**n`` or with a zero or
        non-finite norm, an unknown basis or axis (``"invalid physical axis: ..."``), a correlation
        site out of range.
    NumericalError
        A non-finite amplitude or expectation value.
    MemoryError
        The work vectors (about six of ``2**n`` complex numbers) do not fit.
    """

@overload
def tfim_observables(  # type: ignore[overload-overlap]
    couplings: _RealMatrix,
    fields: _RealVector,
    state: _ComplexVector,
    basis: _TfimBasis | None,
    axis: _PauliAxis,
    correlation: tuple[int, int],
) -> _TfimObservablesWithCorrelation:
    """Exact moments of a state under the transverse-field Ising Hamiltonian, without a dense matrix.

    The model is that of :func:`tfim_matrix`, ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``,
    written in the frame ``basis`` names. Expectation values are ``<psi|A|psi> / <psi|psi>``.

    Pass the ``basis`` in which ``state`` was computed (the one given to
    :func:`tfim_ground_state`): the energy of an x-basis vector under the z-basis Hamiltonian is
    another number. ``axis`` is not rotated with ``basis``: it names the Pauli operator applied to
    the amplitudes as given, so in the x frame the model's transverse ``X`` is ``axis="z"`` and
    its Ising ``Z`` is ``axis="x"`` (the table in the module documentation).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J``: finite, zero diagonal, symmetric within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    state : numpy.ndarray of complex128, shape (2**n,)
        Amplitudes of ``psi`` in the canonical order of the frame ``basis`` (site 0 the least
        significant bit of the index); need not be normalised, but its norm must be finite and
        non-zero.
    basis : {"z", "x"} or None, optional
        Simulation basis in which ``state`` is written; ``None`` means ``"z"``.
    axis : {"z", "x", "y"}, optional
        Pauli operator ``P`` of the magnetisation and correlation, applied in the frame of
        ``state`` (not rotated by ``basis``).
    correlation : tuple of (int, int) or None, optional
        Sites ``(i, j)`` of the two-point value ``<P_i P_j>``; ``None`` leaves it out.

    Returns
    -------
    dict
        ``energy``: ``<H>`` as ``(re, im)``; ``energy_density``: the real energy divided by ``n``;
        ``energy_variance``: ``<H^2> - <H>^2``; ``axis``: the axis used;
        ``magnetization_total``: ``sum_i <P_i>``; ``magnetization_density``: that divided by ``n``;
        ``correlation`` (only when a pair is passed, and then typed as present):
        ``<P_i P_j>`` as ``(re, im)``.

    Raises
    ------
    InputError
        A bad coupling matrix or fields, a state of another length than ``2**n`` or with a zero or
        non-finite norm, an unknown basis or axis (``"invalid physical axis: ..."``), a correlation
        site out of range.
    NumericalError
        A non-finite amplitude or expectation value.
    MemoryError
        The work vectors (about six of ``2**n`` complex numbers) do not fit.
    """

@overload
def tfim_observables(
    couplings: _RealMatrix,
    fields: _RealVector,
    state: _ComplexVector,
    basis: _TfimBasis | None = None,
    axis: _PauliAxis = "z",
    correlation: tuple[int, int] | None = None,
) -> _TfimObservablesMaybeCorrelation:
    """Exact moments of a state under the transverse-field Ising Hamiltonian, without a dense matrix.

    The model is that of :func:`tfim_matrix`, ``H = -sum_{i<j} J_ij Z_i Z_j - sum_i h_i X_i``,
    written in the frame ``basis`` names. Expectation values are ``<psi|A|psi> / <psi|psi>``.

    Pass the ``basis`` in which ``state`` was computed (the one given to
    :func:`tfim_ground_state`): the energy of an x-basis vector under the z-basis Hamiltonian is
    another number. ``axis`` is not rotated with ``basis``: it names the Pauli operator applied to
    the amplitudes as given, so in the x frame the model's transverse ``X`` is ``axis="z"`` and
    its Ising ``Z`` is ``axis="x"`` (the table in the module documentation).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Ising couplings ``J``: finite, zero diagonal, symmetric within 1e-12.
    fields : numpy.ndarray of float64, shape (n,)
        Transverse fields ``h_i``, finite.
    state : numpy.ndarray of complex128, shape (2**n,)
        Amplitudes of ``psi`` in the canonical order of the frame ``basis`` (site 0 the least
        significant bit of the index); need not be normalised, but its norm must be finite and
        non-zero.
    basis : {"z", "x"} or None, optional
        Simulation basis in which ``state`` is written; ``None`` means ``"z"``.
    axis : {"z", "x", "y"}, optional
        Pauli operator ``P`` of the magnetisation and correlation, applied in the frame of
        ``state`` (not rotated by ``basis``).
    correlation : tuple of (int, int) or None, optional
        Sites ``(i, j)`` of the two-point value ``<P_i P_j>``; ``None`` leaves it out.

    Returns
    -------
    dict
        ``energy``: ``<H>`` as ``(re, im)``; ``energy_density``: the real energy divided by ``n``;
        ``energy_variance``: ``<H^2> - <H>^2``; ``axis``: the axis used;
        ``magnetization_total``: ``sum_i <P_i>``; ``magnetization_density``: that divided by ``n``;
        ``correlation`` (only when a pair is passed, and then typed as present):
        ``<P_i P_j>`` as ``(re, im)``.

    Raises
    ------
    InputError
        A bad coupling matrix or fields, a state of another length than ``2**n`` or with a zero or
        non-finite norm, an unknown basis or axis (``"invalid physical axis: ..."``), a correlation
        site out of range.
    NumericalError
        A non-finite amplitude or expectation value.
    MemoryError
        The work vectors (about six of ``2**n`` complex numbers) do not fit.
    """

def heisenberg_matrix(couplings: _RealMatrix, basis: _PauliAxis | None = None) -> _ComplexMatrix:
    """Dense matrix of the isotropic Heisenberg Hamiltonian.

    ``H = sum_{i<j} (J_ij / 4) (X_i X_j + Y_i Y_j + Z_i Z_j)``, the same matrix in every basis. Entry
    ``[r, c]`` is the amplitude of basis state ``r`` in ``H`` applied to basis state ``c`` (site 0 is
    the least significant bit of the index).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Exchange couplings ``J`` (antiferromagnetic for positive values): finite, zero diagonal,
        symmetric within 1e-12.
    basis : {"z", "x", "y"} or None, optional
        Simulation basis; ``None`` means ``"z"``.

    Returns
    -------
    numpy.ndarray of complex128, shape (2**n, 2**n)

    Raises
    ------
    InputError
        A bad coupling matrix or an unknown basis.
    MemoryError
        A matrix (``16 * 4**n`` bytes) that does not fit in the memory available.

    Examples
    --------
    >>> vq.heisenberg_matrix(np.array([[0.0, 1.0], [1.0, 0.0]])).real
    array([[ 0.25,  0.  ,  0.  ,  0.  ],
           [ 0.  , -0.25,  0.5 ,  0.  ],
           [ 0.  ,  0.5 , -0.25,  0.  ],
           [ 0.  ,  0.  ,  0.  ,  0.25]])
    """

def rydberg_matrix(couplings: _RealMatrix, omega: _RealVector, detuning: _RealVector) -> _ComplexMatrix:
    """Dense matrix of the Rydberg-atom Hamiltonian, in the z basis.

    ``H = sum_i (-(omega_i / 2) X_i - detuning_i n_i) + sum_{i<j} V_ij n_i n_j`` with the occupation
    ``n_i = (1 - Z_i) / 2`` (1 on ``One``). Entry ``[r, c]`` is the amplitude of basis state ``r`` in
    ``H`` applied to basis state ``c`` (site 0 is the least significant bit of the index).

    Parameters
    ----------
    couplings : numpy.ndarray of float64, shape (n, n)
        Interactions ``V``: finite, zero diagonal, symmetric within 1e-12.
    omega : numpy.ndarray of float64, shape (n,)
        Rabi frequencies ``omega_i``.
    detuning : numpy.ndarray of float64, shape (n,)
        Detunings ``detuning_i``.

    Returns
    -------
    numpy.ndarray of complex128, shape (2**n, 2**n)

    Raises
    ------
    InputError
        A bad coupling matrix, a non-finite value, or ``omega`` / ``detuning`` of another length
        (``"omega and detuning must match coupling size"``).
    MemoryError
        A matrix (``16 * 4**n`` bytes) that does not fit in the memory available.
    """

def tdvp_estimate(
    weights: _RealVector,
    local_energies: _ComplexVector,
    derivatives: _ComplexMatrix,
    mode: _TdvpMode = "real_time",
) -> _TdvpStatistics:
    """TDVP statistics from ``N`` weighted samples and ``P`` real parameters.

    With ``p_s = w_s / sum_t w_t``, ``O_sk = d log psi(s) / d theta_k``, the centred
    ``dO_sk = O_sk - sum_t p_t O_tk`` and ``dE_s = E_s - <E>``:

    - QGT ``S_kl = sum_s p_s Re[conj(dO_sk) dO_sl]`` (exactly symmetric);
    - force ``F_k = sum_s p_s conj(dO_sk) dE_s``; the right-hand side is ``Im F`` for
      ``"real_time"`` and ``-Re F`` for ``"imaginary_time"``;
    - ``<E> = sum_s p_s E_s`` and ``Var E = sum_s p_s |dE_s|^2``.

    Parameters
    ----------
    weights : numpy.ndarray of float64, shape (N,)
        Sample weights ``w_s``, finite and positive (normalised by their sum).
    local_energies : numpy.ndarray of complex128, shape (N,)
        Local energies ``E_s = <s|H|psi> / <s|psi>``, finite.
    derivatives : numpy.ndarray of complex128, shape (N, P)
        Log-derivatives ``O_sk = d log psi(s) / d theta_k`` of sample ``s`` and parameter ``k``.
    mode : {"real_time", "imaginary_time"}, optional
        Which evolution the right-hand side is for.

    Returns
    -------
    dict
        ``rhs``: float64 array (P,); ``qgt``: float64 array (P, P); ``energy_mean``: ``<E>``
        (complex); ``energy_variance``: ``Var E``; ``samples``: ``N``.

    Raises
    ------
    InputError
        Lengths that do not match (``"TDVP sample dimensions do not match"``) or an unknown mode
        (``"invalid TDVP mode: Real_Time"``).
    NumericalError
        A weight that is not positive and finite, a non-finite local energy or derivative, or
        non-finite statistics.
    TypeError
        Arrays of another dtype (``derivatives`` and ``local_energies`` must be complex128).

    Examples
    --------
    >>> vq.tdvp_estimate(np.array([1.0, 1.0]), np.array([0, 2], dtype=complex),
    ...                  np.array([[0], [1]], dtype=complex))
    {'rhs': array([0.]), 'qgt': array([[0.25]]), 'energy_mean': (1+0j), 'energy_variance': 1.0, 'samples': 2}
    """

def tdvp_solve(
    qgt: _RealMatrix,
    rhs: _RealVector,
    shift: float = 1.0e-8,
    tolerance: float = 1.0e-10,
    max_iterations: int = 256,
) -> _TdvpSolution:
    """Solve ``(S + shift I) x = rhs`` by conjugate gradients.

    Iterates from ``x = 0`` until the residual is at most ``tolerance * |rhs|``. A breakdown (``S``
    not positive definite) or the iteration limit is reported in ``converged``, not raised.

    Parameters
    ----------
    qgt : numpy.ndarray of float64, shape (P, P)
        Symmetric quantum geometric tensor ``S``, as from :func:`tdvp_estimate`.
    rhs : numpy.ndarray of float64, shape (P,)
        Right-hand side, as from :func:`tdvp_estimate`.
    shift : float, optional
        Diagonal (Tikhonov) regularisation, finite and non-negative.
    tolerance : float, optional
        Relative residual at which to stop, finite and non-negative.
    max_iterations : int, optional
        Iteration limit, at least 1.

    Returns
    -------
    dict
        ``direction``: float64 array (P,), the solution ``x``; ``residual_norm``: the
        norm of the final residual ``rhs - (S + shift I) x``; ``iterations``: steps taken; ``converged``: whether the
        tolerance was reached.

    Raises
    ------
    InputError
        ``qgt`` and ``rhs`` shapes that do not match.
    NumericalError
        Invalid options (a negative ``shift`` or ``tolerance``, ``max_iterations`` 0:
        ``"invalid TDVP parameter CG options"``), a ``qgt`` that is not symmetric, or non-finite
        input.

    Examples
    --------
    >>> vq.tdvp_solve(np.array([[2.0]]), np.array([4.0]), shift=0.0)
    {'direction': array([2.]), 'residual_norm': 0.0, 'iterations': 1, 'converged': True}
    """
