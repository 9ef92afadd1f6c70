# Wraps CMake: configure once into build/, then build, run, test, install.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory

.PHONY: all build run test install clean bench package package-arm soft-extended-long simd-steps-long \
  exp-log-check gamma-terms-check soft-extended-arm exp-log-arm arm-build arm-unit-tests \
  arm-tool-tests arm-report-digests package-check package-arm-check sanitize fuzz validation \
  bootstrap-timing r-package r-check r-docs x87-digests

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

# The report digests with every step on the x87, the vector path switched
# off (make test takes the vector path where the processor has one).
x87-digests: build
	HALVORNE_SIMD=0 HALVORNE_BIN="$(abspath $(BUILD_DIR))/halvorne" \
	  python3 tests/e2e/test_reports_unchanged.py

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

# Its last table alone, on standard output: the time of the bootstrap per
# 1000 replicates at p = 8, 30, 100, on 1 and on VALIDATION_THREADS threads.
bootstrap-timing: build
	./$(BUILD_DIR)/tests/verdict/verdict_validation --timing --threads=$(VALIDATION_THREADS) /dev/stdout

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

# Whether the program's exp and log, and the C library's, are correctly
# rounded where the program uses them: make exp-log-check [SAMPLE=thousands]
SAMPLE ?= 1000

exp-log-check: build
	./$(BUILD_DIR)/tests/exp_log_check $(SAMPLE)

# The terms of the incomplete gamma function's series and the steps of its
# continued fraction over every a of a job, against their bound ITMAX:
# make gamma-terms-check (about a minute on four cores)
gamma-terms-check: build
	./$(BUILD_DIR)/tests/gamma_terms_check

# The 64-bit ARM build: the program, the companion tool, the unit tests and
# the digest tools cross-built into build-arm (installs what
# `sh cmake/needed_packages.sh arm` lists when it is missing). Each tool is
# run through build-arm/NAME-emulated, a script that is also its argv[0],
# so that a test which executes itself again (gtest's threadsafe death
# tests) goes through the emulator too.
ARM_DIR ?= build-arm
EMULATOR ?= qemu-aarch64 -L /
ARM_EMULATED = tests/unit_tests tests/jobtool/jobtool_tests tests/verdict/verdict_tests halvorne halvorne-job \
  tests/soft_extended_digest tests/exp_log_digest

arm-build:
	@sh cmake/needed_packages.sh arm
	cmake -S . -B $(ARM_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ARM_DIR) -j $(JOBS)
	@for tool in $(ARM_EMULATED); do \
	  printf '#!/bin/sh\nexec $(EMULATOR) -0 "$$0" "%s/%s" "$$@"\n' "$(abspath $(ARM_DIR))" "$$tool" \
	    >"$(ARM_DIR)/$$tool-emulated"; \
	  chmod +x "$(ARM_DIR)/$$tool-emulated"; \
	done

# The unit tests under emulation. Left out: the address-space limit of the
# memory death test, which user-mode emulation accepts and does not
# enforce (the emulator's own allocations would fail under it), so the
# huge requests are served. The kernel comparisons stop at order 129
# (four panels and a remainder, every thread count): each larger one takes
# about a minute under emulation, and the larger ones check the same code
# on more panels, which the native runs cover. (The warning dropped is
# gtest's before each death test that it cannot count the threads: the
# emulated /proc/PID/stat shows none.)
arm-unit-tests: arm-build
	HALVORNE_TEST_MAX_ORDER=129 $(ARM_DIR)/tests/unit_tests-emulated --gtest_brief=1 \
	  --gtest_filter=-ArraysDeathTest.RequestsBeyondMemoryEndWithTheirMembersMessage 2>&1 | \
	  sed -u '/couldn.t detect the number of threads/d'

# The companion tool's unit tests and test scripts against the ARM binaries,
# and the report page's script (its figures must be the bytes of docs/,
# written on x86-64).
arm-tool-tests: arm-build
	$(ARM_DIR)/tests/jobtool/jobtool_tests-emulated --gtest_brief=1
	$(ARM_DIR)/tests/verdict/verdict_tests-emulated --gtest_brief=1
	for script in tests/jobtool/test_*.py tests/page/test_report_page.py; do \
	  HALVORNE_BIN="$(abspath $(ARM_DIR))/halvorne-emulated" \
	    HALVORNE_JOB_BIN="$(abspath $(ARM_DIR))/halvorne-job-emulated" \
	    HALVORNE_SOURCE="$(CURDIR)" python3 "$$script" || exit 1; \
	done

