"""Field sweeps across processes and machines: each point of a TFIM sweep on its own worker.

Every call of vendrel_quantum holds the interpreter for its whole run and computes on one thread, so
a sweep in one process uses one core. The points of a sweep are independent, so they spread well:

- across the cores of one machine with `concurrent.futures.ProcessPoolExecutor` (`--backend processes`);
- across machines with Dask (`--backend dask`): by default a `LocalCluster` of worker processes on this
  machine, or the cluster whose scheduler `--scheduler tcp://host:8786` names. Its workers need
  vendrel_quantum and NumPy installed; this file's functions travel with the tasks.

Both run the same function, `sweep_point`, as the serial loop does, and give the same bits: a worker
computes exactly what the calling process would. An error raised in a worker (an `InputError` for a
refused argument, say) reaches the caller with its class and message. A tqdm progress bar counts the
points as they finish.

    python examples/field_sweep.py --sites 9 --backend processes --workers 2
    python examples/field_sweep.py --backend dask --scheduler tcp://scheduler.example.org:8786
"""

from __future__ import annotations

import argparse
import concurrent.futures
import multiprocessing
import sys
import time
from collections.abc import Callable, Iterable, Sequence
from typing import Any

import numpy as np
from tqdm import tqdm

import vendrel_quantum as vq

SweepResult = dict[str, Any]


def open_chain(sites: int, coupling: float = 1.0) -> np.ndarray:
    """The coupling matrix of an open chain: J between neighbours, zero elsewhere."""
    couplings = np.zeros((sites, sites))
    for i in range(sites - 1):
        couplings[i, i + 1] = couplings[i + 1, i] = coupling
    return couplings


def sweep_point(sites: int, field: float, coupling: float = 1.0) -> SweepResult:
    """One point of the sweep: the ground state of H = -J sum Z_i Z_{i+1} - h sum X_i and its observables."""
    couplings = open_chain(sites, coupling)
    fields = np.full(sites, field)
    energy, state, residual = vq.tfim_ground_state(couplings, fields)
    along_x = vq.tfim_observables(couplings, fields, state, axis="x")
    along_z = vq.tfim_observables(couplings, fields, state, axis="z", correlation=(0, sites - 1))
    return {
        "field": field,
        "energy": energy,
        "state": state,
        "residual": residual,
        "magnetization_x": along_x["magnetization_density"],
        "end_to_end_zz": along_z["correlation"][0],
        "energy_variance": along_x["energy_variance"],
    }


def run_serial(sites: int, fields: Sequence[float], progress: bool = True) -> list[SweepResult]:
    """The sweep in this process, one point after the other: the reference the others must equal."""
    return [sweep_point(sites, field) for field in tqdm(fields, desc="serial", disable=not progress)]


def run_processes(sites: int, fields: Sequence[float], workers: int = 2, progress: bool = True) -> list[SweepResult]:
    """The sweep over `workers` processes of this machine, results in the order of `fields`."""
    # Spawned workers start clean: forking a process that runs threads (a BLAS pool, a Dask client)
    # can deadlock, and Python warns about it from 3.12.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context) as executor:
        futures = {executor.submit(sweep_point, sites, field): index for index, field in enumerate(fields)}
        return _collect(futures, concurrent.futures.as_completed(futures), len(fields), "processes", progress)


def run_dask(
    sites: int,
    fields: Sequence[float],
    workers: int = 2,
    scheduler: str | None = None,
    progress: bool = True,
) -> list[SweepResult]:
    """The sweep on a Dask cluster: the one at `scheduler`, or a LocalCluster of `workers` processes."""
    import cloudpickle
    from dask.distributed import Client, LocalCluster, as_completed

    # The workers of a real cluster do not have this file: its functions travel with the tasks.
    module = sys.modules[sweep_point.__module__]
    if module.__name__ != "__main__":
        cloudpickle.register_pickle_by_value(module)
    cluster = None
    if scheduler is None:
        # One thread per worker: each call holds its worker's interpreter anyway.
        # No dashboard: dask documents None for that, though its unannotated default makes the type "str".
        cluster = LocalCluster(
            n_workers=workers, threads_per_worker=1, processes=True,
            dashboard_address=None,  # pyright: ignore[reportArgumentType]
        )
    try:
        with Client(cluster if cluster is not None else scheduler) as client:
            # pure=False: every point is computed, even two with equal arguments.
            futures = {client.submit(sweep_point, sites, field, pure=False): index for index, field in enumerate(fields)}
            return _collect(futures, as_completed(futures), len(fields), "dask", progress)
    finally:
        if module.__name__ != "__main__":
            cloudpickle.unregister_pickle_by_value(module)
        if cluster is not None:
            cluster.close()


def _collect(
    futures: dict[Any, int], finished: Iterable[Any], count: int, label: str, progress: bool
) -> list[SweepResult]:
    """Results in sweep order as they finish; the first failure is raised as the worker raised it."""
    results: dict[int, SweepResult] = {}
    with tqdm(total=count, desc=label, disable=not progress) as bar:
        try:
            for future in finished:
                results[futures[future]] = future.result()
                bar.update()
        except BaseException:
            # Points not yet started are dropped rather than computed for nothing.
            for future in futures:
                future.cancel()
            raise
    return [results[index] for index in range(count)]


BACKENDS: dict[str, Callable[..., list[SweepResult]]] = {
    "serial": lambda sites, fields, workers, scheduler: run_serial(sites, fields),
    "processes": lambda sites, fields, workers, scheduler: run_processes(sites, fields, workers),
    "dask": lambda sites, fields, workers, scheduler: run_dask(sites, fields, workers, scheduler),
}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__ and __doc__.splitlines()[0])
    parser.add_argument("--sites", type=int, default=9, help="length of the open chain (default 9)")
    parser.add_argument("--points", type=int, default=12, help="fields evenly spaced in [0, 3] (default 12)")
    parser.add_argument("--backend", choices=sorted(BACKENDS), default="processes")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument("--scheduler", help="address of a Dask scheduler (with --backend dask)")
    parser.add_argument("--compare", action="store_true", help="also run the serial sweep, time both, compare bits")
    args = parser.parse_args()

    fields = [float(field) for field in np.linspace(0.0, 3.0, args.points)]
    start = time.perf_counter()
    results = BACKENDS[args.backend](args.sites, fields, args.workers, args.scheduler)
    elapsed = time.perf_counter() - start
    print(f"{args.backend}: {len(fields)} points of a {args.sites}-site chain in {elapsed:.2f} s")
    print(f"{'h':>6} {'E0 / site':>12} {'<X> / site':>11} {'<Z_0 Z_n-1>':>12}")
    for result in results:
        print(
            f"{result['field']:6.3f} {result['energy'] / args.sites:12.6f} {result['magnetization_x']:11.6f} "
            f"{result['end_to_end_zz']:12.6f}"
        )
    if args.compare:
        start = time.perf_counter()
        serial = run_serial(args.sites, fields)
        serial_elapsed = time.perf_counter() - start
        same = all(same_bits(a, b) for a, b in zip(results, serial, strict=True))
        print(f"serial: {serial_elapsed:.2f} s; speed-up {serial_elapsed / elapsed:.2f}; same bits: {same}")


def same_bits(a: SweepResult, b: SweepResult) -> bool:
    """Whether two results of a sweep point hold the same bits, array bytes and float bits alike."""
    if a.keys() != b.keys():
        return False
    return all(np.asarray(a[key]).tobytes() == np.asarray(b[key]).tobytes() for key in a)


if __name__ == "__main__":
    main()
