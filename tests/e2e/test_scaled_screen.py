#!/usr/bin/python3
"""The scaled full screen of a kiosk (KELVORA_SCALE with the maximised start): the real executable
under Xvfb at three screen sizes shows the designed layout scaled to the screen in the attract,
granted and refused states, centred with strips of the window's white where the screen's shape
differs, and a service button is hit where it is drawn. Each check looks into a screenshot, saved
to <build>/test-artefacts/. Places are written in the design's pixels (the 644 x 474 stage) and
compared with the screen's pixels divided by the factor, less the stage's place in the window."""
import ctypes
import ctypes.util
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from kelvora_site import Site, sample_passes, wait_for  # noqa: E402

ARTEFACTS = BUILD / "test-artefacts"
PASSES = sample_passes()
GREEN, RED, BLUE, ARM = range(4)

# Screen: the largest factor at which 644 x 474 fits it; the stage's top left corner in the
# maximised window (843 x 474, 644 x 515 and 644 x 483 design pixels at those factors); the strips
# beside the stage in screen pixels (left, top, right, bottom), a pixel short of its edges.
FITTED_SCREENS = {
    "1024x768": (1.5900621, (0, 4), ((0, 0, 1024, 5), (0, 762, 1024, 768))),
    "1280x1024": (1.9875776, (0, 20), ((0, 0, 1280, 38), (0, 983, 1280, 1024))),
    "1920x1080": (2.2784810, (99, 0), ((0, 0, 224, 1080), (1694, 0, 1920, 1080))),
}
# KELVORA_SCALE=1.5 at 1280 x 1024: the stage in the middle of a window of 853 x 683.
FORCED_ORIGIN = (104, 104)
FORCED_STRIPS = ((0, 0, 155, 1024), (1123, 0, 1280, 1024), (0, 0, 1280, 155), (0, 868, 1280, 1024))
WIDTH, HEIGHT = 644, 474  # the stage
TOLERANCE = 1.5  # design pixels

# The attract picture's rows (of its 584): the blue band between the pale strips; the last row
# of its words ("Hoş geldiniz", below "KELVORA"). The picture fills the stage, as in the design.
LOGO_ROWS = 584
LOGO_BLUE_FIRST, LOGO_BLUE_LAST = 32, 545
LOGO_WORDS_LAST = 350
LOGO = (0.0, 0.0, 644.0, 474.0)

# Ink of the designed screen: (left, top, right, bottom) in design pixels; None where the text
# decides.
PROMPT_INK = (42.7, 374.5, 592.4, 405.1)  # white, in cxLabel2 (0, 349; 636 x 81)
WELCOME_INK = (None, 327.7, None, 388.6)  # blue, two lines at the top of Label1 (0, 327; 644 x 81)
ERROR_INK = (None, 409.0, None, 431.2)  # red, at the top of lblErrInfo (0, 408; 636 x 35)
CLOSED_SIGN = (222.0, 103.1, 409.0, 291.1)  # red inside its rim, in imgClosed (208, 93; 214 x 208)
PHOTO = (None, 0.0, None, 321.0)  # the portrait, as high as dbResim (0, 0; 644 x 321)
BADGE_BOX = (8, 8, 65, 49)  # imgYerliYabanci
TICKET_TYPE_BOX = (71, 8, 128, 49)  # imgTicketType
BUTTON_RED = (40, 184, 115, 209)  # btnRed, "Kırmızı (1)"

# Type drawn at the screen's size has fewer partly covered pixels at its edges than fully covered
# ones (0.33 to 0.47 measured); type drawn small and stretched has more (0.74 nearest-neighbour,
# 1.77 smoothed).
SHARP_TEXT_EDGE_RATIO = 0.6


def is_white(pixel):
    return min(pixel) > 235


def is_not_white(pixel):
    return min(pixel) < 243


def is_blue_text(pixel):
    return pixel[2] > 200 and pixel[0] < 60 and pixel[1] < 60


def is_red_text(pixel):
    return pixel[0] > 200 and pixel[1] < 60 and pixel[2] < 60


def is_black_text(pixel):
    return max(pixel) < 80


def is_closed_sign_red(pixel):
    return abs(pixel[0] - 211) < 30 and abs(pixel[1] - 47) < 30 and abs(pixel[2] - 47) < 30


def is_photo_blue(pixel):
    return 100 < pixel[0] < 170 and 40 < pixel[2] - pixel[0] < 80


