#!/usr/bin/env python3
"""make bench: the benchmark suite and the whole-process comparison.

1. Generates the job files (bench/make_job.py, deterministic) into a
   temporary folder; they are never committed.
2. Runs the Google Benchmark suite (halvorne_bench) on them: the bare step,
   latency-bound and with 16 interleaved chains; each kernel; the reader and
   the report writer beside the C library's formatted input and output.
3. Runs the program as a whole process, without a terminal (keys on a pipe,
   report to a file), and the peer script (bench/peer.py: numpy and scipy,
   float64, from /usr/bin/python3) on the same files, and measures elapsed
   time and peak resident memory.
4. Runs the proof that the reader's and the report's conversions equal the
   C library's over many millions of values.
5. Streams a CSV table of 10^6 rows x 20 columns (bench/make_table.cpp,
   deterministic) through halvorne-job make, on one core, and a table of
   10^5 rows beside it: bytes per second, and peak resident memory, which
   must not grow with the rows. (The tool reads every row and then refuses
   to write a job of more than 32767 individuals; the reading is what is
   measured.)
6. Prints ratios (never bare seconds as a verdict) and writes them, as
   Markdown, to BUILD/bench_results.md.

usage: run_bench.py --build BUILD [--quick]
       run_bench.py --build BUILD --job-maker   (only step 5; needs no numpy)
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
ORDERS = [8, 100, 300, 600, 800]
PEER_PYTHON = "/usr/bin/python3"
INSTALL_HINT = ("apt-get install libbenchmark-dev python3-numpy python3-scipy "
                "libopenblas0-pthread")


def step_count(p):
    """Basic steps of one analysis: factorisation, inverse, check product,
    statistic."""
    return 2 * p ** 3 + p ** 2 + 2 * p


def check_tools():
    missing = []
    if not (os.path.exists("/usr/include/benchmark/benchmark.h")):
        missing.append("Google Benchmark (libbenchmark-dev)")
    probe = subprocess.run([PEER_PYTHON, "-c", "import numpy, scipy.special"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        missing.append("numpy and scipy for %s (python3-numpy, python3-scipy)" % PEER_PYTHON)
    if missing:
        print("make bench needs: " + "; ".join(missing))
        print("On Debian, as root: apt-get update && " + INSTALL_HINT)
        print("(OpenBLAS is libopenblas0-pthread; without it numpy uses the reference BLAS.)")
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
    for p in ORDERS:
        subprocess.run([sys.executable, os.path.join(HERE, "make_job.py"), str(p),
                        os.path.join(folder, "job_%d.txt" % p)], check=True)


def run_suite(build, jobs, quick):
    out = os.path.join(build, "bench_suite.json")
    env = dict(os.environ, HALVORNE_BENCH_JOBS=jobs)
    command = [os.path.join(build, "bench", "halvorne_bench"),
               "--benchmark_out=" + out, "--benchmark_out_format=json",
               "--benchmark_min_time=%s" % ("0.05" if quick else "0.5")]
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


def timed_run(build, command, stdin_bytes, cwd):
    """Elapsed seconds and peak resident memory (bytes) of one process,
    measured by the small launcher measure_process (see there why)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".measure") as result:
        done = subprocess.run([os.path.join(build, "bench", "measure_process"), result.name]
                              + command, input=stdin_bytes, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, cwd=cwd)
        fields = result.read().split()
    if done.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        raise RuntimeError("%s failed: %s" % (command[0], done.stderr.decode()))
    return float(fields[0]), int(fields[1]) * 1024


def whole_process(build, jobs, quick):
    program = os.path.join(build, "halvorne")
    peer = os.path.join(HERE, "peer.py")
    rows = []
    for p in ORDERS:
        runs = (3 if quick else 11) if p <= 300 else (1 if quick else 5)
        job = os.path.join(jobs, "job_%d.txt" % p)
        keys = ("xx%s\nF%s\nxN" % (job, os.path.join(jobs, "report_%d.txt" % p))).encode()
        ours = [timed_run(build, [program], keys, jobs) for _ in range(runs)]
        theirs = [timed_run(build, [PEER_PYTHON, peer, job, os.path.join(jobs, "peer_%d.txt" % p)],
                            b"", jobs) for _ in range(runs)]
        rows.append({
            "p": p,
            "ours": statistics.median(t for t, _ in ours),
            "peer": statistics.median(t for t, _ in theirs),
            "rss": max(m for _, m in ours),
            "peer_rss": max(m for _, m in theirs),
        })
    return rows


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


