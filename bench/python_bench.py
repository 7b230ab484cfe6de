#!/usr/bin/python3
"""The Python module and orvandel-scan against orvandel-cli, in one run:

- orvandel.tally on a cached 256 MiB file against orvandel-cli -j 1 (goal:
  within 1.1 x its time), and tally_bytes on a 256 MiB numpy array against
  numpy.bincount (goal: 20 x faster or more);
- orvandel-scan --workers 2 against orvandel-cli -r -j 2 over 100,000 cached
  files of 4 KiB (goal: 0.6 x its files per second or more) and over four
  cached 1 GiB files (goal: 0.8 x its bytes per second or more), with the
  local cluster's start (measured alone on an empty folder) and on a cluster
  started beforehand;
- the scheduler's cost per task on that cluster: a thousand tasks that do
  nothing, submitted and gathered.

Prints the processor, each time (the best of three) and each ratio.
Usage: bench/python_bench.py [build folder, default build]
The files are made in ${TMPDIR:-/tmp}/orvandel-python-bench and removed at
the end; with ORVANDEL_BENCH_KEEP=1 they stay for the next run.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, os.path.join(build, "python"))
os.environ["PYTHONPATH"] = os.path.join(build, "python")

import numpy  # noqa: E402

import orvandel  # noqa: E402
from orvandel.scan import local_cluster  # noqa: E402

CLI = os.path.join(build, "cli", "orvandel-cli")
SCAN = [sys.executable, "-m", "orvandel.scan", "--no-progress"]
MiB = 1 << 20


def best_of_three(action):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        action()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def run(command):
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cached(path):
    with open(path, "rb") as file:
        while file.read(16 * MiB):
            pass


def write_random(path, size):
    generator = numpy.random.default_rng(1)
    with open(path, "wb") as file:
        for _ in range(size // (64 * MiB)):
            file.write(generator.integers(0, 256, 64 * MiB, dtype=numpy.uint8).tobytes())


def main():
    folder = os.path.join(tempfile.gettempdir(), "orvandel-python-bench")
    keep = os.environ.get("ORVANDEL_BENCH_KEEP") == "1"
    os.makedirs(folder, exist_ok=True)
    try:
        measure(folder)
    finally:
        if not keep:
            shutil.rmtree(folder)


def measure(folder):
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    print(f"processor: {model}, {os.cpu_count()} cores; load average before: {os.getloadavg()[0]:.2f}")

    one = os.path.join(folder, "random-256MiB")
    if not os.path.exists(one):
        write_random(one, 256 * MiB)
    cached(one)
    cli = best_of_three(lambda: run([CLI, "-j", "1", "--no-progress", one]))
    module = best_of_three(lambda: orvandel.tally(one))
    print(f"tally, 256 MiB cached file: orvandel-cli -j 1 {cli:.3f} s, orvandel.tally {module:.3f} s, "
          f"ratio {module / cli:.2f} (goal <= 1.1)")

    array = numpy.random.default_rng(2).integers(0, 256, 256 * MiB, dtype=numpy.uint8)
    ours = best_of_three(lambda: orvandel.tally_bytes(array))
    bincount = best_of_three(lambda: numpy.bincount(array, minlength=256))
    print(f"tally_bytes, 256 MiB array: {ours:.3f} s, numpy.bincount {bincount:.3f} s, "
          f"{bincount / ours:.1f} x faster (goal >= 20)")

    small = os.path.join(folder, "small")
    if not os.path.isdir(small):
        generator = numpy.random.default_rng(3)
        for d in range(100):
            os.makedirs(os.path.join(small, f"d{d:03d}"))
            for i in range(1000):
                with open(os.path.join(small, f"d{d:03d}", f"f{i:04d}"), "wb") as file:
                    file.write(generator.integers(0, 256, 4096, dtype=numpy.uint8).tobytes())
    subprocess.run(f"find {small} -type f -print0 | xargs -0 cat > /dev/null", shell=True, check=True)
    large = os.path.join(folder, "large")
    if not os.path.isdir(large):
        os.makedirs(large)
        for i in range(4):
            write_random(os.path.join(large, f"g{i}"), 1024 * MiB)
    for name in os.listdir(large):
        cached(os.path.join(large, name))
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, exist_ok=True)

    start = best_of_three(lambda: run([*SCAN, "--workers", "2", "-r", "--total-only", empty]))
    print(f"orvandel-scan --workers 2 on an empty folder (the local cluster's start and stop): {start:.2f} s")
    from distributed import Client
    with local_cluster(2) as cluster:
        # The same scans on a cluster started beforehand: what the scan costs
        # once a cluster is up, as it is on a cluster of machines.
        running = ["--scheduler", cluster.scheduler_address]
        for name, path, amount, unit, goal in [("100,000 files of 4 KiB", small, 100_000, "files", 0.6),
                                               ("four 1 GiB files", large, 4 * 1024, "MiB", 0.8)]:
            cli = best_of_three(lambda: run([CLI, "-j", "2", "--no-progress", "-r", "--total-only", path]))
            scan = best_of_three(lambda: run([*SCAN, "--workers", "2", "-r", "--total-only", path]))
            up = best_of_three(lambda: run([*SCAN, *running, "-r", "--total-only", path]))
            print(f"{name}: orvandel-cli -r {amount / cli:,.0f} {unit}/s; orvandel-scan --workers 2 "
                  f"{amount / scan:,.0f} {unit}/s, ratio {cli / scan:.2f}; on a cluster already up "
                  f"{amount / up:,.0f} {unit}/s, ratio {cli / up:.2f} (goal >= {goal})")
        with Client(cluster) as client:
            client.gather(client.map(abs, range(100)))  # connections made
            tasks = 1000
            began = time.perf_counter()
            client.gather(client.map(abs, range(tasks), pure=False))
            per_task = (time.perf_counter() - began) / tasks
    print(f"scheduler: {per_task * 1e3:.2f} ms a task that does nothing ({tasks} tasks, 2 workers)")


if __name__ == "__main__":
    main()
