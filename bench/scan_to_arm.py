#!/usr/bin/python3
"""Scan to arm through the real kiosk executable, for several kinds of lane at once: from the
carriage return written into the scanner's pseudo-terminal to coil 3 switched on at the
Modbus/TCP module, each lane a whole loopback site (tools/kelvora_site.py) on its own Xvfb of
1920 x 1080 with a hold time of 0. The lanes take their scans in turn, in a new order each round,
so a change of the machine's load meets them all alike and their figures can be set against each
other. Two granted sample tickets with a photo take turns, so every scan is a new value; each
scan waits for its outcome (the arm, then its light) and a random part of a second, so scans meet
the kiosk's one-second timers at every phase.

    bench/scan_to_arm.py [build-dir] [--scans 200] [--starts 20] [--quick]
                         [--lanes default,fitted,metrics,photos,unit,sound]

The lanes (--lanes picks some; each is compared with "default"):
    default   the window at its designed size, no metrics file, 10 other files beside the photos
    fitted    maximised and fitted to the screen (KELVORA_MAXIMIZED=1 KELVORA_SCALE=fit)
    metrics   the metrics file written (KELVORA_METRICS_FILE)
    photos    20,000 other files in the photo folder
    unit      the first three together, as the kiosk's unit runs
    sound     the outcome's sound on ([Ses] Acik=1): ALSA's default device is a `file` plugin
              (tools/sound_device.py), so each grant's chime really goes through ALSA while the
              next scans come; the machine has no sound card of its own
The guests' photo files are named in lower case, as a Windows site's tools may write them, so the
kiosk finds them by the letter-case rule, not by the exact name (its identifier in upper case).

Before the scans (--starts N, 0 for none) the start to the attract screen: the kiosk without
devices (no scanner port, a keyboard-emulating card reader, an I/O module address where nothing
listens) against a bare Qt window (build/bench/bench_bare_window), each at the designed size and
maximised and fitted, N times each in turn on one display (bench/time_to_window.py). --quick is
20 scans and 3 starts, for trying.

The build needs -DKELVORA_BENCHMARKS=ON: bench_db and bench_mxio give the database and Modbus
round trips. The times come from one clock: this script's time.time() just before the write, the
stand-in's "time" field on the read-pass call, and the module's coils.log (local time, 1 ms).

The event-loop step before the request, the pauses as they really slept, the delivery of the scan
to the kiosk's receive handler, the trace lines, the metrics file's writes and the photo step are
measured inside each running kiosk with perf uprobes on its own executable. That needs perf
(Debian's linux-perf) run as root; without it the pauses count at their nominal 160 ms, the step
and the delivery stay inside the rest, and the report says so. The CPU a pass takes is the
kiosk's main thread's time on a CPU (/proc/PID/task/PID/schedstat) from the scan's write to the
end of its outcome.
"""
import argparse
import datetime
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOP / "tools"))
sys.path.insert(0, str(TOP / "tools" / "tds_server"))

from kelvora_site import SAMPLES, Site, wait_for  # noqa: E402
from site_fixture import draw_portrait  # noqa: E402
from sound_device import FileSoundCard  # noqa: E402

ARM = 3
PROBE_GROUP = "kelvora_bench"
NOMINAL_PAUSES_MS = 100 + 4 * 15
MODBUS_ROUND_TRIPS = 6  # the connection check and five writes, the last one the arm's
WARM_UP_SCANS = 5
SCREEN = "1920x1080x24"
PHOTO_KILOBYTES = 200
# Entry of the receive handler; entry and return of the event-loop step, the pause, a trace line,
# the metrics file's write and the photo step.
PROBES = {
    "received": "_ZN6TfMain13ComPortRxCharEi",
    "step_begins": "_ZN11QtEventStep4stepEv",
    "step_ends": "_ZN11QtEventStep4stepEv%return",
    "pause_begins": "_ZN13BlockingPause5pauseEi",
    "pause_ends": "_ZN13BlockingPause5pauseEi%return",
    "trace_begins": "_ZN6TfMain12addTraceLineERK7QString",
    "trace_ends": "_ZN6TfMain12addTraceLineERK7QString%return",
    "metrics_begins": "_ZN11LaneMetrics5writeEv",
    "metrics_ends": "_ZN11LaneMetrics5writeEv%return",
    "photo_begins": "_ZN6TfMain9ShowPhotoEv",
    "photo_ends": "_ZN6TfMain9ShowPhotoEv%return",
}
FITTED = {"KELVORA_MAXIMIZED": "1", "KELVORA_SCALE": "fit"}