def is_logo_blue(pixel):
    return pixel[2] > pixel[0] + 60


def is_logo_pale(pixel):
    return abs(pixel[0] - 233) < 8 and abs(pixel[1] - 241) < 8 and abs(pixel[2] - 250) < 6


def is_button_face(pixel):
    return min(pixel) > 200 and max(pixel) - min(pixel) < 12


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


class ScreenReader:
    """Reads the whole X screen through one Xlib connection. A screenshot program takes about a
    second on a loaded machine, too long to be sure of catching a state that the kiosk shows
    for two seconds; this takes a small part of that."""

    ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2

    def __init__(self, display_name):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.argtypes = [
            ctypes.c_void_p,
            ctypes.c_ulong,
            ctypes.c_int,
            ctypes.c_int,
            ctypes.c_uint,
            ctypes.c_uint,
            ctypes.c_ulong,
            ctypes.c_int,
        ]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display_name}")
        screen = x11.XDefaultScreen(self.display)
        self.size = (
            x11.XDisplayWidth(self.display, screen),
            x11.XDisplayHeight(self.display, screen),
        )

    def read(self):
        x11 = self.x11
        image = x11.XGetImage(
            self.display,
            x11.XDefaultRootWindow(self.display),
            0,
            0,
            *self.size,
            self.ALL_PLANES,
            self.Z_PIXMAP,
        )
        try:
            line = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, line * self.size[1])
        finally:
            x11.XFree(image.contents.data)
            x11.XFree(image)
        # Depth 24 in 32-bit little-endian pixels: blue, green, red, unused.
        return Image.frombuffer("RGB", self.size, data, "raw", "BGRX", line, 1)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Shot:
    """A screenshot, read in the design's pixels at a factor, from the stage's top left corner
    (origin, in the window's design pixels)."""

    def __init__(self, image, factor, origin=(0, 0)):
        self.image = image
        self.pixels = self.image.load()
        self.factor = factor
        self.origin = origin

    def screen_point(self, x, y):
        return int((x + self.origin[0]) * self.factor), int((y + self.origin[1]) * self.factor)

    def pixel(self, x, y):
        return self.pixels[self.screen_point(x, y)]

    def screen_box(self, box):
        f, (ox, oy) = self.factor, self.origin
        width, height = self.image.size
        return (
            max(int((box[0] + ox) * f), 0),
            max(int((box[1] + oy) * f), 0),
            min(int((box[2] + ox) * f + 1), width),
            min(int((box[3] + oy) * f + 1), height),
        )

    def ink(self, box, predicate):
        """The box around the pixels inside box that match, in design pixels; None for none."""
        x0, y0, x1, y1 = self.screen_box(box)
        xs, ys = [], []
        for y in range(y0, y1):
            for x in range(x0, x1):
                if predicate(self.pixels[x, y]):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        f, (ox, oy) = self.factor, self.origin
        return (min(xs) / f - ox, min(ys) / f - oy, (max(xs) + 1) / f - ox, (max(ys) + 1) / f - oy)

    def row_span(self, y, predicate):
        """Along the whole screen's row through y: the first and the end of the matching
        pixels, in design pixels."""
        screen_y = self.screen_point(0, y)[1]
        xs = [x for x in range(self.image.width) if predicate(self.pixels[x, screen_y])]
        return xs[0] / self.factor - self.origin[0], (xs[-1] + 1) / self.factor - self.origin[0]

    def column_span(self, x, predicate):
        """Along the whole screen's column through x, as row_span."""
        screen_x = self.screen_point(x, 0)[0]
        ys = [y for y in range(self.image.height) if predicate(self.pixels[screen_x, y])]
        return ys[0] / self.factor - self.origin[1], (ys[-1] + 1) / self.factor - self.origin[1]

    def blue_text_edge_ratio(self, box):
        """Partly covered pixels of blue text on white, per fully covered one."""
        x0, y0, x1, y1 = self.screen_box(box)
        full = part = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                r, g, b = self.pixels[x, y]
                if b > 200 and r < 30 and g < 30:
                    full += 1
                elif b > 200 and 30 <= r <= 225 and abs(r - g) < 20:
                    part += 1
        return part / full

    def run(self, x, y, dx, dy, predicate):
        """Steps from a point (screen pixels) while the next pixel matches; the last one."""
        while predicate(self.pixels[x + dx, y + dy]):
            x, y = x + dx, y + dy
        return x, y


