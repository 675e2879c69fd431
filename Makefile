# Set-up, build and test entry points: `make demo` and `make test` do everything on a fresh machine.
VENV      := .venv
PYTHON    := $(VENV)/bin/python
BUILD     := build
STAMPS    := .stamps
PYPATH    := PYTHONPATH=$(CURDIR)/$(BUILD)/src/python
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test test-cpp test-python test-pythons wheel demo bench bench-long bench-replay update-golden-bits \
        golden-bits-sse2 sanitize fuzz short-fuzz debug-python cross-test clean

all: build

$(STAMPS)/system: tools/install-system-deps
	@mkdir -p $(STAMPS)
	tools/install-system-deps
	@touch $@

$(STAMPS)/venv: requirements-dev.txt requirements-wheel.txt requirements-sweep.txt tools/find-python | $(STAMPS)/system
	@mkdir -p $(STAMPS)
	@if [ ! -x $(PYTHON) ]; then python=$$(tools/find-python) && echo "creating $(VENV) with $$python" && $$python -m venv $(VENV); fi
	$(PYTHON) -m pip install -q --disable-pip-version-check -r requirements-dev.txt
	@touch $@

setup: $(STAMPS)/system $(STAMPS)/venv

# CI (CI=true in the environment) builds with every warning an error, so that a warning cannot slip in.
$(BUILD)/build.ninja: CMakeLists.txt | setup
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
	    -DPython_EXECUTABLE=$(CURDIR)/$(PYTHON) -DVENDREL_BUILD_TESTS=ON \
	    -DVENDREL_WARNINGS_AS_ERRORS=$(if $(CI),ON,OFF)

