#!/usr/bin/env python3
"""Start-up and install of two builds of the installer, side by side, as ratios.

Runs a baseline program and a candidate (by default build/setup) alternately with the script
front end on throw-away machines: (1) start to the welcome dialog and Cancel, which is the cost of
starting; (2) a whole install. Prints the best time and the peak resident memory of each, and the
candidate's ratios against the baseline measured in the same run.

  bench/startup.py BASELINE [CANDIDATE] [--reps N]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

START = 'expect dialog "Lumivane Setup"\nclick cancel\n'
INSTALL = ('expect dialog "Lumivane Setup"\nclick ok\n'
           'expect message "Installation succesfully terminated"\nclick no\n')


def run(program, script, work):
    machine = tempfile.mkdtemp(dir=work)
    path = os.path.join(machine, "script")
    with open(path, "w") as f:
        f.write(script)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "W32_MACHINE": os.path.join(machine, "m"),
           "W32_SCRIPT": path}
    # Provision the machine first, so that only the program's own start and work are timed.
    if script is INSTALL:
        subprocess.run([program], env=dict(env, W32_SCRIPT=os.path.join(machine, "none")),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    t = time.perf_counter()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - t
    shutil.rmtree(machine, ignore_errors=True)
    if status != 0:
        sys.exit(f"{program}: exit status {status}")
    return elapsed, usage.ru_maxrss


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    reps = 10
    if "--reps" in sys.argv:
        reps = int(sys.argv[sys.argv.index("--reps") + 1])
        args = [a for a in args if a != str(reps)]
    if not args:
        sys.exit(__doc__)
    base = os.path.abspath(args[0])
    cand = os.path.abspath(args[1] if len(args) > 1 else "build/setup")
    work = tempfile.mkdtemp(prefix="lvbench-")
    try:
        for name, script in (("start to the welcome dialog", START), ("whole install", INSTALL)):
            best = {base: (1e9, 0), cand: (1e9, 0)}
            for _ in range(reps):
                for program in (base, cand):
                    t, rss = run(program, script, work)
                    best[program] = (min(best[program][0], t), max(best[program][1], rss))
            (tb, rb), (tc, rc) = best[base], best[cand]
            print(f"{name}: baseline {tb * 1000:.1f} ms {rb / 1024:.1f} MB, candidate {tc * 1000:.1f} ms "
                  f"{rc / 1024:.1f} MB; ratio time {tc / tb:.2f}, memory {rc / rb:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
