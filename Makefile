# Wraps CMake: configure once into build/, then build, run, test, install.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory

.PHONY: all build run test install clean bench package package-arm soft-extended-long simd-steps-long exp-log-check soft-extended-arm exp-log-arm

all: build

$(BUILD_DIR)/CMakeCache.txt:
	@sh cmake/needed_packages.sh build
	cmake -S . -B $(BUILD_DIR) -DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_FLAGS) >/dev/null

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/halvorne

# Every unit and end-to-end test. Passing tests are not listed: what is
# shown is each failure with its output, the skipped tests and the summary.
test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) 2>&1 | \
	  sed -E '/^Internal ctest changing/d; /^ +Start +[0-9]+: /d; /Test +#[0-9]+: .* Passed +[0-9.]+ sec$$/d'

install: build
	cmake --install $(BUILD_DIR)

# Benchmarks: a Release tree of their own, the Google Benchmark suite, the
# whole-process comparison with the peer script and the conversion proof.
# Installs nothing: it says what is missing and how to install it.
BENCH_DIR ?= build-bench

bench:
	@python3 bench/run_bench.py --check
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DHALVORNE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	python3 bench/run_bench.py --build $(BENCH_DIR)

# A Debian package (build-package/halvorne_VERSION_ARCH.deb) of an
# optimised build installed under /usr.
PACKAGE_DIR ?= build-package

package:
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_TESTING=OFF -DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

# The same package for 64-bit ARM from the cross build
# (build-package-arm/halvorne_VERSION_arm64.deb), with the arm64 packages'
# libraries as its dependencies; installs what `sh cmake/needed_packages.sh
# arm` lists when it is missing.
package-arm:
	@sh cmake/needed_packages.sh arm
	@$(MAKE) package PACKAGE_DIR=build-package-arm \
	  CMAKE_FLAGS="-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake $(CMAKE_FLAGS)"

# The software extended arithmetic against the x87 over hundreds of millions
# of operands per operation, then the time per operation of both:
# make soft-extended-long [ROUNDS=millions]
ROUNDS ?= 300

soft-extended-long: build
	./$(BUILD_DIR)/tests/soft_extended_long $(ROUNDS)

# The vector path's steps against the extended arithmetic over a seeded
# sweep of 10^9 steps per kernel (make test runs 10^7), on 4 threads:
# make simd-steps-long [STEPS=millions] [SWEEP_THREADS=count]
STEPS ?= 1000
SWEEP_THREADS ?= 4

simd-steps-long: build
	./$(BUILD_DIR)/tests/simd_steps_long $(STEPS) $(SWEEP_THREADS)

# The software extended arithmetic built for 64-bit ARM and run under
# emulation: its digests over seeded operands must equal those of the
# x86-64 build, which equal the x87's. Needs g++-aarch64-linux-gnu and
# qemu-user: make soft-extended-arm [DIGEST_ROUNDS=thousands]
DIGEST_ROUNDS ?= 1000
ARM_DIGEST = $(BUILD_DIR)/soft_extended_digest_aarch64

soft-extended-arm: build
	aarch64-linux-gnu-g++ -std=c++20 -O2 -ffp-contract=off -fno-fast-math -static -I. \
	  tests/platform/soft_extended_digest.cpp -o $(ARM_DIGEST)
	./$(BUILD_DIR)/tests/soft_extended_digest $(DIGEST_ROUNDS) | sed 's/   x87 .*//' > $(BUILD_DIR)/digests_x86_64.txt
	qemu-aarch64 $(ARM_DIGEST) $(DIGEST_ROUNDS) > $(BUILD_DIR)/digests_aarch64.txt
	diff $(BUILD_DIR)/digests_x86_64.txt $(BUILD_DIR)/digests_aarch64.txt
	@echo "64-bit ARM: the same digests as the x87"

# Whether the program's exp and log, and the C library's, are correctly
# rounded where the program uses them: make exp-log-check [SAMPLE=thousands]
SAMPLE ?= 1000

exp-log-check: build
	./$(BUILD_DIR)/tests/exp_log_check $(SAMPLE)

# The program's exp and log built for 64-bit ARM and run under emulation:
# their digests over seeded arguments must equal those of the x86-64
# build. The C library's digests of both machines are shown beside them.
# Needs g++-aarch64-linux-gnu and qemu-user: make exp-log-arm [SAMPLE=thousands]
ARM_EXP_LOG = $(BUILD_DIR)/exp_log_digest_aarch64

exp-log-arm: build
	aarch64-linux-gnu-g++ -std=c++20 -O2 -ffp-contract=off -fno-fast-math -static -I. \
	  tests/numerics/exp_log_digest.cpp numerics/exp_log.cpp numerics/wide_real.cpp -o $(ARM_EXP_LOG)
	./$(BUILD_DIR)/tests/exp_log_digest $(SAMPLE) > $(BUILD_DIR)/exp_log_x86_64.txt
	qemu-aarch64 $(ARM_EXP_LOG) $(SAMPLE) > $(BUILD_DIR)/exp_log_aarch64.txt
	@paste -d'\n' $(BUILD_DIR)/exp_log_x86_64.txt $(BUILD_DIR)/exp_log_aarch64.txt | \
	  sed 'N; s/^\(.*\) \([0-9a-f]*\)\n.* \([0-9a-f]*\)$$/\1  x86-64 \2  ARM \3/'
	diff <(grep '^program' $(BUILD_DIR)/exp_log_x86_64.txt) <(grep '^program' $(BUILD_DIR)/exp_log_aarch64.txt)
	@echo "64-bit ARM: the program's exp and log give the same bits as on x86-64"

# Every build tree: the default one, the benchmark one and those of the
# sanitizer and fuzzing runs.
clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) build-*/
