#!/usr/bin/env python3
"""Start-up and install of two builds of the installer, side by side, as ratios.

Runs a baseline program and a candidate (by default build/setup) alternately with the script
front end on throw-away machines: (1) start to the welcome dialog and Cancel, which is the cost of
starting; (2) a whole install. Prints for each the best elapsed time, the best processor time
(user + system, less disturbed by other work on a busy machine) and the peak resident memory, and
the candidate's ratios against the baseline measured in the same run.

  bench/startup.py BASELINE [CANDIDATE] [--reps N]
"""
import os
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
    subprocess.run([program], env=dict(env, W32_SCRIPT=os.path.join(machine, "none")),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The peak memory through GNU time, a small program: a child forked from this one would count
    # this interpreter's memory as its own until it execs.
    rss_file = os.path.join(machine, "rss")
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file, program] if os.path.exists("/usr/bin/time") else [program]
    t = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - t
    rss = int(open(rss_file).read().split()[-1]) if os.path.exists(rss_file) else 1
    shutil.rmtree(machine, ignore_errors=True)
    if status != 0:
        sys.exit(f"{program}: exit status {status}")
    return elapsed, usage.ru_utime + usage.ru_stime, rss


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
            best = {base: [1e9, 1e9, 0], cand: [1e9, 1e9, 0]}
            for _ in range(reps):
                for program in (base, cand):
                    t, cpu, rss = run(program, script, work)
                    b = best[program]
                    best[program] = [min(b[0], t), min(b[1], cpu), max(b[2], rss)]
            (tb, cb, rb), (tc, cc, rc) = best[base], best[cand]
            print(f"{name}: baseline {tb * 1000:.1f} ms ({cb * 1000:.1f} ms processor) {rb / 1024:.1f} MB, "
                  f"candidate {tc * 1000:.1f} ms ({cc * 1000:.1f} ms processor) {rc / 1024:.1f} MB; "
                  f"ratios: time {tc / tb:.2f}, processor {cc / cb:.2f}, memory {rc / rb:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