@dataclass
class Lane:
    """One kind of lane: what its kiosk runs with."""

    name: str
    what: str
    environment: dict = field(default_factory=dict)
    metrics: bool = False
    other_files: int = 10
    sound: bool = False


LANES = {
    lane.name: lane
    for lane in (
        Lane("default", "designed size, no metrics file, 10 other files"),
        Lane("fitted", "maximised, fitted to 1920 x 1080", environment=FITTED),
        Lane("metrics", "metrics file written", metrics=True),
        Lane("photos", "20,000 other files in the photo folder", other_files=20000),
        Lane(
            "unit",
            "fitted, metrics file, 20,000 other files",
            environment=FITTED,
            metrics=True,
            other_files=20000,
        ),
        Lane("sound", "the outcome's sound on", sound=True),
    )
}


def granted_tickets():
    """Two granted sample guests with a photo row, their ticket (the identifier in lower case)
    and the light their answer switches on. A card guest's identifier is a ticket as well."""
    guests = [
        guest
        for guest in SAMPLES["guests"]
        if guest["answer"].get("MESSAGEID") == 1
        and guest.get("photo", {}).get("portrait")
        and guest["answer"].get("LIGHTCODE") in (0, 1, 2)
    ][:2]
    return [(guest["uid"].lower(), guest["answer"]["LIGHTCODE"], guest) for guest in guests]


class GrowingFile:
    """A log that another process appends to, read line by line from where we left it."""

    def __init__(self, path):
        self.path = path
        self.offset = path.stat().st_size if path.exists() else 0

    def new_lines(self):
        if not self.path.exists():
            return []
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            data = log.read()
        complete = data[: data.rfind(b"\n") + 1]
        self.offset += len(complete)
        return complete.decode("utf-8").splitlines()


class CoilLog:
    """The module's coils.log: "<local ISO time, ms> coil N on|off" per change."""

    def __init__(self, path):
        self.log = GrowingFile(path)
        self.pending = []

    def wait_for_on(self, coil, timeout):
        """The time (seconds since the epoch) of the next "coil N on" line."""

        def switched_on():
            self.pending.extend(self.log.new_lines())
            while self.pending:
                stamp, change = self.pending.pop(0).split(" ", 1)
                if change == f"coil {coil} on":
                    return datetime.datetime.fromisoformat(stamp).timestamp()
            return None

        return wait_for(switched_on, timeout, f"coil {coil} on")


def perf(*arguments):
    """perf's answer, or None where perf is not installed."""
    try:
        return subprocess.run(["perf", *arguments], capture_output=True, text=True)
    except FileNotFoundError:
        return None