# The reports of the ARM program, which must have the x86-64 digests. Each
# job runs once, on the default number of threads: that the thread count
# changes nothing is shown by the native runs; here the arithmetic is what
# is compared. The time limit per job allows for the emulator.
arm-report-digests: arm-build
	HALVORNE_BIN="$(abspath $(ARM_DIR))/halvorne-emulated" HALVORNE_DIGEST_THREADS=default \
	  HALVORNE_DIGEST_TIMEOUT=900 python3 tests/e2e/test_reports_unchanged.py

# The software extended arithmetic of the ARM build: its digests over
# seeded operands must equal those of the x86-64 build, which equal the
# x87's: make soft-extended-arm [DIGEST_ROUNDS=thousands]
DIGEST_ROUNDS ?= 1000

soft-extended-arm: build arm-build
	./$(BUILD_DIR)/tests/soft_extended_digest $(DIGEST_ROUNDS) | sed 's/   x87 .*//' > $(BUILD_DIR)/digests_x86_64.txt
	$(ARM_DIR)/tests/soft_extended_digest-emulated $(DIGEST_ROUNDS) > $(BUILD_DIR)/digests_aarch64.txt
	diff $(BUILD_DIR)/digests_x86_64.txt $(BUILD_DIR)/digests_aarch64.txt
	@echo "64-bit ARM: the same digests as the x87"

# The program's exp and log in the ARM build: their digests over seeded
# arguments must equal those of the x86-64 build. The C library's digests
# of both machines are shown beside them: make exp-log-arm [SAMPLE=thousands]
exp-log-arm: build arm-build
	./$(BUILD_DIR)/tests/exp_log_digest $(SAMPLE) > $(BUILD_DIR)/exp_log_x86_64.txt
	$(ARM_DIR)/tests/exp_log_digest-emulated $(SAMPLE) > $(BUILD_DIR)/exp_log_aarch64.txt
	@paste -d'\n' $(BUILD_DIR)/exp_log_x86_64.txt $(BUILD_DIR)/exp_log_aarch64.txt | \
	  sed 'N; s/^\(.*\) \([0-9a-f]*\)\n.* \([0-9a-f]*\)$$/\1  x86-64 \2  ARM \3/'
	diff <(grep '^program' $(BUILD_DIR)/exp_log_x86_64.txt) <(grep '^program' $(BUILD_DIR)/exp_log_aarch64.txt)
	@echo "64-bit ARM: the program's exp and log give the same bits as on x86-64"

# The Debian packages unpacked into a scratch root and run on the worked
# example (the ARM one under emulation, its dependencies checked to name
# the libraries its binaries link).
package-check: package
	python3 tests/package/installed_example.py $(PACKAGE_DIR)/halvorne_*.deb

package-arm-check: package-arm
	@depends=$$(dpkg-deb -f build-package-arm/halvorne_*_arm64.deb Depends); \
	for library in libc6 libedit2 libcsv3; do \
	  [[ "$$depends" == *"$$library "* ]] || { echo "the arm64 package lacks $$library: $$depends"; exit 1; }; \
	done
	python3 tests/package/installed_example.py --emulator "$(EMULATOR)" build-package-arm/halvorne_*_arm64.deb

# The unit and end-to-end tests under AddressSanitizer and UBSan.
SANITIZE_DIR ?= build-sanitize

sanitize:
	cmake -S . -B $(SANITIZE_DIR) -DHALVORNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Fuzzing: the job reader and the whole analysis of what it accepts, seeded
# with the examples and the hand-made jobs, for FUZZ_SECONDS. New inputs go
# to build-fuzz/corpus; a crash leaves its input in build-fuzz/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DHALVORNE_FUZZ=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target job_analysis_fuzzer
	@mkdir -p $(FUZZ_DIR)/corpus
	@if ! $(FUZZ_DIR)/tests/fuzz/job_analysis_fuzzer $(FUZZ_DIR)/corpus tests/fuzz/corpus examples \
	    -dict=tests/fuzz/job.dict -max_len=20000 -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_DIR)/ -print_final_stats=1 \
	    >$(FUZZ_DIR)/fuzz.log 2>&1; then \
	  tail -n 80 $(FUZZ_DIR)/fuzz.log; \
	  echo "fuzzing found a fault; its input is in $(FUZZ_DIR)/ (crash-*, leak-*, timeout-*, oom-*)"; \
	  exit 1; \
	fi
	@grep -E '^(Done|stat::)' $(FUZZ_DIR)/fuzz.log

