#!/usr/bin/python3
"""The outcome's sound through the real executable under Xvfb and the real ALSA library: ALSA's
default device is a `file` plugin (tools/sound_device.py), so each sound the kiosk plays is read
back and told apart by sox. A grant plays the chime, a refusal the tones, an error nothing; with
the sound off nothing is written; without a sound card the pass keeps its time and the journal
warns once."""
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tools"))

from kelvora_site import SAMPLES, Site, sample_passes, wait_for  # noqa: E402
from sound_device import FileSoundCard, MissingSoundCard, measure, samples  # noqa: E402

PASSES = sample_passes()
# A granted ticket without a photo row: the pass holds the badges alone, half the hold time.
GRANTED_WITHOUT_PHOTO = next(
    guest["uid"].lower()
    for guest in SAMPLES["guests"]
    if guest["answer"].get("MESSAGEID") == 1 and not guest.get("card") and "photo" not in guest
)
GREEN, RED, BLUE, ARM = 0, 1, 2, 3
GENEROUS = 20
FILE_CLOCK_TICK = 0.010
# The built-in sounds as tools/make_sounds.py makes them.
CHIME_SECONDS, CHIME_NOTES = 0.300, (880, 1319)
TONES_SECONDS, TONES_NOTE = 0.400, 330


def birth_time(path):
    """When the file was made, in seconds since the epoch."""
    stamp = subprocess.run(
        ["stat", "--format=%.9W", str(path)], capture_output=True, text=True, check=True
    )
    return float(stamp.stdout)