def report(benchmarks, processes, proof, blas):
    lines = []
    say = lines.append
    step = suite_value(benchmarks, "BM_StepInterleaved16", "per_step")
    latency = suite_value(benchmarks, "BM_StepLatency", "per_step")
    say("## Bare step")
    say("")
    say("| measure | ratio |")
    say("|---|---|")
    say("| latency-bound step / interleaved step (16 chains) | %.2f |" % (latency / step))
    say("")
    say("## Arithmetic against the interleaved-step bound")
    say("")
    say("Bound = (2p^3 + p^2 + 2p) x the interleaved step measured in the same run. "
        "Each kernel's figure is its time per basic step over the interleaved step.")
    say("")
    say("| p | analysis / bound | factorisation | inverse | check product | statistic |")
    say("|---|---|---|---|---|---|")
    for p in ORDERS:
        cells = [suite_value(benchmarks, "%s/%d" % (name, p), "per_step") / step
                 for name in ("BM_Analysis", "BM_Ludcmp", "BM_InvertByColumns",
                              "BM_MatProduct", "BM_Statistic")]
        say("| %d | %s |" % (p, " | ".join("%.2f" % c for c in cells)))
    say("")
    say("## Reader and report writer against the C library")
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
    say("## Whole process against the peer script")
    say("")
    say("Peer: numpy/scipy float64 under %s, BLAS: %s." % (PEER_PYTHON, blas))
    say("")
    say("| p | program / peer | peak RSS / (16p^2 + 4 MiB) | peak RSS / peer's |")
    say("|---|---|---|---|")
    for row in processes:
        p = row["p"]
        say("| %d | %.4f (1/%.3g) | %.2f | %.3f |" % (
            p, row["ours"] / row["peer"], row["peer"] / row["ours"],
            row["rss"] / (16 * p * p + 4 * 1024 * 1024), row["rss"] / row["peer_rss"]))
    say("")
    say("## Growth of the cost in p (log-log slopes)")
    say("")
    analysis = [(p, suite_value(benchmarks, "BM_Analysis/%d" % p, "real_time")) for p in ORDERS]
    say("| cost | slope over p = 100..800 | slope over p = 300..800 |")
    say("|---|---|---|")
    say("| arithmetic of the analysis | %.2f | %.2f |" % (
        slope([a for a in analysis if a[0] >= 100]), slope([a for a in analysis if a[0] >= 300])))
    whole = [(row["p"], row["ours"]) for row in processes]
    say("| whole process | %.2f | %.2f |" % (
        slope([w for w in whole if w[0] >= 100]), slope([w for w in whole if w[0] >= 300])))
    peer = [(row["p"], row["peer"]) for row in processes]
    say("| peer script | %.2f | %.2f |" % (
        slope([w for w in peer if w[0] >= 100]), slope([w for w in peer if w[0] >= 300])))
    say("")
    say("Per-order cost relative to p = 100 (time ratio, and p^3 ratio for comparison):")
    say("")
    say("| p | arithmetic | whole process | (p/100)^3 |")
    say("|---|---|---|---|")
    base_a = dict(analysis)[100]
    base_w = dict(whole)[100]
    for p in ORDERS:
        say("| %d | %.3g | %.3g | %.3g |" % (p, dict(analysis)[p] / base_a, dict(whole)[p] / base_w,
                                             (p / 100.0) ** 3))
    say("")
    samples, verdict, _ = proof
    say("## Conversions against the C library")
    say("")
    say("%s values per comparison (reader against \"%%f\"; \"%%8.3f\", \"%%7.3f\", \"%%10.9f\" and "
        "others against snprintf; \"%%8d\"): %s." % (samples, verdict))
    say("")
    say("## Targets")
    say("")
    worst = max(suite_value(benchmarks, "BM_Analysis/%d" % p, "per_step") / step
                for p in ORDERS if p >= 300)
    by_p = {row["p"]: row for row in processes}
    checks = [
        ("arithmetic within 1.3x of the bound for p >= 300", worst, worst <= 1.3),
        ("whole process at p = 600 at most 0.8x the peer's",
         by_p[600]["ours"] / by_p[600]["peer"], by_p[600]["ours"] / by_p[600]["peer"] <= 0.8),
        ("whole process at p = 100 at most 1/30 of the peer's",
         by_p[100]["ours"] / by_p[100]["peer"], by_p[100]["ours"] / by_p[100]["peer"] <= 1 / 30),
        ("peak resident memory at most 16p^2 + 4 MiB",
         max(r["rss"] / (16 * r["p"] ** 2 + 4 * 1024 * 1024) for r in processes),
         all(r["rss"] <= 16 * r["p"] ** 2 + 4 * 1024 * 1024 for r in processes)),
        ("conversions equal to the C library's", 1.0 if verdict == "equal" else 0.0,
         verdict == "equal"),
    ]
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
        benchmarks = run_suite(build, jobs, args.quick)
        print("\nWhole-process comparison (this takes a minute)...", flush=True)
        processes = whole_process(build, jobs, args.quick)
        print("Job maker on a table of 10^6 rows...", flush=True)
        streaming = job_maker(build, jobs, args.quick)
    print("Conversions against the C library...", flush=True)
    proof = prove_conversions(build, args.quick)
    text = report(benchmarks, processes, proof, blas_in_use()) + "\n" + job_maker_report(streaming)
    with open(os.path.join(build, "bench_results.md"), "w") as out:
        out.write(text)
    print()
    print(text)
    print("(also written to %s)" % os.path.join(build, "bench_results.md"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
