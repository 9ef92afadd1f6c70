#!/usr/bin/env python3
"""make bench: the benchmark suite and the whole-process comparison.

1. Generates the job files (bench/make_job.py, deterministic) into a
   temporary folder; they are never committed.
2. Runs the Google Benchmark suite (halvorne_bench) on them: the bare step,
   latency-bound and with 16 interleaved chains; each kernel; the reader and
   the report writer beside the C library's formatted input and output.
3. Runs the program as a whole process, without a terminal (keys on a pipe,
   report to a file), and its peers on the same files: the numpy/scipy
   script (bench/peer.py, float64, from /usr/bin/python3) with OpenBLAS's
   default threads and with one, and the compiled LAPACK program
   (bench/lapack_peer.cpp, OpenBLAS's dgetrf, dgetri and dgemm); each on
   the whole machine and pinned to two CPUs (taskset -c 0,1). Measures
   elapsed time and peak resident memory, and the program's scaling in
   threads (HALVORNE_THREADS).
4. Runs the proof that the reader's and the report's conversions equal the
   C library's over many millions of values.
5. Streams a CSV table of 10^6 rows x 20 columns (bench/make_table.cpp,
   deterministic) through halvorne-job make, on one core, and a table of
   10^5 rows beside it: bytes per second, and peak resident memory, which
   must not grow with the rows. (The tool reads every row and then refuses
   to write a job of more than 32767 individuals; the reading is what is
   measured.)
6. The vector path: the step on each path (the x87 or software extended
   arithmetic, the vector unit), the share of steps it redid on the
   extended arithmetic, and the whole process on the vector path and with
   HALVORNE_SIMD=0 against the compiled LAPACK peer at p = 100 to 4000, on
   all cores and on one, with peak memory against the 16p^2 bytes of the
   four matrices.
7. Prints ratios (never bare seconds as a verdict) and writes them, as
   Markdown, to BUILD/bench_results.md.

usage: run_bench.py --build BUILD [--quick]
       run_bench.py --build BUILD --job-maker   (only step 5; needs no numpy)
       run_bench.py --build BUILD --vector      (only step 6)
       run_bench.py --check      (only checks that the tools are there)
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
ORDERS = [10, 100, 300, 600, 1000, 2000]
PEER_ORDERS = [100, 600, 1000, 2000, 4000]
# On one core the x87 path takes minutes beyond this order.
ONE_CORE_X87_LARGEST = 1000
PEER_PYTHON = "/usr/bin/python3"
INSTALL_HINT = ("apt-get install libbenchmark-dev python3-numpy python3-scipy "
                "libopenblas-pthread-dev")
PINNED = ["taskset", "-c", "0,1"]
MIB = 1024 * 1024


def usable_cpus():
    return len(os.sched_getaffinity(0))


def check_tools():
    missing = []
    if not (os.path.exists("/usr/include/benchmark/benchmark.h")):
        missing.append("Google Benchmark (libbenchmark-dev)")
    probe = subprocess.run([PEER_PYTHON, "-c", "import numpy, scipy.special"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        missing.append("numpy and scipy for %s (python3-numpy, python3-scipy)" % PEER_PYTHON)
    if not any(os.path.exists(os.path.join(folder, "libopenblas.so"))
               for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib")):
        missing.append("OpenBLAS with its development link (libopenblas-pthread-dev)")
    if missing:
        print("make bench needs: " + "; ".join(missing))
        print("On Debian, as root: apt-get update && " + INSTALL_HINT)
        print("(OpenBLAS gives numpy its LAPACK and BLAS and builds the compiled peer; "
              "without it numpy uses the reference BLAS.)")
        return False
    return True


def blas_in_use():
    """The BLAS library that numpy loads, from the peer interpreter's maps."""
    code = ("import numpy, re\n"
            "maps = open('/proc/self/maps').read()\n"
            "names = sorted(set(re.findall(r'/\\S*(?:blas|lapack)\\S*', maps)))\n"
            "print(' '.join(names))\n")
    found = subprocess.run([PEER_PYTHON, "-c", code], capture_output=True, text=True)
    return found.stdout.strip() or "unknown"


def generate_jobs(folder):
    for p in sorted(set(ORDERS + PEER_ORDERS)):
        subprocess.run([sys.executable, os.path.join(HERE, "make_job.py"), str(p),
                        os.path.join(folder, "job_%d.txt" % p)], check=True)


