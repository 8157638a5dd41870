#!/usr/bin/env python3
"""Turns the library benchmark's JSON (Google Benchmark, with repetitions)
into the Markdown tables of the README: medians of the repetitions.

    report.py RESULTS.json [MACHINE-LINE]
"""
import json
import sys

SIZES = [10, 100, 1000, 5000]


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # "op/name/1000/manual_time" or "op/name/manual_time"
        parts = b["run_name"].split("/")
        parts = [p for p in parts if p != "manual_time"]
        size = int(parts[-1]) if parts[-1].isdigit() else None
        op = "/".join(parts[:-1] if size is not None else parts)
        if b.get("error_occurred"):
            runs[(op, size)] = None
            continue
        runs[(op, size)] = b
    return data.get("context", {}), runs


def ops_in_order(context, runs):
    """The benchmark's own order of operations, when the run recorded it."""
    present = {op for op, _ in runs}
    listed = [op for op in context.get("operations", "").split(",") if op in present]
    return listed + sorted(present - set(listed))


def us(value):
    if value >= 1000:
        return f"{value / 1000:.1f} ms"
    if value >= 10:
        return f"{value:.0f} µs"
    return f"{value:.2f} µs"


def size_text(n):
    if n >= 1 << 20:
        return f"{n / (1 << 20):.1f} MiB"
    if n >= 10 << 10:
        return f"{n / 1024:.0f} KiB"
    return f"{n / 1024:.1f} KiB"


def main():
    context, runs = load(sys.argv[1])
    machine = sys.argv[2] if len(sys.argv) > 2 else ""
    ops = ops_in_order(context, runs)
    sized = [op for op in ops if (op, None) not in runs]
    unsized = [op for op in ops if (op, None) in runs]
    reps = runs[next(iter(runs))].get("repetitions", 1) if runs else 0
    print(f"Library benchmark: median of {reps} repetitions; {machine}".rstrip("; "))
    print()

    print("Time per call, its floor's in brackets, and the ratio call / floor:")
    print()
    print("| operation | " + " | ".join(f"{n} records" for n in SIZES) + " | growth 1,000→5,000: call / floor |")
    print("|---|" + "---|" * len(SIZES) + "---|")
    for op in sized:
        cells = []
        for n in SIZES:
            b = runs.get((op, n))
            cells.append("failed" if not b else f"{us(b['real_time'])} ({us(b['floor_us'])}) **{b['ratio']:.2f}**")
        small, big = runs.get((op, 1000)), runs.get((op, 5000))
        growth = "–"
        if small and big:
            growth = f"{big['real_time'] / small['real_time']:.2f} / {big['floor_us'] / small['floor_us']:.2f}"
        print(f"| `{op}` | " + " | ".join(cells) + f" | {growth} |")
    for op in unsized:
        b = runs[(op, None)]
        cell = "failed" if not b else f"{us(b['real_time'])} ({us(b['floor_us'])}) **{b['ratio']:.2f}**"
        print(f"| `{op}` (no store) | {cell} |" + " |" * (len(SIZES) - 1) + " – |")
    print()

    writers = [op for op in sized if any(runs.get((op, n)) and "sync_share" in runs[(op, n)] for n in SIZES)]
    if writers:
        print("Share of `sync()` in the call's time (the floor's share in brackets):")
        print()
        print("| writer | " + " | ".join(f"{n} records" for n in SIZES) + " |")
        print("|---|" + "---|" * len(SIZES))
        for op in writers:
            cells = []
            for n in SIZES:
                b = runs.get((op, n))
                cells.append("–" if not b else f"{b['sync_share'] * 100:.0f} % ({b['floor_sync_share'] * 100:.0f} %)")
            print(f"| `{op}` | " + " | ".join(cells) + " |")
        print()

    print("Peak heap of one call (of its floor in brackets) beside the size of the store files it works on:")
    print()
    print("| operation | " + " | ".join(f"{n} records" for n in SIZES) + " |")
    print("|---|" + "---|" * len(SIZES))
    for op in sized:
        cells = []
        for n in SIZES:
            b = runs.get((op, n))
            cells.append("–" if not b else
                         f"{size_text(b['peak_bytes'])} ({size_text(b['floor_peak_bytes'])}) / {size_text(b['store_bytes'])}")
        print(f"| `{op}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
