"""Interleaved repetitions: each round runs every case once, in turn, so
drift on a shared machine touches them alike; min and median per case."""
import statistics
import time


def measure(cases, rounds):
    """cases: {name: callable}. Returns {name: (min_s, median_s)}."""
    times = {name: [] for name in cases}
    for name, call in cases.items():  # warm up
        call()
    for _ in range(rounds):
        for name, call in cases.items():
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return {name: (min(t), statistics.median(t)) for name, t in times.items()}


def report(results, baseline):
    base_min, base_median = results[baseline]
    print(f"{'case':<44} {'min ms':>9} {'median ms':>10} {'x min':>7} {'x median':>9}")
    for name, (low, middle) in results.items():
        print(f"{name:<44} {low * 1e3:9.2f} {middle * 1e3:10.2f} "
              f"{low / base_min:7.3f} {middle / base_median:9.3f}")
