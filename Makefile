# Wraps CMake: configure once into build/, then build, run, test, install.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory

.PHONY: all build run test install clean bench package package-arm soft-extended-long exp-log-check soft-extended-arm exp-log-arm validation r-package r-check r-docs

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

# docs/validation.md: the seeded simulations of halvorne-job test (size,
# coverage, power, groups), 10 000 replications a cell by default:
# make validation [REPLICATIONS=n] [VALIDATION_THREADS=n]
REPLICATIONS ?= 10000
VALIDATION_THREADS ?= 8

validation: build
	./$(BUILD_DIR)/tests/verdict/verdict_validation --replications=$(REPLICATIONS) \
	  --threads=$(VALIDATION_THREADS) docs/validation.md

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
# The R package (r/) as a source tarball, build/halvorne_VERSION.tar.gz:
# the program's parts, the pieces of the job tool that make a job, and a
# build stamp copied into its src/, so that it computes with the program's
# own code. Installs what `sh cmake/needed_packages.sh r` lists when it is
# missing.
R_VERSION := $(shell awk '/^project.halvorne VERSION/ { print $$3 }' CMakeLists.txt)
R_STAGE = $(BUILD_DIR)/r-package/halvorne
R_TARBALL = $(BUILD_DIR)/halvorne_$(R_VERSION).tar.gz
R_PARTS = platform numerics job report statistic run verdict
R_SOURCES = jobtool/covariance jobtool/eigen_analysis \
  jobtool/job_writer jobtool/numbers jobtool/refusal

r-package:
	@sh cmake/needed_packages.sh r
	rm -rf $(BUILD_DIR)/r-package $(R_TARBALL)
	mkdir -p $(R_STAGE)/src/jobtool
	cp -R r/. $(R_STAGE)/
	sed -i 's/@VERSION@/$(R_VERSION)/' $(R_STAGE)/DESCRIPTION
	for part in $(R_PARTS); do \
	  mkdir -p $(R_STAGE)/src/$$part && cp $$part/*.h $$part/*.cpp $(R_STAGE)/src/$$part/ || exit 1; \
	done
	for source in $(R_SOURCES); do \
	  cp $$source.h $(R_STAGE)/src/$$source.h && cp $$source.cpp $(R_STAGE)/src/$$source.cpp || exit 1; \
	done
	cmake -DOUTPUT=$(R_STAGE)/src/build_stamp_value.h -P cmake/build_stamp.cmake
	Rscript -e 'Rcpp::compileAttributes("$(R_STAGE)")' >/dev/null
	cd $(BUILD_DIR) && MAKEFLAGS=-j$(JOBS) R CMD build r-package/halvorne

# The R package checked as R CMD check does it (without the manual): no
# error and no warning allowed, the notes listed; first, that its Rd files
# and NAMESPACE are what roxygen2 writes from the comments in r/R. Its tests compare its
# figures with those of the program and the tool built beside it. Then the
# same tests against a second build of the package with the software
# extended arithmetic, whose figures must be the same floats.
R_CHECK_ENV = HALVORNE_BIN=$(abspath $(BUILD_DIR))/halvorne \
  HALVORNE_JOB_BIN=$(abspath $(BUILD_DIR))/halvorne-job _R_CHECK_FORCE_SUGGESTS_=true
R_NATIVE_BACKEND := $(if $(filter x86_64,$(shell uname -m)),x87,software)

r-check: build r-package
	rm -rf $(BUILD_DIR)/r-docs && cp -R r $(BUILD_DIR)/r-docs
	Rscript -e 'roxygen2::roxygenise("$(BUILD_DIR)/r-docs", load_code = roxygen2::load_source)' >/dev/null 2>&1
	@diff -r r/man $(BUILD_DIR)/r-docs/man && diff r/NAMESPACE $(BUILD_DIR)/r-docs/NAMESPACE || \
	  { echo "r/man or r/NAMESPACE is not what roxygen2 writes from r/R: make r-docs"; exit 1; }
	cd $(BUILD_DIR) && $(R_CHECK_ENV) HALVORNE_R_BACKEND=$(R_NATIVE_BACKEND) \
	  MAKEFLAGS=-j$(JOBS) R CMD check --no-manual halvorne_$(R_VERSION).tar.gz
	@! grep -E '\.\.\. *(WARNING|ERROR)' $(BUILD_DIR)/halvorne.Rcheck/00check.log
	@grep -E '\.\.\. *NOTE' $(BUILD_DIR)/halvorne.Rcheck/00check.log || true
	rm -rf $(BUILD_DIR)/r-soft-library && mkdir -p $(BUILD_DIR)/r-soft-library
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --configure-vars=HALVORNE_SOFT_EXTENDED=1 -l $(BUILD_DIR)/r-soft-library $(R_TARBALL)
	cd $(R_STAGE)/tests && $(R_CHECK_ENV) HALVORNE_R_BACKEND=software \
	  R_LIBS=$(abspath $(BUILD_DIR))/r-soft-library Rscript testthat.R

# The R package's documentation (r/man, r/NAMESPACE) written again from the
# comments in r/R.
r-docs:
	@sh cmake/needed_packages.sh r
	Rscript -e 'roxygen2::roxygenise("r", load_code = roxygen2::load_source)'

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) build-*/