def run_suite(build, jobs, quick, pinned=False, only=None):
    """The Google Benchmark suite; pinned to two CPUs, only the steps and
    the whole arithmetic of an analysis; `only` a filter of its own."""
    out = os.path.join(build, "bench_suite%s.json" % ("_pinned" if pinned else ""))
    env = dict(os.environ, HALVORNE_BENCH_JOBS=jobs)
    env.pop("HALVORNE_THREADS", None)
    command = ([] if not pinned else PINNED) + [
        os.path.join(build, "bench", "halvorne_bench"),
        "--benchmark_out=" + out, "--benchmark_out_format=json",
        "--benchmark_min_time=%s" % ("0.05" if quick else "0.5")]
    if pinned:
        command.append("--benchmark_filter=BM_Step|BM_Analysis")
    elif only is not None:
        command.append("--benchmark_filter=" + only)
    if not quick:
        command.append("--benchmark_repetitions=3")
        command.append("--benchmark_report_aggregates_only=true")
    subprocess.run(command, env=env, check=True)
    with open(out) as results:
        return json.load(results)["benchmarks"]


def suite_value(benchmarks, name, counter):
    """The median (or only) value of a counter for a benchmark name."""
    values = [b[counter] for b in benchmarks
              if b.get("run_name", b["name"]) == name
              and b.get("aggregate_name", "median") == "median"]
    if not values:
        raise KeyError(name)
    return values[0]