# The R package (r/) as a source tarball, build/halvorne_VERSION.tar.gz:
# the program's parts, the pieces of the job tool that make a job, and a
# build stamp copied into its src/, so that it computes with the program's
# own code. Installs what `sh cmake/needed_packages.sh r` lists when it is
# missing.
R_VERSION := $(shell awk '/^project.halvorne VERSION/ { print $$3 }' CMakeLists.txt)
R_STAGE = $(BUILD_DIR)/r-package/halvorne
R_TARBALL = $(BUILD_DIR)/halvorne_$(R_VERSION).tar.gz
R_PARTS = platform/system platform/extended platform/terminal numerics job report statistic analysis run verdict
R_SOURCES = jobtool/covariance jobtool/eigen_analysis \
  jobtool/job_writer jobtool/numbers

r-package:
	@sh cmake/needed_packages.sh r
	rm -rf $(BUILD_DIR)/r-package $(R_TARBALL)
	mkdir -p $(R_STAGE)/src/jobtool
	cp -R r/. $(R_STAGE)/
	sed -i 's/@VERSION@/$(R_VERSION)/' $(R_STAGE)/DESCRIPTION
	for part in $(R_PARTS); do \
	  mkdir -p $(R_STAGE)/src/$$part && cp $$part/*.h $$part/*.cpp $(R_STAGE)/src/$$part/ || exit 1; \
	done
	cp jobtool/refusal.h $(R_STAGE)/src/jobtool/refusal.h
	for source in $(R_SOURCES); do \
	  cp $$source.h $(R_STAGE)/src/$$source.h && cp $$source.cpp $(R_STAGE)/src/$$source.cpp || exit 1; \
	done
	cmake -DOUTPUT=$(R_STAGE)/src/build_stamp_value.h -P cmake/build_stamp.cmake
	Rscript -e 'Rcpp::compileAttributes("$(R_STAGE)")' >/dev/null
	cd $(BUILD_DIR) && MAKEFLAGS=-j$(JOBS) R CMD build r-package/halvorne

# The R package checked as R CMD check does it (without the manual): no
# error and no warning allowed, the notes listed; first, that its Rd files
# and NAMESPACE are what roxygen2 writes from the comments in r/R. Its tests compare its
# figures with those of the program and the tool built beside it, on the
# crabs and on the repository's example table. Then the
# same tests against a second build of the package with the software
# extended arithmetic, whose figures must be the same floats. R CMD check
# looks the package's dependencies up in the repositories R is set to use:
# it is given an empty one of its own, on disk, so that it reaches for no
# network.
R_LOCAL_REPOSITORY = $(abspath $(BUILD_DIR))/r-repository
R_CHECK_PROFILE = $(abspath $(BUILD_DIR))/r-check-profile.R
R_CHECK_ENV = HALVORNE_BIN=$(abspath $(BUILD_DIR))/halvorne \
  HALVORNE_JOB_BIN=$(abspath $(BUILD_DIR))/halvorne-job HALVORNE_EXAMPLES=$(abspath examples) \
  _R_CHECK_FORCE_SUGGESTS_=true R_PROFILE_USER=$(R_CHECK_PROFILE)
R_NATIVE_BACKEND := $(if $(filter x86_64,$(shell uname -m)),x87,software)

r-check: build r-package
	rm -rf $(BUILD_DIR)/r-docs && cp -R r $(BUILD_DIR)/r-docs
	Rscript -e 'roxygen2::roxygenise("$(BUILD_DIR)/r-docs", load_code = roxygen2::load_source)' >/dev/null 2>&1
	@diff -r r/man $(BUILD_DIR)/r-docs/man && diff r/NAMESPACE $(BUILD_DIR)/r-docs/NAMESPACE || \
	  { echo "r/man or r/NAMESPACE is not what roxygen2 writes from r/R: make r-docs"; exit 1; }
	mkdir -p $(R_LOCAL_REPOSITORY)/src/contrib && : > $(R_LOCAL_REPOSITORY)/src/contrib/PACKAGES
	echo 'options(repos = c(CRAN = "file://$(R_LOCAL_REPOSITORY)"))' > $(R_CHECK_PROFILE)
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

# Every build tree: the default one, the benchmark one and those of the
# sanitizer and fuzzing runs.
clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) build-*/
