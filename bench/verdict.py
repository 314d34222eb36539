#!/usr/bin/env python3
"""Met or MISSED: how every benchmark script turns its figures into a verdict.

A target is met only by a figure that was measured. A missing figure, a text that is not a
number, NaN or an infinity is MISSED whatever the bound (a comparison with NaN is false both
ways, so "worst < 0.25" lets it through); a ratio exists only between two measured positive
figures (a side that took no time or moved nothing did not run). Results the sides computed
agree only when every one of them is a finite number within the tolerance of the first.

As a module (the scripts put bench/ on PYTHONPATH):

    targets = verdict.Targets()
    targets.check("the large import, over the floor", verdict.ratio(ours, floor), "at least", 0.5)
    targets.missed_because("the FFT", "the benchmark failed: ...")
    sys.exit(targets.status())

As a command, for the figures a shell script holds:

    bench/verdict.py LABEL FIGURE "at most"|"at least"|"below"|"above" LIMIT

prints "LABEL: FIGURE (target at most LIMIT): met" (or MISSED) and exits 0 when met, 1 when not.
"""
import json
import math
import sys

BOUNDS = ("at most", "at least", "below", "above")


def number(value):
    """The value as a finite float, or None for anything that is not one."""
    if isinstance(value, bool):
        return None
    try:
        v = float(value)
    except (TypeError, ValueError):
        return None
    return v if math.isfinite(v) else None


def ratio(a, b):
    """a / b when both are measured positive figures, else None."""
    a, b = number(a), number(b)
    if a is None or b is None or a <= 0 or b <= 0:
        return None
    return a / b


def met(value, bound, limit):
    """Whether a measured figure keeps its bound; never for a figure that was not measured."""
    if bound not in BOUNDS:
        raise ValueError("bound must be one of %s, not %r" % (BOUNDS, bound))
    v = number(value)
    if v is None:
        return False
    return {"at most": v <= limit, "at least": v >= limit, "below": v < limit, "above": v > limit}[bound]


def same(values, tolerance, count=None):
    """Whether every value is a finite number within `tolerance` (relative) of the first, and
    there are `count` of them when a count is given."""
    numbers = [number(v) for v in values]
    if not numbers or None in numbers or (count is not None and len(numbers) != count):
        return False
    ref = numbers[0]
    return all(abs(v - ref) <= tolerance * abs(ref) + 1e-9 for v in numbers)


def shown(value, fmt="%.2f"):
    v = number(value)
    return "n/a" if v is None else fmt % v


class Targets:
    """Collects the verdicts of one script: every target prints one line ending in "met" or
    "MISSED"; the exit status is 1 when any was missed."""

    def __init__(self):
        self.missed = []

    def check(self, label, value, bound, limit, fmt="%.2f"):
        ok = met(value, bound, limit)
        print("%s: %s (target %s %g): %s" % (label, shown(value, fmt), bound, limit, "met" if ok else "MISSED"))
        if not ok:
            self.missed.append(label)
        return ok

    def missed_because(self, label, why):
        print("%s: MISSED (%s)" % (label, why))
        self.missed.append(label)

    def status(self):
        return 1 if self.missed else 0


def benchmarks(text):
    """The runs of a Google Benchmark JSON report (text), and the messages of those that failed.
    Text that is no such report gives no runs and says why."""
    try:
        runs = json.loads(text[text.index("{"):])["benchmarks"]
    except (ValueError, KeyError, TypeError):
        return [], ["no benchmark report (the program failed before it wrote one)"]
    failed = ["%s failed: %s" % (b.get("name", "?"), b.get("error_message", "")) for b in runs if b.get("error_occurred")]
    return [b for b in runs if not b.get("error_occurred")], failed


def main(argv):
    if len(argv) != 5 or argv[3] not in BOUNDS or number(argv[4]) is None:
        sys.exit(__doc__)
    targets = Targets()
    targets.check(argv[1], argv[2], argv[3], number(argv[4]))
    return targets.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