class SoundTest(unittest.TestCase):
    def start_site(self, card, settings_files=(), **settings):
        """The site with its sound card; settings_files go into the settings folder first."""
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.card = card(Path(self.folder.name) / "sound")
        config = Path(self.folder.name) / "site" / "config"
        config.mkdir(parents=True)
        for path in settings_files:
            shutil.copy(path, config / path.name)
        self.site = Site(
            Path(self.folder.name) / "site",
            BUILD,
            hold_seconds="1",
            environment=self.card.environment(),
            **settings,
        )
        self.addCleanup(self.site.stop)
        self.site.start(display=True)
        self.site.kiosk_window(timeout=60)

    def journal(self):
        return (self.site.folder / "kiosk.log").read_text(errors="replace").splitlines()

    def coil_times(self, coil):
        """Seconds since the epoch of each switch-on of the coil, from the module's log."""
        log = self.site.folder / "coils.log"
        times = []
        # Whole lines only: the module may be writing the last one while it is read.
        for line in log.read_text().split("\n")[:-1] if log.exists() else []:
            stamp, change = line.split(" ", 1)
            if change == f"coil {coil} on":
                moment = time.mktime(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S"))
                times.append(moment + float("0" + stamp[19:]))
        return times

    def pass_through(self, ticket, light):
        """Scans the ticket and waits for its light."""
        lights = len(self.coil_times(light))
        self.site.scan(ticket)
        wait_for(lambda: len(self.coil_times(light)) > lights, GENEROUS, f"coil {light} on")

    def grant_hold(self):
        """From the last arm release to the light after it: the pass's holds and its own work."""
        return self.coil_times(BLUE)[-1] - self.coil_times(ARM)[-1]

    def assertChime(self, recording):
        length, frequency = measure(recording)
        self.assertAlmostEqual(length, CHIME_SECONDS, places=3)
        self.assertTrue(CHIME_NOTES[0] < frequency < CHIME_NOTES[1], frequency)
        self.assertEqual(samples(recording), samples(TOP / "resources/sounds/onay.wav"))

    def assertTones(self, recording):
        length, frequency = measure(recording)
        self.assertAlmostEqual(length, TONES_SECONDS, places=3)
        self.assertTrue(abs(frequency - TONES_NOTE) < 20, frequency)
        self.assertEqual(samples(recording), samples(TOP / "resources/sounds/ret.wav"))

    def wait_for_recordings(self, count):
        return wait_for(
            lambda: len(self.card.complete_recordings()) >= count and self.card.recordings(),
            GENEROUS,
            f"{count} sounds",
        )


class EachOutcomeItsSound(SoundTest):
    def test_a_grant_chimes_a_refusal_sounds_two_tones_and_an_error_is_silent(self):
        self.start_site(FileSoundCard, sound="1")

        self.pass_through(GRANTED_WITHOUT_PHOTO, BLUE)
        recordings = self.wait_for_recordings(1)
        self.assertEqual(len(recordings), 1)
        self.assertChime(recordings[0])
        # The device was opened after the module took the arm's write (its log is cut to the
        # millisecond, so never late) and while the badges were held, before the light. A file's
        # times come from the kernel's coarse clock, up to one tick (10 ms at most) behind; a
        # sound played before the arm would come at least the gate's 15 ms pause before it.
        opened = birth_time(recordings[0])
        self.assertLessEqual(self.coil_times(ARM)[-1] - FILE_CLOCK_TICK, opened)
        self.assertLess(opened, self.coil_times(BLUE)[-1])

        self.pass_through(PASSES["refused-ticket"], RED)
        recordings = self.wait_for_recordings(2)
        self.assertEqual(len(recordings), 2)
        self.assertTones(recordings[1])

        self.site.stop_database()
        self.site.scan(PASSES["granted-ticket"])
        wait_for(
            lambda: any("ticket request failed" in line for line in self.journal()),
            GENEROUS,
            "the failed request",
        )
        time.sleep(1.0)  # a sound would have been opened at once
        self.assertEqual(len(self.card.recordings()), 2)

        journal = self.journal()
        self.assertIn(
            "<6>kelvora.sound: sound on: onay.wav (built in), ret.wav (built in)", journal
        )
        self.assertEqual([line for line in journal if line.startswith("<4>kelvora.sound")], [])

    def test_a_sound_the_site_put_into_the_settings_folder_is_played_instead(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        own = Path(folder.name) / "onay.wav"
        subprocess.run(
            ["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", str(own)]
            + ["synth", "0.25", "sine", "600"],
            check=True,
        )
        self.start_site(FileSoundCard, settings_files=[own], sound="1")

        self.pass_through(GRANTED_WITHOUT_PHOTO, BLUE)
        recording = self.wait_for_recordings(1)[0]
        length, frequency = measure(recording)
        self.assertAlmostEqual(length, 0.25, places=3)
        self.assertTrue(abs(frequency - 600) < 20, frequency)
        self.assertEqual(samples(recording), samples(own))


class SoundOff(SoundTest):
    def test_nothing_is_written_and_the_setting_comes_last(self):
        self.start_site(FileSoundCard)

        self.pass_through(GRANTED_WITHOUT_PHOTO, BLUE)
        self.pass_through(PASSES["refused-ticket"], RED)
        time.sleep(1.0)

        self.assertEqual(self.card.recordings(), [])
        config = (self.site.config / "Config.ini").read_bytes().decode()
        self.assertTrue(
            config.endswith("[Genel]\r\nAdminMode=1\r\n\r\n[Ses]\r\nAcik=0\r\n"), config
        )


class NoSoundCard(SoundTest):
    def test_the_pass_keeps_its_time_and_the_journal_warns_once(self):
        self.start_site(MissingSoundCard, sound="1")

        holds = []
        for ticket in (GRANTED_WITHOUT_PHOTO, PASSES["refused-ticket"], GRANTED_WITHOUT_PHOTO):
            light = BLUE if ticket == GRANTED_WITHOUT_PHOTO else RED
            self.pass_through(ticket, light)
            if light == BLUE:
                holds.append(self.grant_hold())

        # The badges' hold is half of the 1 s hold time; the rest is the kiosk's own work, which a
        # wait for the sound card would lengthen. A generous margin for a loaded machine.
        for hold in holds:
            self.assertGreaterEqual(hold, 0.5)
            self.assertLess(hold, 0.9, holds)
        warnings = [line for line in self.journal() if line.startswith("<4>kelvora.sound")]
        self.assertEqual(len(warnings), 1, warnings)
        self.assertRegex(
            warnings[0],
            r"^<4>kelvora\.sound: sound card unusable: cannot open ALSA's default device: .+; "
            r"guests hear nothing until it plays again$",
        )
        error_lines = [line for line in self.journal() if "error line:" in line]
        self.assertEqual(
            error_lines, ["<4>kelvora.service: error line: Bilet daha önce kullanıldı!"]
        )


if __name__ == "__main__":
    unittest.main()