def timed_run(build, command, stdin_bytes, cwd, env=None):
    """Elapsed seconds and peak resident memory (bytes) of one process,
    measured by the small launcher measure_process (see there why)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".measure") as result:
        done = subprocess.run([os.path.join(build, "bench", "measure_process"), result.name]
                              + command, input=stdin_bytes, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)
        fields = result.read().split()
    if done.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        raise RuntimeError("%s failed: %s" % (command[0], done.stderr.decode()))
    return float(fields[0]), int(fields[1]) * 1024


def environment(**settings):
    env = dict(os.environ)
    for name in ("HALVORNE_THREADS", "OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"):
        env.pop(name, None)
    env.update(settings)
    return env


def program_keys(jobs, p):
    job = os.path.join(jobs, "job_%d.txt" % p)
    return ("xx%s\nF%s\nxN" % (job, os.path.join(jobs, "report_%d.txt" % p))).encode()


def runs_for(p, quick):
    if p <= 300:
        return 3 if quick else 9
    return 1 if quick else 3


def median_run(build, command, keys, jobs, env, runs):
    measured = [timed_run(build, command, keys, jobs, env) for _ in range(runs)]
    return statistics.median(t for t, _ in measured), max(m for _, m in measured)


def whole_process(build, jobs, quick, pinned):
    """Per order: the program (default threads) and its peers, elapsed
    seconds (median) and peak resident memory."""
    prefix = PINNED if pinned else []
    program = os.path.join(build, "halvorne")
    peer = os.path.join(HERE, "peer.py")
    lapack_peer = os.path.join(build, "bench", "lapack_peer")
    rows = []
    for p in ORDERS:
        runs = runs_for(p, quick)
        job = os.path.join(jobs, "job_%d.txt" % p)
        row = {"p": p}
        row["ours"], row["rss"] = median_run(build, prefix + [program], program_keys(jobs, p),
                                             jobs, environment(), runs)
        row["numpy"], row["numpy_rss"] = median_run(build, prefix + [PEER_PYTHON, peer, job], b"",
                                                    jobs, environment(), runs)
        row["numpy1"], _ = median_run(build, prefix + [PEER_PYTHON, peer, job], b"", jobs,
                                      environment(OPENBLAS_NUM_THREADS="1"), runs)
        if os.path.exists(lapack_peer):
            # The better of OpenBLAS's default threads and one: on a machine
            # shared with other work its threads may cost more than they give.
            row["lapack"] = min(
                median_run(build, prefix + [lapack_peer, job], b"", jobs, environment(), runs)[0],
                median_run(build, prefix + [lapack_peer, job], b"", jobs,
                           environment(OPENBLAS_NUM_THREADS="1"), runs)[0])
        print("  p = %d%s done" % (p, " (two CPUs)" if pinned else ""), flush=True)
        rows.append(row)
    return rows


def thread_scaling(build, jobs, quick):
    """The whole process at the largest order on 1, 2, 4, 8 and all
    threads: elapsed seconds by thread count."""
    p = 1000 if quick else ORDERS[-1]
    counts = sorted({c for c in (1, 2, 4, 8, usable_cpus()) if c <= usable_cpus()})
    program = os.path.join(build, "halvorne")
    times = {}
    for count in counts:
        times[count], _ = median_run(build, [program], program_keys(jobs, p), jobs,
                                     environment(HALVORNE_THREADS=str(count)), 1)
    return p, times


def prove_conversions(build, quick):
    samples = "1000000" if quick else "10000000"
    env = dict(os.environ, HALVORNE_IO_SAMPLES=samples)
    command = [os.path.join(build, "tests", "unit_tests"),
               "--gtest_filter=*IoConversions*:*FixedFields*:*IntegerFields*:*MatrixPrinter*"]
    start = time.perf_counter()
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    verdict = "equal" if done.returncode == 0 else "DIFFERENT"
    if done.returncode != 0:
        print(done.stdout[-4000:])
    return samples, verdict, elapsed


def one_core():
    return ["taskset", "-c", str(max(os.sched_getaffinity(0)))]


def peer_comparison(build, jobs, quick):
    """Per order of PEER_ORDERS: the program on the vector path and with
    HALVORNE_SIMD=0, and the compiled LAPACK peer, on all cores (each with
    its own default threads) and on one core (one thread each); elapsed
    seconds (median) and the program's peak resident memory."""
    program = os.path.join(build, "halvorne")
    lapack_peer = os.path.join(build, "bench", "lapack_peer")
    rows = []
    for p in PEER_ORDERS:
        runs = 1 if quick or p >= 2000 else 3
        keys = program_keys(jobs, p)
        job = os.path.join(jobs, "job_%d.txt" % p)
        row = {"p": p}
        row["vector"], row["rss"] = median_run(build, [program], keys, jobs, environment(), runs)
        row["x87"], _ = median_run(build, [program], keys, jobs, environment(HALVORNE_SIMD="0"),
                                   runs)
        one = environment(HALVORNE_THREADS="1", OPENBLAS_NUM_THREADS="1")
        row["vector1"], _ = median_run(build, one_core() + [program], keys, jobs, one, runs)
        if p <= ONE_CORE_X87_LARGEST:
            row["x871"], _ = median_run(build, one_core() + [program], keys, jobs,
                                        dict(one, HALVORNE_SIMD="0"), runs)
        if os.path.exists(lapack_peer):
            row["peer"], _ = median_run(build, [lapack_peer, job], b"", jobs, environment(), runs)
            row["peer1"], _ = median_run(build, one_core() + [lapack_peer, job], b"", jobs, one,
                                         runs)
        print("  p = %d done" % p, flush=True)
        rows.append(row)
    return rows


