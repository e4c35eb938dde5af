#!/usr/bin/python3
"""Scan to arm through the real kiosk executable: from the carriage return written into the
scanner's pseudo-terminal to coil 3 switched on at the Modbus/TCP module, on a whole loopback
site (tools/kelvora_site.py) with a hold time of 0. Two granted sample tickets take turns, so
every scan is a new value; each scan waits for its outcome (the arm, then its light) and a random
part of a second, so scans meet the kiosk's one-second timers at every phase.

    bench/scan_to_arm.py [build-dir] [--scans 200] [--sound]

With --sound the site turns the outcome's sound on ([Ses] Acik=1) and ALSA's default device is a
`file` plugin (tools/sound_device.py), so each grant's chime really goes through ALSA while the
next scans come; the machine has no sound card of its own. Compare a run with and one without.

The build needs -DKELVORA_BENCHMARKS=ON: bench_db and bench_mxio give the database and Modbus
round trips. The times come from one clock: this script's time.time() just before the write, the
stand-in's "time" field on the read-pass call, and the module's coils.log (local time, 1 ms).

The event-loop step before the request, the pauses as they really slept, and the delivery of
the scan to the kiosk's receive handler are measured inside the running kiosk with perf uprobes
on its own executable. That needs perf (Debian's linux-perf) run as root; without it the pauses
count at their nominal 160 ms, the step and the delivery stay inside the rest, and the report
says so.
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
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TOP / "tools"))

from kelvora_site import SAMPLES, Site, wait_for  # noqa: E402
from sound_device import FileSoundCard  # noqa: E402

ARM = 3
NOMINAL_PAUSES_MS = 100 + 4 * 15
MODBUS_ROUND_TRIPS = 6  # the connection check and five writes, the last one the arm's
WARM_UP_SCANS = 5
PROBE_GROUP = "kelvora_bench"
# Entry of the receive handler; entry and return of the event-loop step and of the pause.
PROBES = {
    "received": "_ZN6TfMain13ComPortRxCharEi",
    "step_begins": "_ZN11QtEventStep4stepEv",
    "step_ends": "_ZN11QtEventStep4stepEv%return",
    "pause_begins": "_ZN13BlockingPause5pauseEi",
    "pause_ends": "_ZN13BlockingPause5pauseEi%return",
}


def granted_tickets():
    """The granted sample tickets with the light their answer switches on."""
    return [
        (guest["uid"].lower(), guest["answer"]["LIGHTCODE"])
        for guest in SAMPLES["guests"]
        if guest["answer"].get("MESSAGEID") == 1 and not guest.get("card")
    ][:2]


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
    """perf uprobes on the kiosk's executable. perf stamps them with the monotonic clock (the
    kernel refuses the wall clock for them); they are moved onto time.time()'s clock. Where
    they cannot be had, unavailable says why."""

    def __init__(self, executable, pid, folder):
        self.output = folder / "probes.data"
        self.recording = None
        self.unavailable = None
        for name, where in PROBES.items():
            added = perf(
                "probe",
                "-q",
                "-x",
                str(executable),
                "--no-demangle",
                "-a",
                f"{PROBE_GROUP}:{name}={where}",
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
            f"{PROBE_GROUP}:{name}{'__return' if '%return' in where else ''}"
            for name, where in PROBES.items()
        )
        self.recording = subprocess.Popen(
            [
                "perf",
                "record",
                "-q",
                "-k",
                "CLOCK_MONOTONIC",
                "-e",
                events,
                "-p",
                str(pid),
                "-o",
                str(self.output),
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.to_wall_clock = time.time() - time.monotonic()
        time.sleep(1)  # perf attaches before the first scan

    def events(self):
        """Stops recording; the probe hits as (seconds since the epoch, name), oldest first."""
        if self.recording is None:
            return []
        self.recording.send_signal(signal.SIGINT)
        self.recording.wait(timeout=30)
        script = perf("script", "-i", str(self.output), "-F", "time,event", "--ns")
        self.remove()
        if script.returncode != 0:
            self.unavailable = "perf recorded nothing"
            return []
        hits = []
        for line in script.stdout.splitlines():
            match = re.match(r"\s*([0-9.]+):\s+" + PROBE_GROUP + r":(\w+?)(__return)?:", line)
            if match:
                hits.append((float(match.group(1)) + self.to_wall_clock, match.group(2)))
        return hits

    @staticmethod
    def remove():
        perf("probe", "-q", "-d", f"{PROBE_GROUP}:*")


def run_scans(site, scans):
    """Scans with their times: written, read-pass call at the stand-in, coil 3 on."""
    tickets = granted_tickets()
    coils = CoilLog(site.folder / "coils.log")
    calls = GrowingFile(site.folder / "db-calls.jsonl")
    results = []
    # Held open for the whole run, so the time taken is the write's, not an open's.
    with open(site.scanner_input, "wb", buffering=0) as port:
        for index in range(WARM_UP_SCANS + scans):
            ticket, light = tickets[index % len(tickets)]
            written = time.time()
            port.write(ticket.encode("ascii") + b"\r")
            arm_on = coils.wait_for_on(ARM, timeout=10)
            coils.wait_for_on(light, timeout=10)
            time.sleep(0.1)  # the end of the outcome after the light: the closing calls
            read_pass = read_pass_time(calls, ticket)
            check_clock(written, read_pass, arm_on)
            if index >= WARM_UP_SCANS:
                results.append({"written": written, "read_pass": read_pass, "arm_on": arm_on})
            time.sleep(random.uniform(0, 1))
    return results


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


def attach_probe_times(results, hits):
    """For each scan: the first receive-handler entry after the write, the event-loop step that
    follows it, and the pauses up to the arm (the one after the batch and the four before).
    coils.log truncates to the millisecond, so the arm may be logged up to 1 ms early."""
    for scan in results:
        within = [
            (when, name) for when, name in hits if scan["written"] <= when <= scan["arm_on"] + 0.001
        ]
        times = {name: [when for when, hit in within if hit == name] for name in PROBES}
        pauses = list(zip(times["pause_begins"], times["pause_ends"]))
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


def report(results, database_ms, modbus_ms, probes_unavailable, load_before, sound):
    ms = 1000.0
    totals = [(s["arm_on"] - s["written"]) * ms for s in results]
    to_stand_in = [(s["read_pass"] - s["written"]) * ms for s in results]
    after_stand_in = [(s["arm_on"] - s["read_pass"]) * ms for s in results]
    measured_inside = not probes_unavailable
    rest = []
    for scan, total in zip(results, totals):
        inside = (
            (scan["delivery"] + scan["step"] + scan["pauses"]) * ms
            if measured_inside
            else NOMINAL_PAUSES_MS
        )
        rest.append(total - inside - database_ms - modbus_ms)

    print(
        f"\nScan to arm, {len(results)} scans, hold time 0, sound {sound} (CR written -> coil 3 "
        "on); "
        f"{os.cpu_count()} cores, load average {load_before:.2f} before the scans, "
        f"{os.getloadavg()[0]:.2f} after the round-trip benchmarks:"
    )
    print(
        f"  median {statistics.median(totals):.1f} ms, 95th percentile "
        f"{percentile(totals, 0.95):.1f} ms, min {min(totals):.1f} ms, max {max(totals):.1f} ms"
    )
    print("Median of each part (medians of parts do not add up exactly to the median total):")
    line = "  {:<64} {:>8.1f} ms  {}"
    print(
        line.format(
            "CR written -> read-pass call logged at the stand-in",
            statistics.median(to_stand_in),
            "measured",
        )
    )
    print(
        line.format(
            "read-pass call logged -> coil 3 on", statistics.median(after_stand_in), "measured"
        )
    )
    pauses = "pauses: 100 ms after the batch + 4 x 15 ms before the arm"
    if measured_inside:
        print(
            line.format(
                pauses,
                statistics.median(s["pauses"] * ms for s in results),
                f"measured (uprobes); nominal {NOMINAL_PAUSES_MS} ms",
            )
        )
    else:
        print(line.format(pauses, NOMINAL_PAUSES_MS, "nominal, not measured"))
    if measured_inside:
        delivery = [s["delivery"] * ms for s in results]
        step = [s["step"] * ms for s in results]
        print(
            line.format(
                "event-loop step before the request", statistics.median(step), "measured (uprobes)"
            )
        )
        print(
            line.format(
                "  its 95th percentile / max", percentile(step, 0.95), f"/ {max(step):.1f} ms"
            )
        )
        print(
            line.format(
                "delivery: pseudo-terminal pair (socat) -> receive handler",
                statistics.median(delivery),
                "measured (uprobes)",
            )
        )
    else:
        print(
            f"  event-loop step and delivery: not measured ({probes_unavailable}); both stay "
            "in the rest below"
        )
    print(
        line.format(
            "database round trip: one read-pass call", database_ms, "measured by bench_db (median)"
        )
    )
    print(
        line.format(
            f"Modbus round trips: {MODBUS_ROUND_TRIPS} x DO_Writes",
            modbus_ms,
            "derived from bench_mxio (median)",
        )
    )
    print(
        line.format(
            "Kelvora's own work (the rest)", statistics.median(rest), "derived; aim: under 15 ms"
        )
    )
    print(line.format("  its 95th percentile", percentile(rest, 0.95), "derived"))
    if measured_inside:
        print(
            "Where the rest falls (medians, measured with uprobes; each also holds the round "
            "trips named):"
        )
        for key, what in (
            ("handler_to_step", "receive handler -> event-loop step, less the 100 ms pause"),
            ("step_to_call", "step -> read-pass call logged (+ the request's way)"),
            ("call_to_arm", "call logged -> coil 3 on, less 4 pauses (+ answer, Modbus)"),
        ):
            print(line.format(what, statistics.median(s[key] * ms for s in results), "").rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(TOP / "build"))
    parser.add_argument("--scans", type=int, default=200)
    parser.add_argument("--sound", action="store_true", help="turn the outcome's sound on")
    arguments = parser.parse_args()
    build = Path(arguments.build).resolve()

    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="scan-to-arm-") as folder:
        sound = {}
        if arguments.sound:
            card = FileSoundCard(Path(folder) / "sound")
            sound = {"sound": "1", "environment": card.environment()}
        site = Site(folder, build, hold_seconds="0", **sound)
        try:
            site.start(display=True)
            site.kiosk_window()
            time.sleep(2)  # the rest of the start-up: the ports and the I/O module's link
            probes = Probes(site.app / "Kelvora", site.processes["kiosk"].pid, Path(folder))
            results = run_scans(site, arguments.scans)
            hits = probes.events()
        finally:
            Probes.remove()
            site.stop()
    if not probes.unavailable:
        attach_probe_times(results, hits)

    database_ms, database_output = bench_median(
        build, "bench_db", r"read-pass call.*?median ([0-9.]+) ms", 300
    )
    write_us, modbus_output = bench_median(build, "bench_mxio", r"median ([0-9.]+) us", 2000)
    print(database_output)
    print(modbus_output)
    report(
        results,
        database_ms,
        MODBUS_ROUND_TRIPS * write_us / 1000.0,
        probes.unavailable,
        load_before,
        "on" if arguments.sound else "off",
    )


if __name__ == "__main__":
    main()