class ScaledSiteTest(unittest.TestCase):
    def start_site(self, screen, scale, **settings):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        environment = {"KELVORA_MAXIMIZED": "1", "KELVORA_SCALE": scale}
        self.site = Site(
            self.folder.name, BUILD, screen=f"{screen}x24", environment=environment, **settings
        )
        self.addCleanup(self.site.stop)
        self.site.start(display=True)
        self.site.kiosk_window()
        self.screen = ScreenReader(self.site.display)
        self.addCleanup(self.screen.close)
        self.name = f"{screen}-{scale.replace(',', '_')}"

    def wait_for_shot(self, state, factor, condition, timeout=15, origin=(0, 0)):
        """The first screenshot for which condition holds, saved under the state's name."""

        def shown():
            shot = Shot(self.screen.read(), factor, origin)
            return shot if condition(shot) else None

        shot = wait_for(shown, timeout, f"the {state} screen")
        ARTEFACTS.mkdir(exist_ok=True)
        shot.image.save(ARTEFACTS / f"e2e-scaled-{self.name}-{state}.png")
        return shot

    def wait_for_attract(self, factor, height=HEIGHT, origin=(0, 0)):
        """The attract picture and the status line drawn (the screen is black before)."""
        return self.wait_for_shot(
            "attract",
            factor,
            lambda shot: is_logo_pale(shot.pixel(2, 2))
            and shot.ink((0, height - 25, 200, height), is_black_text),
            origin=origin,
        )

    def wait_for_coil(self, coil, state, timeout=15):
        wait_for(
            lambda: self.site.coils()[coil] == state,
            timeout,
            f"coil {coil} {'on' if state else 'off'}",
        )

    def click(self, x, y):
        self.site._x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    def assertBox(self, measured, expected, what):
        self.assertIsNotNone(measured, f"{what}: nothing drawn")
        for edge, value, wanted in zip(("left", "top", "right", "bottom"), measured, expected):
            if wanted is not None:
                self.assertAlmostEqual(
                    value, wanted, delta=TOLERANCE, msg=f"{what}: {edge} of {measured}"
                )

    def assertInside(self, measured, box, what):
        self.assertIsNotNone(measured, f"{what}: nothing drawn")
        self.assertTrue(
            box[0] - 0.5 <= measured[0]
            and measured[2] <= box[2] + 0.5
            and box[1] - 0.5 <= measured[1]
            and measured[3] <= box[3] + 0.5,
            f"{what}: {measured} outside {box}",
        )

    # --- what each state shows -------------------------------------------------------------
    def check_strips(self, shot, strips):
        """Nothing but the window's white beside the stage."""
        for strip in strips:
            extrema = shot.image.crop(strip).getextrema()
            self.assertEqual(extrema, ((255, 255), (255, 255), (255, 255)), f"strip {strip}")

    def check_attract(self, shot, strips):
        self.check_strips(shot, strips)
        # The attract picture covers the stage and no more, in the design's proportions: along
        # its pale top strip, and down the middle from its top to its bottom.
        left, right = shot.row_span(2, is_logo_pale)
        top, bottom = shot.column_span(WIDTH / 2, lambda pixel: pixel != (255, 255, 255))
        logo = (left, top, right, bottom)
        self.assertBox(logo, LOGO, "the attract picture")
        self.assertAlmostEqual((logo[2] - logo[0]) / (logo[3] - logo[1]), 644 / 474, delta=0.01)
        # Its blue band starts and ends at its own rows of the stage's height, at both edges.
        for x in (2, WIDTH - 3):
            column = [shot.pixel(x, y / 4) for y in range(HEIGHT * 4)]
            blue = [y / 4 for y, pixel in enumerate(column) if is_logo_blue(pixel)]
            self.assertAlmostEqual(blue[0], LOGO_BLUE_FIRST * HEIGHT / LOGO_ROWS, delta=TOLERANCE)
            self.assertAlmostEqual(blue[-1], LOGO_BLUE_LAST * HEIGHT / LOGO_ROWS, delta=TOLERANCE)
            self.assertTrue(is_logo_pale(column[4]) and is_logo_pale(column[-5]), f"column {x}")
        # Searched from a pixel inside the stage: the strip beside it is white as well.
        prompt = shot.ink((1, 349, 636, 430), is_white)
        self.assertBox(prompt, PROMPT_INK, "the prompt")
        # Below the picture's words, as in the design, not across them.
        self.assertGreater(prompt[1], LOGO_WORDS_LAST * HEIGHT / LOGO_ROWS)
        # The scanner's label of the status line at its designed place on the stage (the card
        # reader's place beside it is empty for a reader that types).
        status = shot.ink((198, 447, 417, HEIGHT), is_black_text)
        self.assertIsNotNone(status, "the status line")
        self.assertTrue(
            200 <= status[0] <= 203 and 449 <= status[1] <= 453, f"status line {status}"
        )

    @staticmethod
    def granted_shown(shot):
        """Photo and slider hidden, the badge drawn, a welcome text."""
        return (
            is_white(shot.pixel(2, 160))
            and is_white(shot.pixel(WIDTH / 2, 160))
            and any(not is_white(shot.pixel(x, 28)) for x in range(10, 64))
            and any(is_blue_text(shot.pixel(x, 345)) for x in range(0, WIDTH, 2))
        )

    def check_welcome(self, shot):
        welcome = shot.ink((0, 324, WIDTH, 412), is_blue_text)
        self.assertBox(welcome, WELCOME_INK, "the welcome text")
        # Centred on the stage; its second line starts with a blank.
        self.assertLess(abs((welcome[0] + welcome[2]) / 2 - WIDTH / 2), 8, f"welcome {welcome}")
        return welcome

    def check_photo_phase(self, shot, strips):
        self.check_strips(shot, strips)
        # By its blue-grey background: in service mode the service controls stay above it while
        # the kiosk waits.
        photo = shot.ink((0, 0, WIDTH, 324), is_photo_blue)
        self.assertBox(photo, PHOTO, "the photo")
        self.assertAlmostEqual((photo[0] + photo[2]) / 2, WIDTH / 2, delta=TOLERANCE)
        welcome = self.check_welcome(shot)
        self.assertFalse(overlap(photo, welcome), f"photo {photo} and welcome text {welcome}")

    def check_granted(self, shot, strips):
        self.check_strips(shot, strips)
        welcome = self.check_welcome(shot)
        self.assertLess(
            shot.blue_text_edge_ratio(welcome),
            SHARP_TEXT_EDGE_RATIO,
            "the welcome text is drawn at the screen's size",
        )
        badge = shot.ink((0, 0, 68, 52), is_not_white)
        self.assertInside(badge, BADGE_BOX, "the badge")
        self.assertGreater(badge[2] - badge[0], 55, f"the badge {badge} fills its box's width")
        ticket_type = shot.ink((68, 0, 131, 52), is_not_white)
        self.assertInside(ticket_type, TICKET_TYPE_BOX, "the ticket-type picture")
        self.assertGreater(ticket_type[3] - ticket_type[1], 39, f"ticket type {ticket_type}")
        for a, b in ((badge, ticket_type), (badge, welcome), (ticket_type, welcome)):
            self.assertFalse(overlap(a, b), f"{a} and {b}")

    def check_refused(self, shot, strips):
        self.check_strips(shot, strips)
        error = shot.ink((0, 404, WIDTH, 446), is_red_text)
        self.assertBox(error, ERROR_INK, "the error line")
        self.assertAlmostEqual((error[0] + error[2]) / 2, (WIDTH - 8) / 2, delta=2)
        sign = shot.ink((200, 85, 430, 310), is_closed_sign_red)
        self.assertBox(sign, CLOSED_SIGN, "the closed sign")
        self.assertIsNone(shot.ink((0, 327, WIDTH, 408), is_blue_text), "an empty message line")
        self.assertFalse(overlap(error, sign), f"error line {error} and closed sign {sign}")

    def check_button_hit_where_drawn(self, shot, button):
        """Finds the button's face in the screenshot, from a point inside it out to its border,
        and clicks its middle: the red light goes on. A click where the button would be drawn
        unscaled does nothing."""
        f, (ox, oy) = shot.factor, shot.origin
        inside_x, inside_y = shot.screen_point(button[0] + 4, button[1] + 4)
        left = shot.run(inside_x, inside_y, -1, 0, is_button_face)[0]
        right = shot.run(inside_x, inside_y, 1, 0, is_button_face)[0] + 1
        top = shot.run(inside_x, inside_y, 0, -1, is_button_face)[1]
        bottom = shot.run(inside_x, inside_y, 0, 1, is_button_face)[1] + 1
        # The face lies inside the border, a design pixel within the button's edges.
        self.assertBox(
            (left / f - ox, top / f - oy, right / f - ox, bottom / f - oy),
            (button[0] + 1, button[1] + 1, button[2] - 1, button[3] - 1),
            "the face",
        )

        self.click((button[0] + button[2]) // 2, (button[1] + button[3]) // 2)
        time.sleep(1)
        self.assertFalse(
            [change for change in self.site.coil_changes() if change.startswith(f"coil {RED}")]
        )
        self.click((left + right) // 2, (top + bottom) // 2)
        self.wait_for_coil(RED, True, timeout=10)

    # --- the whole round at one screen size ------------------------------------------------
    def check_fitted_screen(self, screen):
        factor, origin, strips = FITTED_SCREENS[screen]
        self.start_site(screen, "fit", hold_seconds="3")
        attract = self.wait_for_attract(factor, origin=origin)
        self.check_attract(attract, strips)
        self.check_button_hit_where_drawn(attract, BUTTON_RED)

        # The photo phase shows while the kiosk waits: the repaint before the wait drew it.
        self.site.scan(PASSES["granted-ticket"])
        photo = self.wait_for_shot(
            "photo",
            factor,
            lambda shot: is_white(shot.pixel(2, 160)) and is_not_white(shot.pixel(WIDTH / 2, 160)),
            origin=origin,
        )
        self.check_photo_phase(photo, strips)
        # Then the photo goes and the badges show; the attract screen returns two seconds after
        # the outcome.
        granted = self.wait_for_shot("granted", factor, self.granted_shown, origin=origin)
        self.check_granted(granted, strips)
        self.wait_for_coil(GREEN, True)

        self.wait_for_shot(
            "attract-again", factor, lambda shot: is_logo_pale(shot.pixel(2, 2)), origin=origin
        )
        self.site.scan(PASSES["refused-ticket"])
        refused = self.wait_for_shot(
            "refused", factor, lambda shot: is_closed_sign_red(shot.pixel(315, 150)), origin=origin
        )
        self.check_refused(refused, strips)
        self.wait_for_coil(RED, True)


class TheDesignFillsTheScreen(ScaledSiteTest):
    def test_1024x768(self):
        self.check_fitted_screen("1024x768")

    def test_1280x1024(self):
        self.check_fitted_screen("1280x1024")

    def test_1920x1080(self):
        self.check_fitted_screen("1920x1080")


class AFactorOfTheSite(ScaledSiteTest):
    def test_a_number_forces_the_factor_and_the_keyboard_reader_still_types(self):
        self.start_site("1280x1024", "1.5")
        attract = self.wait_for_attract(1.5, origin=FORCED_ORIGIN)
        # The design at 1.5, in the middle of the screen with white all round.
        self.check_attract(attract, FORCED_STRIPS)
        self.check_button_hit_where_drawn(attract, BUTTON_RED)
        self.site.type_card(PASSES["granted-card"])
        granted = self.wait_for_shot("granted-card", 1.5, self.granted_shown, origin=FORCED_ORIGIN)
        self.check_welcome(granted)
        self.wait_for_coil(ARM, True)
        self.assertEqual(
            [call["@CARDID"]["value"] for call in self.site.read_pass_calls()],
            [PASSES["granted-card"]],
        )

    def test_a_bad_value_is_reported_and_the_kiosk_starts_unscaled(self):
        self.start_site("1024x768", "1,5")
        attract = self.wait_for_attract(1, height=768)
        # The maximised start as without the variable: the scanner's label of the status line
        # anchored to the screen's bottom right, in the design's own size.
        status = attract.ink((200 + 380 - 2, 449 + 294 - 2, 419 + 380 - 2, 768), is_black_text)
        self.assertIsNotNone(status, "the status line")
        self.assertTrue(580 <= status[0] <= 583 and 743 <= status[1] <= 747, f"status {status}")
        self.assertLess(status[3] - status[1], 14, f"status line {status}")
        log = (Path(self.folder.name) / "kiosk.log").read_text(encoding="utf-8")
        self.assertIn(
            'KELVORA_SCALE="1,5" is neither "fit" nor a number from 0.5 to 10 such as '
            "1.5. Starting unscaled.",
            log,
        )


if __name__ == "__main__":
    unittest.main(verbosity=2)
