#!/usr/bin/env python3
"""Prints how many lanes a date-ordered log of REPO keeps open (median and maximum over the rows)."""
import subprocess
import sys

out = subprocess.run(["git", "-C", sys.argv[1], "log", "--all", "--exclude=refs/stash", "--date-order",
                      "--format=%H %P"], capture_output=True, text=True, check=True).stdout
awaited = set()
counts = []
for line in out.splitlines():
    h, *parents = line.split()
    awaited.discard(h)
    awaited.update(parents)
    counts.append(len(awaited) + 1)
counts.sort()
print("rows %d, lanes open: median %d, max %d" % (len(counts), counts[len(counts) // 2], counts[-1]))
