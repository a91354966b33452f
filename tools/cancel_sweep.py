#!/usr/bin/python3
"""A cancel sweep of qorvel-calibrate: each command is run once whole to
count its output lines, then again once for each line and each cancelling
signal (SIGINT, SIGTERM, SIGHUP), the signal sent as that line is read (the
program's output goes through a pipe of one page, so it is held close to the
line). Each run starts from its command's own scratch (a home, a system root
and the shipped simulated display set, a calibrated display for `check`),
copied afresh, and has a time limit.

A run fails when a sanitizer reports (ThreadSanitizer's exit status 66 with
TSAN_OPTIONS=halt_on_error=1:exitcode=66, or its report in the output),
when the program dies of a signal, when it outlives its limit, or when its
status is none a cancel may end with (0: the cancel came too late; 3:
cancelled; 4: a calibration kept, its validation cancelled). Prints each
failing run with its output, and the totals: runs, reports, failures, the
statuses, wall and CPU time.

Usage: cancel_sweep.py PROGRAM [--jobs N] [--commands calibrate,check,lightbox]
                       [--signals INT,TERM,HUP] [--limit SECONDS]
"""
import argparse
import collections
import concurrent.futures
import fcntl
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHIPPED = os.path.join(SOURCE, "calibrator", "cli")

# Each command's arguments, and whether it starts from a calibrated display.
COMMANDS = {
    # A first calibration: the whole grey pass runs, then the validation.
    "calibrate": (["--yes", "--sim-instrument", "i1display3", "calibrate"], False),
    "check": (["--yes", "--sim-instrument", "i1display3", "check"], True),
    # The lightbox's target measured on the display's white with a
    # spectrophotometer (its plaque first), then the lamp set to it.
    "lightbox": (["--yes", "--sim-instrument", "i1pro", "--sim-lightbox", "lightbox", "auto-set"], False),
}
SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP}
ENDINGS = {0, 3, 4}
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def environment(scratch):
    home = os.path.join(scratch, "home")
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "QORVEL_SYSTEM_ROOT": os.path.join(scratch, "system"),
        "QORVEL_DISPLAYS": os.path.join(scratch, "SimulatedDisplay.plist"),
        "QORVEL_SYSLOG_FILE": os.path.join(scratch, "system.log"),
        "TSAN_OPTIONS": os.environ.get("TSAN_OPTIONS", "halt_on_error=1:exitcode=66:second_deadlock_stack=1"),
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def new_scratch(parent):
    scratch = tempfile.mkdtemp(prefix="run.", dir=parent)
    os.makedirs(os.path.join(scratch, "home"))
    for name in ("SimulatedDisplay.plist", "SimulatedDisplayFactory.icc"):
        shutil.copy(os.path.join(SHIPPED, name), scratch)
    return scratch


def run(program, args, scratch, limit, cancel_at=None, signum=None):
    """Runs the program in the scratch; with cancel_at, sends signum as the
    output's line of that number (from 1) is read. Answers (status, lines,
    output, sent, late): status 128 + n for a signal."""
    read_end, write_end = os.pipe()
    try:
        fcntl.fcntl(read_end, F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    child = subprocess.Popen([program] + args, stdin=subprocess.DEVNULL, stdout=write_end, stderr=write_end,
                             env=environment(scratch), cwd=scratch, start_new_session=True)
    os.close(write_end)
    output, pending, lines, sent, late = b"", b"", 0, False, False
    deadline = time.monotonic() + limit
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            late = True
            os.killpg(child.pid, signal.SIGKILL)
            break
        data = os.read(read_end, 65536)
        if not data:
            break
        output += data
        pending += data
        while b"\n" in pending:
            _, pending = pending.split(b"\n", 1)
            lines += 1
            if cancel_at is not None and not sent and lines == cancel_at:
                sent = True
                try:
                    os.kill(child.pid, signum)
                except ProcessLookupError:
                    pass
    os.close(read_end)
    # A run that closed its output may still not end: the same limit holds.
    try:
        status = child.wait(timeout=max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        late = True
        os.killpg(child.pid, signal.SIGKILL)
        status = child.wait()
    status = 128 - status if status < 0 else status
    return status, lines, output.decode("utf-8", "replace"), sent, late


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--commands", default=",".join(COMMANDS))
    parser.add_argument("--signals", default=",".join(SIGNALS))
    parser.add_argument("--limit", type=float, default=600.0, help="seconds a run may take")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    commands = options.commands.split(",")
    signals = options.signals.split(",")
    start = time.monotonic()
    parent = tempfile.mkdtemp(prefix="qv-cancel-sweep.")
    failures, reports, total = [], 0, 0
    statuses = collections.Counter()
    try:
        # Each command's starting point, and its uncancelled run.
        templates, counts = {}, {}
        for name in commands:
            args, calibrated = COMMANDS[name]
            template = new_scratch(parent)
            if calibrated:
                status, _, output, _, _ = run(program, COMMANDS["calibrate"][0], template, options.limit)
                if status != 0:
                    print("the calibration that %s starts from failed (%d):\n%s" % (name, status, output))
                    return 1
            probe = os.path.join(parent, "probe." + name)
            shutil.copytree(template, probe, symlinks=True)
            status, lines, output, _, _ = run(program, args, probe, options.limit)
            shutil.rmtree(probe, ignore_errors=True)
            total += 1
            if status != 0 or "ThreadSanitizer" in output or "Sanitizer" in output:
                print("the uncancelled %s failed (%d):\n%s" % (name, status, output))
                return 1
            templates[name], counts[name] = template, lines
            print("%s: %d output lines, %d runs to come" % (name, lines, lines * len(signals)), flush=True)

        def one(job):
            name, line, sig = job
            scratch = os.path.join(parent, "%s.%d.%s" % (name, line, sig))
            shutil.copytree(templates[name], scratch, symlinks=True)
            result = run(program, COMMANDS[name][0], scratch, options.limit, line, SIGNALS[sig])
            shutil.rmtree(scratch, ignore_errors=True)
            return job, result

        jobs = [(name, line, sig) for name in commands for line in range(1, counts[name] + 1) for sig in signals]
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            for (name, line, sig), (status, _, output, sent, late) in pool.map(one, jobs):
                total += 1
                statuses[status] += 1
                reported = status == 66 or "WARNING: ThreadSanitizer" in output or "Sanitizer:" in output
                reports += reported
                if reported or late or status not in ENDINGS:
                    why = "a sanitizer's report" if reported else "no end within the limit" if late else \
                          "status %d" % status
                    failures.append("%s cancelled by SIG%s after line %d%s: %s" %
                                    (name, sig, line, "" if sent else " (the run ended before it)", why))
                    print("== " + failures[-1] + "\n" + output, flush=True)
    finally:
        shutil.rmtree(parent, ignore_errors=True)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("cancel sweep: %d runs, %d sanitizer reports, %d failures; statuses %s; %.0f s wall, %.0f s CPU" %
          (total, reports, len(failures), dict(sorted(statuses.items())), time.monotonic() - start,
           children.ru_utime + children.ru_stime))
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