def vector_report(benchmarks, rows, scaling):
    lines = []
    say = lines.append
    threads = usable_cpus()
    say("## The vector path")
    say("")
    say("Step s = fl32(s - x y) with 16 interleaved sums, one thread, time per step:")
    say("")
    say("| path | ns per step | x87 step / this |")
    say("|---|---|---|")
    x87 = suite_value(benchmarks, "BM_StepOnPath/0", "per_step")
    for name, label in (("BM_StepOnPath/0", "extended arithmetic of this build"),
                        ("BM_StepOnPath/1", "vector unit"),
                        ("BM_StepSoftware", "software extended arithmetic")):
        try:
            value = suite_value(benchmarks, name, "per_step")
        except KeyError:
            continue
        say("| %s | %.3f | %.2f |" % (label, value * 1e9, x87 / value))
    say("")
    say("Steps of an analysis redone on the extended arithmetic (generated jobs):")
    say("")
    say("| p | share of the steps |")
    say("|---|---|")
    for p in ORDERS:
        if p >= 100:
            say("| %d | %.2e |" % (p, suite_value(benchmarks, "BM_Analysis/%d/0/real_time" % p,
                                                  "exact_share")))
    say("")
    say("Whole process against the compiled LAPACK peer (OpenBLAS: dgetrf, dgetri, dgemm), "
        "ratios of elapsed time (median); all cores: %d CPUs, each with its default threads; "
        "one core: taskset to one CPU, one thread each. Memory: the program's peak resident "
        "set over the 16p^2 bytes of its four p x p float matrices. The better peer run is "
        "the faster of the peer's all-core run and its one-core run: on a machine shared with "
        "other work the peer's many threads can take far longer than one." % threads)
    say("")
    say("| p | vector / peer, all cores | vector / better peer run | x87 / peer, all cores | "
        "vector / peer, one core | x87 / peer, one core | x87 / vector, all cores | "
        "peak RSS / 16p^2 |")
    say("|---|---|---|---|---|---|---|---|")
    for row in rows:
        if "peer" in row:
            row["better_peer"] = min(row["peer"], row["peer1"])
    for row in rows:
        p = row["p"]
        cells = []
        for key, peer in (("vector", "peer"), ("vector", "better_peer"), ("x87", "peer"),
                          ("vector1", "peer1"), ("x871", "peer1")):
            cells.append("%.2f" % (row[key] / row[peer]) if key in row and peer in row else "-")
        cells.append("%.2f" % (row["x87"] / row["vector"]))
        cells.append("%.2f" % (row["rss"] / (16.0 * p * p)))
        say("| %d | %s |" % (p, " | ".join(cells)))
    say("")
    p, times = scaling
    say("Thread scaling of the vector path, whole process at p = %d:" % p)
    say("")
    say("| threads | speed-up over one |")
    say("|---|---|")
    for count, seconds in sorted(times.items()):
        say("| %d | %.2f |" % (count, times[1] / seconds))
    say("")
    targets = [("vector / peer on all cores <= 1.0 at p = 600, 1000, 2000",
                max(r["vector"] / r["peer"] for r in rows if r["p"] in (600, 1000, 2000)
                    and "peer" in r) if all("peer" in r for r in rows) else float("nan"), 1.0),
               ("vector / better peer run <= 1.0 at p = 600, 1000, 2000",
                max(r["vector"] / r["better_peer"] for r in rows if r["p"] in (600, 1000, 2000)
                    and "peer" in r) if all("peer" in r for r in rows) else float("nan"), 1.0),
               ("vector / peer on all cores <= 1.5 at p = 4000",
                rows[-1]["vector"] / rows[-1]["peer"] if "peer" in rows[-1] else float("nan"),
                1.5),
               ("vector / better peer run <= 1.5 at p = 4000",
                rows[-1]["vector"] / rows[-1]["better_peer"] if "peer" in rows[-1]
                else float("nan"), 1.5),
               ("x87 step / vector step >= 4", x87 / suite_value(benchmarks, "BM_StepOnPath/1",
                                                               "per_step"), None)]
    say("| target | figure | met |")
    say("|---|---|---|")
    for name, figure, limit in targets:
        met = figure >= 4 if limit is None else figure <= limit
        say("| %s | %.2f | %s |" % (name, figure, "yes" if met else "NO"))
    return "\n".join(lines) + "\n"


JOB_MAKER_TABLES = [(100000, 20), (1000000, 20)]
JOB_MAKER_TARGET = 50e6  # bytes per second


def on_one_core():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def job_maker(build, folder, quick):
    """Seconds, bytes and peak resident memory of halvorne-job make on each
    table (median time of a few runs, on one core)."""
    rows = []
    for count, columns in JOB_MAKER_TABLES:
        table = os.path.join(folder, "table_%d.csv" % count)
        subprocess.run([os.path.join(build, "bench", "make_table"), str(count), str(columns),
                        table], check=True)
        runs = []
        for _ in range(1 if quick else 3):
            with tempfile.NamedTemporaryFile(mode="r", suffix=".measure") as result:
                done = subprocess.run(
                    [os.path.join(build, "bench", "measure_process"), result.name,
                     os.path.join(build, "halvorne-job"), "make", table],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=on_one_core)
                fields = result.read().split()
            told = done.stderr.decode()
            if "%d rows used" % count not in told:
                raise RuntimeError("halvorne-job make did not read every row: " + told[-400:])
            runs.append((float(fields[0]), int(fields[1]) * 1024))
        rows.append({"rows": count, "columns": columns, "bytes": os.path.getsize(table),
                     "seconds": statistics.median(t for t, _ in runs),
                     "rss": max(m for _, m in runs)})
        os.unlink(table)
    return rows