class Probes:
    """perf uprobes on one kiosk's executable, named with its lane (perf wants each name once,
    whatever the group). perf stamps them with the monotonic clock (the kernel refuses the wall
    clock for them); they are moved onto time.time()'s clock. Where they cannot be had,
    unavailable says why."""

    def __init__(self, executable, pid, folder, lane):
        self.lane = lane
        self.output = folder / f"probes-{lane}.data"
        self.recording = None
        self.unavailable = None
        self.remove()  # what a run that was killed left
        for name, where in PROBES.items():
            added = perf(
                "probe",
                "-q",
                "-x",
                str(executable),
                "--no-demangle",
                "-a",
                f"{PROBE_GROUP}:{name}_{lane}={where}",
            )
            if added is None or added.returncode != 0:
                self.unavailable = (
                    "perf is not installed"
                    if added is None
                    else (added.stderr.strip().splitlines() or ["perf probe failed"])[-1]
                )
                self.remove()
                return
        events = ",".join(
            f"{PROBE_GROUP}:{name}_{lane}{'__return' if '%return' in where else ''}"
            for name, where in PROBES.items()
        )
        self.recording = subprocess.Popen(
            ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-e", events, "-p", str(pid)]
            + ["-o", str(self.output)],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.to_wall_clock = time.time() - time.monotonic()

    def events(self):
        """Stops recording; the probe hits as (seconds since the epoch, name), oldest first."""
        if self.recording is None:
            return []
        self.recording.send_signal(signal.SIGINT)
        self.recording.wait(timeout=60)
        self.recording = None
        script = perf("script", "-i", str(self.output), "-F", "time,event", "--ns")
        self.remove()
        if script.returncode != 0:
            self.unavailable = "perf recorded nothing"
            return []
        hits = []
        pattern = re.compile(
            r"\s*([0-9.]+):\s+" + PROBE_GROUP + r":(\w+?)_" + self.lane + r"(__return)?:"
        )
        for line in script.stdout.splitlines():
            match = pattern.match(line)
            if match:
                hits.append((float(match.group(1)) + self.to_wall_clock, match.group(2)))
        return hits

    def remove(self):
        for name, where in PROBES.items():
            suffix = "__return" if "%return" in where else ""
            perf("probe", "-q", "-d", f"{PROBE_GROUP}:{name}_{self.lane}{suffix}")


def main_thread_cpu(pid):
    """Seconds the kiosk's main thread has spent on a CPU."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def fill_photo_folder(folder, tickets, other_files):
    """The guests' photo files, named in lower case, and other guests' files beside them."""
    folder.mkdir(exist_ok=True)
    for ticket, _light, guest in tickets:
        answer = guest["answer"]
        portrait = draw_portrait(
            answer["GUESTNAME"], answer["GUESTSURNAME"], uuid.UUID(guest["uid"]), PHOTO_KILOBYTES
        )
        (folder / f"{ticket}.jpg").write_bytes(portrait)
    for _ in range(other_files):
        (folder / f"{uuid.uuid4()}.jpg").touch()


class RunningLane:
    """A lane's site with its kiosk running, and what its scans measured."""

    def __init__(self, lane, folder, build):
        self.lane = lane
        self.folder = folder
        environment = dict(lane.environment)
        options = {}
        if lane.metrics:
            environment["KELVORA_METRICS_FILE"] = str(folder / "kelvora.prom")
        if lane.sound:
            environment.update(FileSoundCard(folder / "sound-card").environment())
            options["sound"] = "1"
        self.site = Site(
            folder, build, hold_seconds="0", screen=SCREEN, environment=environment, **options
        )
        self.results = []
        self.memory = None  # resident megabytes after the scans
        self.probes = None
        self.hits = []

    def start(self, tickets):
        self.site.start(display=True)
        window = self.site.kiosk_window()
        geometry = self.site._x(["xdotool", "getwindowgeometry", window]).stdout
        found = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        self.window = f"{found.group(1)} x {found.group(2)}" if found else "unknown"
        fill_photo_folder(self.folder / "photos", tickets, self.lane.other_files)
        self.coils = CoilLog(self.folder / "coils.log")
        self.calls = GrowingFile(self.folder / "db-calls.jsonl")
        # Held open for the whole run, so the time taken is the write's, not an open's.
        self.port = open(self.site.scanner_input, "wb", buffering=0)

    @property
    def pid(self):
        return self.site.processes["kiosk"].pid

    def attach_probes(self, folder):
        self.probes = Probes(self.site.app / "Kelvora", self.pid, folder, self.lane.name)

    def scan(self, ticket, light, keep):
        cpu_before = main_thread_cpu(self.pid)
        written = time.time()
        self.port.write(ticket.encode("ascii") + b"\r")
        arm_on = self.coils.wait_for_on(ARM, timeout=10)
        light_on = self.coils.wait_for_on(light, timeout=10)
        time.sleep(0.1)  # the end of the outcome after the light: the closing calls
        cpu = main_thread_cpu(self.pid) - cpu_before
        read_pass = read_pass_time(self.calls, ticket)
        check_clock(written, read_pass, arm_on)
        if keep:
            self.results.append(
                {
                    "written": written,
                    "read_pass": read_pass,
                    "arm_on": arm_on,
                    "light_on": light_on,
                    "cpu": cpu,
                }
            )

    def resident_megabytes(self):
        with open(f"/proc/{self.pid}/status") as status:
            kilobytes = next(int(line.split()[1]) for line in status if line.startswith("VmRSS"))
        return kilobytes / 1024

    def stop(self):
        if self.probes:
            self.hits = self.probes.events()
        if "kiosk" in self.site.processes and not self.site.kiosk_ended():
            self.memory = self.resident_megabytes()
        if getattr(self, "port", None):
            self.port.close()
        self.site.stop()


def read_pass_time(calls, ticket):
    wanted = "{" + ticket.upper() + "}"
    for line in calls.new_lines():
        call = json.loads(line)
        if call.get("readpass", {}).get("@TICKETID", {}).get("value") == wanted:
            return call["time"]
    raise RuntimeError(f"the stand-in logged no read-pass call for {wanted}")


def check_clock(written, read_pass, arm_on):
    """coils.log is local time at 1 ms, truncated: a coil switched before the scan was written,
    or after now, means the two clocks do not agree (a time zone that differs, say)."""
    if not written - 0.002 <= read_pass <= arm_on + 0.002 <= time.time() + 0.002:
        raise RuntimeError(
            f"timestamps out of order: written {written:.3f}, read-pass call "
            f"{read_pass:.3f}, arm on {arm_on:.3f}; check the time zones"
        )


def spans(times, begins, ends):
    """Pairs of a begin and the end that follows it."""
    return list(zip(times[begins], times[ends]))


def attach_probe_times(results, hits):
    """For each scan: the first receive-handler entry after the write, the event-loop step that
    follows it, the pauses up to the arm (the one after the batch and the four before), the trace
    lines and metrics writes before the arm, and the photo step after it. coils.log truncates to
    the millisecond, so the arm may be logged up to 1 ms early."""
    for scan in results:
        to_arm = scan["arm_on"] + 0.001
        before = [(when, name) for when, name in hits if scan["written"] <= when <= to_arm]
        times = {name: [when for when, hit in before if hit == name] for name in PROBES}
        pauses = spans(times, "pause_begins", "pause_ends")
        if (
            not (times["received"] and times["step_begins"] and times["step_ends"])
            or len(pauses) != 5
        ):
            raise RuntimeError(f"probe hits missing for the scan written at {scan['written']:.3f}")
        durations = [end - begin for begin, end in pauses]
        scan["delivery"] = times["received"][0] - scan["written"]
        scan["step"] = times["step_ends"][0] - times["step_begins"][0]
        scan["pauses"] = sum(durations)
        scan["handler_to_step"] = times["step_begins"][0] - times["received"][0] - durations[0]
        scan["step_to_call"] = scan["read_pass"] - times["step_ends"][0]
        scan["call_to_arm"] = scan["arm_on"] - scan["read_pass"] - sum(durations[1:])
        # The arm's write follows the end of the last pause at once.
        arm_written = pauses[-1][1]
        traces = [
            (begin, end)
            for begin, end in spans(times, "trace_begins", "trace_ends")
            if begin < arm_written
        ]
        scan["traces"] = sum(end - begin for begin, end in traces)
        scan["trace_count"] = len(traces)
        # The pass starts in the receive handler; a refresh that came before it is not its own.
        scan["metrics_writes"] = len(
            [when for when in times["metrics_begins"] if times["received"][0] <= when < arm_written]
        )
        after = [
            (when, name)
            for when, name in hits
            if scan["arm_on"] - 0.001 <= when <= scan["light_on"] + 0.001
        ]
        begins = [when for when, name in after if name == "photo_begins"]
        ends = [when for when, name in after if name == "photo_ends"]
        if not (begins and ends):
            raise RuntimeError(f"no photo step for the scan written at {scan['written']:.3f}")
        scan["photo"] = ends[0] - begins[0]


def bench_median(build, name, pattern, iterations):
    output = subprocess.run(
        [str(build / "bench" / name), str(iterations)],
        capture_output=True,
        text=True,
        check=True,
        timeout=600,
    ).stdout
    match = re.search(pattern, output)
    if not match:
        raise RuntimeError(f"{name} printed no median:\n{output}")
    return float(match.group(1)), output.strip()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[round(fraction * (len(ordered) - 1))]


class Figures:
    """A lane's figures in milliseconds: each as (median, 95th percentile), None where not
    measured."""

    def __init__(self, lane, database_ms, modbus_ms, measured_inside):
        ms = 1000.0
        results = lane.results
        totals = [(s["arm_on"] - s["written"]) * ms for s in results]
        self.scan_to_arm = summary(totals)
        self.cpu = summary([s["cpu"] * ms for s in results])
        self.window = lane.window
        self.memory = lane.memory
        self.own_work = self.photo = self.traces = self.step = self.delivery = None
        self.pauses = self.metrics_writes = self.trace_count = None
        self.parts = {}
        if not measured_inside:
            self.own_work = summary(
                [t - NOMINAL_PAUSES_MS - database_ms - modbus_ms for t in totals]
            )
            return
        rest = [
            total - (s["delivery"] + s["step"] + s["pauses"]) * ms - database_ms - modbus_ms
            for s, total in zip(results, totals)
        ]
        self.own_work = summary(rest)
        self.photo = summary([s["photo"] * ms for s in results])
        self.traces = summary([s["traces"] * ms for s in results])
        self.trace_count = statistics.median(s["trace_count"] for s in results)
        self.metrics_writes = sum(s["metrics_writes"] for s in results) / len(results)
        self.step = summary([s["step"] * ms for s in results])
        self.delivery = summary([s["delivery"] * ms for s in results])
        self.pauses = summary([s["pauses"] * ms for s in results])
        for key in ("handler_to_step", "step_to_call", "call_to_arm"):
            self.parts[key] = statistics.median(s[key] * ms for s in results)


def summary(values):
    return (statistics.median(values), percentile(values, 0.95)) if values else None


def shown(pair):
    return "—" if pair is None else f"{pair[0]:.1f} / {pair[1]:.1f}"


def ratio(a, b):
    return "—" if a is None or b is None or b[0] == 0 else f"× {a[0] / b[0]:.2f}"


def report(lanes, figures, database_ms, modbus_ms, unavailable, loads):
    line = "  {:<8} {:>15} {:>15} {:>15} {:>15} {:>12} {:>8} {:>11} {:>7}"
    print(
        f"\nScan to arm, {len(lanes[0].results)} scans per lane, interleaved, hold time 0; "
        f"{os.cpu_count()} cores, load average {loads[0]:.2f} before the scans, "
        f"{loads[1]:.2f} after them."
    )
    for lane in lanes:
        print(f"  {lane.lane.name:<8} {lane.lane.what}")
    print("Milliseconds, median / 95th percentile:")
    print(
        line.format(
            "lane",
            "scan to arm",
            "own work",
            "photo on screen",
            "CPU per pass",
            "trace lines",
            "metrics",
            "window",
            "memory",
        )
    )
    for lane in lanes:
        f = figures[lane.lane.name]
        print(
            line.format(
                lane.lane.name,
                shown(f.scan_to_arm),
                shown(f.own_work),
                shown(f.photo),
                shown(f.cpu),
                shown(f.traces),
                "—" if f.metrics_writes is None else f"{f.metrics_writes:.2f}",
                f.window,
                "—" if f.memory is None else f"{f.memory:.0f} MB",
            )
        )
    print(
        "  (photo on screen: from the photo step's start, its query, to its end, the photo painted;"
        "\n  trace lines: those written before the arm; metrics: the metrics file's writes from"
        "\n  the receive handler to the arm, per scan; CPU per pass: the kiosk's main thread, from"
        "\n  the scan to the end of its outcome; memory: resident after the scans)"
    )
    base = figures.get("default")
    if base and len(figures) > 1:
        print("Against the default lane (medians):")
        for name, f in figures.items():
            if name == "default":
                continue
            difference = f.scan_to_arm[0] - base.scan_to_arm[0]
            print(
                f"  {name:<8} scan to arm {ratio(f.scan_to_arm, base.scan_to_arm)} "
                f"({difference:+.2f} ms), own work {ratio(f.own_work, base.own_work)}, photo on "
                f"screen {ratio(f.photo, base.photo)}, CPU per pass {ratio(f.cpu, base.cpu)}"
            )
    if unavailable:
        print(
            f"  (inside the kiosk not measured: {unavailable}; own work takes the pauses at "
            f"their nominal {NOMINAL_PAUSES_MS} ms and holds the step and the delivery)"
        )
        return
    f = base or figures[lanes[0].lane.name]
    print(
        f"Where the {'default' if base else lanes[0].lane.name} lane's scan to arm goes (medians):"
    )
    parts = [
        ("pauses: 100 ms after the batch + 4 x 15 ms before the arm", f.pauses[0], "uprobes"),
        ("event-loop step before the request", f.step[0], "uprobes"),
        ("delivery: pseudo-terminal pair (socat) -> receive handler", f.delivery[0], "uprobes"),
        ("database round trip: one read-pass call", database_ms, "bench_db"),
        (f"Modbus round trips: {MODBUS_ROUND_TRIPS} x DO_Writes", modbus_ms, "bench_mxio"),
        ("Kelvora's own work (the rest)", f.own_work[0], "derived"),
        (f"  of it the trace lines ({f.trace_count:.0f} before the arm)", f.traces[0], "uprobes"),
        ("  receive handler -> step, less the 100 ms pause", f.parts["handler_to_step"], ""),
        ("  step -> read-pass call logged (+ the request's way)", f.parts["step_to_call"], ""),
        (
            "  call logged -> coil 3 on, less 4 pauses (+ answer, Modbus)",
            f.parts["call_to_arm"],
            "",
        ),
    ]
    for what, value, source in parts:
        print(f"  {what:<64} {value:>8.2f} ms  {source}")


def measure_starts(build, folder, runs):
    """Start to the window's showing: the kiosk without devices and the bare window, each at the
    designed size and maximised and fitted, in turn on one display."""
    if runs <= 0:
        return None
    display = Site(folder / "display", build, screen=SCREEN)
    display.folder.mkdir()
    display.start_display()
    app = folder / "start-app"
    config = folder / "start-config"
    app.mkdir()
    config.mkdir()
    for name in ("Kelvora", "MXIO.so", "USB14MLib.so"):
        (app / name).write_bytes((build / name).read_bytes())
    (app / "Kelvora").chmod(0o755)
    (config / "Config.ini").write_text(
        "[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[BarkodOkuyucu]\r\n"
        f"Port={folder / 'no-scanner'}\r\n"
        "[Turnike]\r\nIP=127.0.0.1\r\nPort=9\r\nTimeOut=500\r\nID=1\r\n"
    )
    programs = {
        "kiosk": ("fMain", str(app / "Kelvora")),
        "bare": ("bare", str(build / "bench" / "bench_bare_window")),
    }
    kinds = [(program, fitted) for fitted in (False, True) for program in programs]
    times = {kind: [] for kind in kinds}
    environment = dict(
        os.environ, DISPLAY=display.display, KELVORA_CONFIG_DIR=str(config), LANG="tr_TR.UTF-8"
    )
    for name in ("LC_ALL", "LC_CTYPE", "KELVORA_MAXIMIZED", "KELVORA_SCALE"):
        environment.pop(name, None)
    try:
        for _ in range(runs):
            random.shuffle(kinds)
            for program, fitted in kinds:
                title, command = programs[program]
                run_environment = dict(environment, **(FITTED if fitted else {}))
                output = subprocess.run(
                    [sys.executable, str(TOP / "bench" / "time_to_window.py"), title, command],
                    env=run_environment,
                    capture_output=True,
                    text=True,
                    check=True,
                    timeout=60,
                ).stdout.split()
                elapsed, pid = float(output[0]), int(output[1])
                times[(program, fitted)].append(elapsed)
                os.kill(pid, signal.SIGTERM)
                wait_for(lambda: not Path(f"/proc/{pid}").exists(), 20, "the program to end")
    finally:
        display.stop()
    return times


def report_starts(times):
    if not times:
        return
    runs = len(next(iter(times.values())))
    print(f"\nStart to the window's showing, {runs} runs each, in turn on one display {SCREEN}:")
    for fitted, what in ((False, "designed size"), (True, "maximised and fitted")):
        kiosk = statistics.median(times[("kiosk", fitted)])
        bare = statistics.median(times[("bare", fitted)])
        print(
            f"  {what:<22} kiosk median {kiosk:.0f} ms (min {min(times[('kiosk', fitted)]):.0f}), "
            f"bare Qt window {bare:.0f} ms (min {min(times[('bare', fitted)]):.0f}): × "
            f"{kiosk / bare:.2f}"
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--scans", type=int, default=200, help="scans per lane")
    parser.add_argument("--starts", type=int, default=20, help="starts of each program")
    parser.add_argument("--quick", action="store_true", help="20 scans and 3 starts")
    parser.add_argument("--lanes", default=",".join(LANES), help="which lanes, by name")
    arguments = parser.parse_args()
    if arguments.quick:
        arguments.scans, arguments.starts = 20, 3
    build = Path(arguments.build).resolve()
    chosen = [LANES[name] for name in arguments.lanes.split(",")]
    tickets = granted_tickets()

    with tempfile.TemporaryDirectory(prefix="scan-to-arm-") as folder:
        folder = Path(folder)
        starts = measure_starts(build, folder, arguments.starts)
        lanes = [RunningLane(lane, folder / lane.name, build) for lane in chosen]
        try:
            for lane in lanes:
                lane.start(tickets)
            time.sleep(2)  # the rest of the start-up: the ports and the I/O module's link
            for lane in lanes:
                lane.attach_probes(folder)
            time.sleep(1)  # perf attaches before the first scan
            load_before = os.getloadavg()[0]
            order = list(lanes)
            for index in range(WARM_UP_SCANS + arguments.scans):
                ticket, light, _guest = tickets[index % len(tickets)]
                random.shuffle(order)
                for lane in order:
                    lane.scan(ticket, light, keep=index >= WARM_UP_SCANS)
                    time.sleep(random.uniform(0, 1))
            load_after = os.getloadavg()[0]
        finally:
            for lane in lanes:
                lane.stop()
    unavailable = next((lane.probes.unavailable for lane in lanes if lane.probes.unavailable), None)
    if not unavailable:
        for lane in lanes:
            attach_probe_times(lane.results, lane.hits)

    database_ms, database_output = bench_median(
        build, "bench_db", r"read-pass call.*?median ([0-9.]+) ms", 300
    )
    write_us, modbus_output = bench_median(build, "bench_mxio", r"median ([0-9.]+) us", 2000)
    modbus_ms = MODBUS_ROUND_TRIPS * write_us / 1000.0
    print(database_output)
    print(modbus_output)
    figures = {
        lane.lane.name: Figures(lane, database_ms, modbus_ms, not unavailable) for lane in lanes
    }
    report(
        lanes,
        figures,
        database_ms,
        modbus_ms,
        unavailable,
        (load_before, load_after),
    )
    report_starts(starts)


if __name__ == "__main__":
    main()
