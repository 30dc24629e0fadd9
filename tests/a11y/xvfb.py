# An X server of a run's own (Xvfb), shared by the screen reader's tests and the accessibility
# benchmark: the display number comes back through -displayfd, so no number is guessed.
import os
import subprocess
import time


def start_xvfb(deadline_seconds=30):
    """Starts Xvfb at 1024x768x24; returns (process, ":N"), or raises RuntimeError."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.monotonic() + deadline_seconds
    while time.monotonic() < deadline:
        c = os.read(r, 1)
        if not c or c == b"\n":
            break
        number += c
    os.close(r)
    if not number:
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode()
