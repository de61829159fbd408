"""Batch throughput: files per second with 1, 2, 4 and 8 Dask worker
processes on this machine (a LocalCluster on loopback; its start is not
timed, and every worker converts one file before the clock starts).

    OSKELT_LIBRARY=out/build-release/libOskeltDec.so PYTHONPATH=python \
        /usr/bin/python3 python/bench/bench_batch.py [FILES] [WORKERS...]

The corpus is FILES copies (default 240) of the 1920x1080 still, converted
to 320x180 PNG thumbnails (decoded straight to that size).
"""
import os
import shutil
import sys
import tempfile
import time

from distributed import Client

from oskelt import batch

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STILL_1080 = os.path.join(ROOT, "tests", "fixtures", "images", "still_1080.oskelt")
BOX = (320, 180)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 240
    worker_counts = [int(n) for n in sys.argv[2:]] or [1, 2, 4, 8]
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in")
        os.makedirs(source)
        for index in range(count):
            shutil.copy(STILL_1080, os.path.join(source, f"{index:04d}.oskelt"))
        print(f"{count} x 1920x1080 still -> {BOX[0]}x{BOX[1]} PNG, {os.cpu_count()} cores")
        print(f"{'workers':>7} {'seconds':>8} {'files/s':>8} {'speed-up':>9}")
        first = None
        for workers in worker_counts:
            destination = os.path.join(work, f"out{workers}")
            jobs = batch.plan(source, destination, "png")
            with batch.local_cluster(workers) as cluster, Client(cluster) as client:
                client.wait_for_workers(workers)
                batch.run(client, jobs[:workers], BOX, show_progress=False)  # warm up
                start = time.perf_counter()
                failures = batch.run(client, jobs, BOX, show_progress=False)
                elapsed = time.perf_counter() - start
            assert not failures, failures
            rate = count / elapsed
            first = first or rate
            print(f"{workers:7d} {elapsed:8.2f} {rate:8.1f} {rate / first:9.2f}")


if __name__ == "__main__":
    main()