def job_maker_report(rows):
    lines = ["## Job maker: streaming a table", "",
             "halvorne-job make on a CSV table, one core, median of the runs.", "",
             "| rows x columns | MB | MB/s | peak RSS (MiB) |", "|---|---|---|---|"]
    for row in rows:
        lines.append("| %d x %d | %.1f | %.1f | %.2f |" % (
            row["rows"], row["columns"], row["bytes"] / 1e6,
            row["bytes"] / row["seconds"] / 1e6, row["rss"] / 2 ** 20))
    small, large = rows[0], rows[-1]
    speed = large["bytes"] / large["seconds"]
    lines += ["", "| target | figure | met |", "|---|---|---|",
              "| streams %d x %d at 50 MB/s or more | %.1f MB/s | %s |" % (
                  large["rows"], large["columns"], speed / 1e6,
                  "yes" if speed >= JOB_MAKER_TARGET else "NO"),
              "| peak RSS at %d rows within 1 MiB of that at %d | %+.2f MiB | %s |" % (
                  large["rows"], small["rows"], (large["rss"] - small["rss"]) / 2 ** 20,
                  "yes" if large["rss"] - small["rss"] <= 2 ** 20 else "NO")]
    return "\n".join(lines) + "\n"


def slope(points):
    """Least-squares slope of log(cost) against log(p)."""
    xs = [math.log(p) for p, _ in points]
    ys = [math.log(c) for _, c in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def step_on(benchmarks, threads):
    """The interleaved step on that many threads at once: measured on one
    and on all; in between, the nearer of the two."""
    available = max(int(b["run_name"].split("/")[1]) for b in benchmarks
                    if b.get("run_name", "").startswith("BM_StepOnThreads/"))
    measured = 1 if threads * 2 <= available else available
    return suite_value(benchmarks, "BM_StepOnThreads/%d/real_time" % measured, "per_step")


STEPS_PER_THREAD = 32768  # numerics/kernel_threads.h


def threads_used(p, available):
    """The threads the program gives the larger kernels of order p."""
    return max(1, min(available, int((2 * p ** 3 + p ** 2) / 2 / STEPS_PER_THREAD)))


def kernel_time(benchmarks, name, p, threads, available):
    """Per-step time of a kernel on one thread (threads = 1) or as the
    program runs it (threads = available)."""
    return suite_value(benchmarks, "%s/%d/%d/real_time" % (name, p, 1 if threads == 1 else 0),
                       "per_step")


def analysis_over_bound(benchmarks, p, available):
    """Arithmetic of one analysis as the program runs it over its bound:
    the steps times the interleaved step measured on as many threads at
    once as it uses, over their number."""
    used = threads_used(p, available)
    per_step = kernel_time(benchmarks, "BM_Analysis", p, available, available)
    return per_step / (step_on(benchmarks, used) / used)


def ratio_text(x):
    return "%.3f (1/%.3g)" % (x, 1 / x) if x < 0.5 else "%.3f" % x


def process_table(say, rows, title):
    say("### " + title)
    say("")
    say("| p | / numpy (default) | / numpy (1 thread) | / better numpy | / LAPACK peer (better) | "
        "peak RSS / allowance |")
    say("|---|---|---|---|---|---|")
    for row in rows:
        p = row["p"]
        best = min(row["numpy"], row["numpy1"])
        lapack = "%.3f" % (row["ours"] / row["lapack"]) if "lapack" in row else "not built"
        say("| %d | %s | %s | %s | %s | %.2f |" % (
            p, ratio_text(row["ours"] / row["numpy"]), ratio_text(row["ours"] / row["numpy1"]),
            ratio_text(row["ours"] / best), lapack, row["rss"] / row["allowance"]))
    say("")


def report(benchmarks, pinned_benchmarks, full, two, scaling, proof, blas):
    lines = []
    say = lines.append
    threads = usable_cpus()
    step = suite_value(benchmarks, "BM_StepInterleaved16", "per_step")
    latency = suite_value(benchmarks, "BM_StepLatency", "per_step")
    say("## Bare step")
    say("")
    say("| measure | ratio |")
    say("|---|---|")
    say("| latency-bound step / interleaved step (16 chains) | %.2f |" % (latency / step))
    if threads > 1:
        say("| interleaved step on %d threads at once / on one | %.2f |" % (
            threads, step_on(benchmarks, threads) / step_on(benchmarks, 1)))
    say("")
    say("## Arithmetic against the interleaved-step bound")
    say("")
    say("Bound = (2p^3 + p^2) x the interleaved step measured on T threads at once / T, "
        "T being the threads the program uses for the order (one on the one-thread rows). "
        "Each kernel's figure is its time per basic step over the same.")
    say("")
    say("| p | threads | analysis / bound | factorisation | inverse | check product | "
        "row products |")
    say("|---|---|---|---|---|---|---|")
    for p in ORDERS:
        for t in sorted({1, threads}):
            used = 1 if t == 1 else threads_used(p, threads)
            unit = step_on(benchmarks, used) / used
            cells = [kernel_time(benchmarks, name, p, t, threads) / unit
                     for name in ("BM_Analysis", "BM_Ludcmp", "BM_InvertByColumns",
                                  "BM_MatProduct", "BM_Statistic")]
            say("| %d | %s | %s |" % (p, "1" if t == 1 else "%d (program's choice)" % used,
                                      " | ".join("%.2f" % c for c in cells)))
    say("")
    if pinned_benchmarks is not None:
        say("Pinned to two CPUs (taskset -c 0,1), two threads:")
        say("")
        say("| p | analysis / bound |")
        say("|---|---|")
        for p in ORDERS:
            say("| %d | %.2f |" % (p, analysis_over_bound(pinned_benchmarks, p, 2)))
        say("")
    say("## Reader and report writer against the C library (one thread)")
    say("")
    say("| p | read: ours / fscanf \"%f\" | write: ours / fprintf \"%8.3f \" |")
    say("|---|---|---|")
    for p in ORDERS:
        read = (suite_value(benchmarks, "BM_ReadJob/%d" % p, "per_number") /
                suite_value(benchmarks, "BM_ReadJobWithScanf/%d" % p, "per_number"))
        write = (suite_value(benchmarks, "BM_WriteReport/%d" % p, "per_field") /
                 suite_value(benchmarks, "BM_WriteReportWithPrintf/%d" % p, "per_field"))
        say("| %d | %.3f | %.3f |" % (p, read, write))
    say("")
    say("## Whole process against the peers")
    say("")
    say("Peers: numpy/scipy float64 under %s (BLAS: %s), with OpenBLAS's default threads "
        "and with OPENBLAS_NUM_THREADS=1; the compiled LAPACK peer with OpenBLAS's default "
        "threads (the better of them and one thread). The program with its default threads. "
        "Allowance = 16p^2 + 4 MiB + 1 MiB per thread." % (PEER_PYTHON, blas))
    say("")
    for rows, t in ((full, threads), (two, 2)):
        for row in rows:
            row["allowance"] = 16 * row["p"] ** 2 + 4 * MIB + t * MIB
    process_table(say, full, "Whole machine (%d CPUs)" % threads)
    process_table(say, two, "Two CPUs (taskset -c 0,1)")
    p, times = scaling
    say("## Scaling in threads (whole process, p = %d)" % p)
    say("")
    say("| threads | time / one thread's | speed-up |")
    say("|---|---|---|")
    for count, seconds in sorted(times.items()):
        say("| %d | %.3f | %.2f |" % (count, seconds / times[1], times[1] / seconds))
    say("")
    say("## Growth of the cost in p (log-log slopes, p = 300..%d)" % ORDERS[-1])
    say("")
    say("| cost | slope |")
    say("|---|---|")
    for t in sorted({1, threads}):
        analysis = [(p, kernel_time(benchmarks, "BM_Analysis", p, t, threads) * (2 * p ** 3 + p ** 2))
                    for p in ORDERS if p >= 300]
        say("| arithmetic of the analysis, %d thread%s | %.2f |" % (t, "s" if t > 1 else "",
                                                                   slope(analysis)))
    for key, name in (("ours", "whole process"), ("numpy", "numpy (default threads)"),
                      ("numpy1", "numpy (one thread)"), ("lapack", "LAPACK peer")):
        points = [(row["p"], row[key]) for row in full if row["p"] >= 300 and key in row]
        if len(points) >= 2:
            say("| %s | %.2f |" % (name, slope(points)))
    say("")
    samples, verdict, _ = proof
    say("## Conversions against the C library")
    say("")
    say("%s values per comparison (reader against \"%%f\"; \"%%8.3f\", \"%%7.3f\", \"%%10.9f\" and "
        "others against snprintf; \"%%8d\"): %s." % (samples, verdict))
    say("")
    say("## Targets")
    say("")
    by_p = {row["p"]: row for row in full}
    two_p = {row["p"]: row for row in two}

    def best(p):
        return by_p[p]["ours"] / min(by_p[p]["numpy"], by_p[p]["numpy1"])

    worst_bound = max(analysis_over_bound(benchmarks, p, threads) for p in ORDERS if p >= 600)
    checks = [
        ("whole process at p = 100 at most 1/80 of the better numpy run", best(100),
         best(100) <= 1 / 80),
        ("whole process at p = 600 at most 0.2x the better numpy run", best(600), best(600) <= 0.2),
        ("whole process at p = 1000 at most 0.5x the better numpy run", best(1000),
         best(1000) <= 0.5),
        ("whole process at p = 2000 at most 1.0x the better numpy run", best(2000),
         best(2000) <= 1.0),
        ("arithmetic within 1.3x of the bound on %d threads for p >= 600" % threads,
         worst_bound, worst_bound <= 1.3),
        ("two CPUs: p = 600 at most 0.6x the one-thread numpy run",
         two_p[600]["ours"] / two_p[600]["numpy1"], two_p[600]["ours"] / two_p[600]["numpy1"] <= 0.6),
        ("peak resident memory within 16p^2 + 4 MiB + 1 MiB per thread",
         max(r["rss"] / r["allowance"] for r in full + two),
         all(r["rss"] <= r["allowance"] for r in full + two)),
        ("conversions equal to the C library's", 1.0 if verdict == "equal" else 0.0,
         verdict == "equal"),
    ]
    if all("lapack" in by_p[p] for p in (10, 100)):
        worst = max(by_p[p]["ours"] / by_p[p]["lapack"] for p in (10, 100))
        checks.append(("p <= 100: within 2x of the LAPACK peer", worst, worst <= 2.0))
    say("| target | figure | met |")
    say("|---|---|---|")
    for name, figure, met in checks:
        say("| %s | %.3f | %s |" % (name, figure, "yes" if met else "NO"))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--quick", action="store_true", help="shorter runs, for trying it out")
    parser.add_argument("--job-maker", action="store_true",
                        help="only the job maker's streaming case")
    parser.add_argument("--vector", action="store_true",
                        help="only the vector path and the compiled peer")
    args = parser.parse_args()
    if not args.job_maker and not check_tools():
        return 1
    if args.check:
        return 0
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="halvorne_bench_") as jobs:
        if args.job_maker:
            text = job_maker_report(job_maker(build, jobs, args.quick))
            print(text)
            return 0
        generate_jobs(jobs)
        if args.vector:
            benchmarks = run_suite(build, jobs, True, only="BM_Step|BM_Analysis")
            print("\nWhole process against the compiled peer...", flush=True)
            peers = peer_comparison(build, jobs, args.quick)
            text = vector_report(benchmarks, peers, thread_scaling(build, jobs, args.quick))
            print()
            print(text)
            return 0
        benchmarks = run_suite(build, jobs, args.quick)
        pinned_benchmarks = run_suite(build, jobs, args.quick, pinned=True)
        print("\nWhole-process comparison (this takes a few minutes)...", flush=True)
        full = whole_process(build, jobs, args.quick, pinned=False)
        two = whole_process(build, jobs, args.quick, pinned=True)
        print("Scaling in threads...", flush=True)
        scaling = thread_scaling(build, jobs, args.quick)
        print("Job maker on a table of 10^6 rows...", flush=True)
        streaming = job_maker(build, jobs, args.quick)
        print("Vector path against the compiled peer...", flush=True)
        vector = vector_report(benchmarks, peer_comparison(build, jobs, args.quick), scaling)
    print("Conversions against the C library...", flush=True)
    proof = prove_conversions(build, args.quick)
    text = (report(benchmarks, pinned_benchmarks, full, two, scaling, proof, blas_in_use()) +
            "\n" + job_maker_report(streaming) + "\n" + vector)
    with open(os.path.join(build, "bench_results.md"), "w") as out:
        out.write(text)
    print()
    print(text)
    print("(also written to %s)" % os.path.join(build, "bench_results.md"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