build: $(BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

test-cpp: build
	$(VENV)/bin/ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	$(PYPATH) $(PYTHON) -m pytest -q

test: test-cpp test-python

# The Python suite again under each supported CPython besides the venv's own (part of CI), each with a
# venv (.venv-3.12) and a build (build/py3.12) of its own.
PYTHON_VERSIONS ?= 3.12 3.13
test-pythons: setup
	JOBS=$(JOBS) tools/test-other-pythons $(PYTHON_VERSIONS)

# The sdist and, built from it, a wheel repaired to a manylinux tag for each supported CPython the machine
# has (3.11, 3.12, 3.13), in dist/: `pip install --find-links dist vendrel_quantum` takes the right one.
# It needs only a Python: the venv is made here when missing, and tools/build-wheel installs
# requirements-wheel.txt into each venv it uses. `make wheel ARCH=aarch64` (or ppc64le, s390x) instead
# cross-builds the wheel for that architecture's CPython 3.11 and tests it there under qemu-user
# (tools/build-wheel-cross).
HOST_ARCH  := $(shell uname -m)
WHEEL_ARCH  = $(if $(filter command line environment%,$(origin ARCH)),$(ARCH),$(HOST_ARCH))
wheel: $(STAMPS)/system
	@if [ ! -x $(PYTHON) ]; then python=$$(tools/find-python) && echo "creating $(VENV) with $$python" && $$python -m venv $(VENV); fi
	@if [ "$(WHEEL_ARCH)" = "$(HOST_ARCH)" ]; then PYTHON=$(PYTHON) tools/build-wheel dist; \
	 else PYTHON=$(PYTHON) JOBS=$(JOBS) tools/build-wheel-cross $(WHEEL_ARCH) dist; fi

# The demo builds only the module, in its own tree, with the few packages it needs: no GoogleTest, no probe.
DEMO_BUILD := $(BUILD)/demo
DEMO_PLOT  := $(CURDIR)/$(DEMO_BUILD)/tfim_chain.png

$(STAMPS)/system-demo: tools/install-system-deps
	@mkdir -p $(STAMPS)
	tools/install-system-deps --demo
	@touch $@

$(STAMPS)/venv-demo: requirements-demo.txt tools/find-python | $(STAMPS)/system-demo
	@mkdir -p $(STAMPS)
	@if [ ! -x $(PYTHON) ]; then python=$$(tools/find-python) && echo "creating $(VENV) with $$python" && $$python -m venv $(VENV); fi
	$(PYTHON) -m pip install -q --disable-pip-version-check -r requirements-demo.txt
	@touch $@

$(DEMO_BUILD)/build.ninja: CMakeLists.txt | $(STAMPS)/venv-demo
	$(VENV)/bin/cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
	    -DPython_EXECUTABLE=$(CURDIR)/$(PYTHON) -DVENDREL_BUILD_TESTS=OFF

demo: $(DEMO_BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(DEMO_BUILD) -j $(JOBS) --target vendrel_quantum
	PYTHONPATH=$(CURDIR)/$(DEMO_BUILD)/src/python $(PYTHON) examples/tfim_chain.py --output $(DEMO_PLOT)

# Peer libraries for the benchmark suite; a peer that fails to install is skipped by the suite, which says why.
$(STAMPS)/bench: bench/requirements.txt | $(STAMPS)/venv
	@mkdir -p $(STAMPS)
	$(VENV)/bin/pip install -q --disable-pip-version-check -r bench/requirements.txt || \
	    { echo "bench: installing the peers one by one; the suite skips any that is missing"; \
	      grep -v '^#' bench/requirements.txt | xargs -n 1 $(VENV)/bin/pip install -q --disable-pip-version-check || true; }
	@touch $@

bench: build $(STAMPS)/bench
	$(PYPATH) $(PYTHON) bench/run.py $(BENCHFLAGS)

# The full suite plus the ground state at 11 sites (several minutes more); BENCHFLAGS still apply.
bench-long: build $(STAMPS)/bench
	$(PYPATH) $(PYTHON) bench/run.py --long $(BENCHFLAGS)

# The exact ground state against its data-movement floor (a replay of its pivots on the best layout)
# and one-thread eigh, 6 to 10 sites; REPLAYFLAGS (say --first 6 --last 8 --no-write) pass through.
$(STAMPS)/bench-replay: bench/requirements.txt | $(STAMPS)/venv
	@mkdir -p $(STAMPS)
	grep '^threadpoolctl' bench/requirements.txt | xargs $(VENV)/bin/pip install -q --disable-pip-version-check
	@touch $@

bench-replay: build $(STAMPS)/bench-replay
	$(VENV)/bin/cmake -S . -B $(BUILD) -DVENDREL_BUILD_BENCH=ON
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS) --target vendrel_replay_bench
	$(PYPATH) $(PYTHON) bench/replay.py $(REPLAYFLAGS)

# The golden table of result digests: rewrite it from this build after a change meant to move bits,
# and check it with glibc made to pick its SSE2 variants of the math functions (as on a machine
# without AVX or FMA), where every digest must stay the same.
GOLDEN_TUNABLES := glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F,-AVX
update-golden-bits: build
	$(PYPATH) $(PYTHON) tools/update-golden-bits

golden-bits-sse2: build
	GLIBC_TUNABLES=$(GOLDEN_TUNABLES) $(PYPATH) $(PYTHON) -m pytest -q tests/python/test_golden_bits.py

# The C++ and Python suites under AddressSanitizer and UBSan, in build-sanitize/.
sanitize: setup
	tools/run-sanitized-tests

# Long runs, about ten minutes in all: the generated-argument properties for FUZZ_PROPERTY_SECONDS, in
# rounds of FUZZ_PROPERTY_EXAMPLES examples per property with a 4 GiB address-space cap, then each
# libFuzzer target for FUZZ_SECONDS within 2 GiB resident (-rss_limit_mb, -malloc_limit_mb), plus the
# clang build of the targets (about half a minute the first time). Longer: `make fuzz FUZZ_SECONDS=600`.
FUZZ_PROPERTY_SECONDS ?= 240
FUZZ_PROPERTY_EXAMPLES ?= 200
FUZZ_SECONDS ?= 150
fuzz: build
	tools/install-system-deps clang-14 libclang-rt-14-dev
	FUZZ_PROPERTY_SECONDS=$(FUZZ_PROPERTY_SECONDS) FUZZ_PROPERTY_EXAMPLES=$(FUZZ_PROPERTY_EXAMPLES) \
	    FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_EXTENSION_BUILD=$(BUILD) tools/run-fuzzers

# The same searches in a minute or two, for CI: one round of 100 examples per property, 25 s per target.
short-fuzz: build
	tools/install-system-deps clang-14 libclang-rt-14-dev
	FUZZ_PROPERTY_SECONDS=0 FUZZ_PROPERTY_EXAMPLES=100 FUZZ_SECONDS=25 FUZZ_EXTENSION_BUILD=$(BUILD) \
	    tools/run-fuzzers

# The Python suite under Debian's debug CPython 3.11 (-X dev), built against its headers.
debug-python:
	tools/run-debug-python-tests

# The whole C++ suite and the golden table on another architecture: cross-built with Debian's g++ 12
# into build-cross/$(ARCH) against the target's packages (unpacked there, the host's untouched) and run
# under qemu-user. ARCH is aarch64, ppc64le or s390x (big-endian); CI runs aarch64 and s390x.
# CROSS_STEPS=cpp (or golden) runs one of the two.
ARCH ?= aarch64
cross-test: setup
	JOBS=$(JOBS) tools/cross-test $(ARCH) $(CROSS_STEPS)

clean:
	rm -rf $(BUILD) $(STAMPS) build-sanitize build-fuzz build-debug-python build-cross
