#!/usr/bin/python3
"""Draws the pictures the kiosk window stores (icon, attract logo, closed sign, guest badges
and the sample ticket-type picture) into resources/.

Run from the repository root with Debian's Python and Pillow:
    /usr/bin/python3 tools/draw_pictures.py
Nothing is random, so running it again gives the same files.
"""

import math
import struct
import zlib
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

RESOURCES = Path(__file__).resolve().parent.parent / "resources"
# DejaVu rather than Wine's Tahoma: its bold is a real bold and its "İ" is spaced correctly.
FONTS = Path("/usr/share/fonts/truetype/dejavu")
SANS = FONTS / "DejaVuSans.ttf"
SANS_BOLD = FONTS / "DejaVuSans-Bold.ttf"
SANS_CONDENSED_BOLD = FONTS / "DejaVuSansCondensed-Bold.ttf"

# Shapes are drawn this many times larger and then shrunk, because Pillow does not smooth edges.
SUPERSAMPLE = 4

# The kiosk window the logo is stretched over; the logo is laid out in its coordinates.
WINDOW_W, WINDOW_H = 644, 474

NAVY = (11, 42, 79)
DEEP_BLUE = (19, 64, 116)
BLUE = (31, 95, 170)
SKY = (96, 160, 226)
PALE = (233, 241, 250)
ACCENT = (61, 139, 212)
SUN = (255, 211, 110)
WHITE = (255, 255, 255)


def font(path, size):
    return ImageFont.truetype(str(path), round(size))


def cap_height(fnt):
    _, top, _, bottom = fnt.getbbox("H", anchor="ls")
    return bottom - top


def largest_font(path, text, max_width, max_cap_height):
    """The biggest size at which upper-case text fits the given width and capital height."""
    for size in range(int(max_cap_height * 2), 1, -1):
        fnt = font(path, size)
        if fnt.getlength(text) <= max_width and cap_height(fnt) <= max_cap_height:
            return fnt
    return font(path, 1)


def draw_caps_centred(draw, centre, text, fnt, fill):
    # Centred on the capitals' height, so the dot of "İ" does not push the word down.
    x, y = centre
    draw.text((x, y + cap_height(fnt) / 2), text, font=fnt, fill=fill, anchor="ms")


def vertical_gradient(size, stops):
    """An RGB image whose rows blend through (position 0..1, colour) stops from top to bottom."""
    width, height = size
    column = Image.new("RGB", (1, height))
    for y in range(height):
        t = y / max(height - 1, 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                k = (t - t0) / (t1 - t0)
                column.putpixel((0, y), tuple(round(a + (b - a) * k) for a, b in zip(c0, c1)))
                break
    return column.resize((width, height), Image.Resampling.NEAREST)


def arch_outline(cx, half_width, spring_y, ground_y, steps=48):
    """A gate opening: two upright sides from the ground to the spring line and a round top."""
    points = [(cx - half_width, ground_y), (cx - half_width, spring_y)]
    for i in range(1, steps):
        angle = math.pi - math.pi * i / steps
        points.append((cx + half_width * math.cos(angle), spring_y - half_width * math.sin(angle)))
    points += [(cx + half_width, spring_y), (cx + half_width, ground_y)]
    return points


def hill(width, base_y, crest_y, crest_x, spread, bottom):
    """A smooth hill outline across the whole width, highest at crest_x."""
    points = []
    for i in range(101):
        x = width * i / 100
        d = (x - crest_x) / spread
        points.append((x, base_y - (base_y - crest_y) * math.exp(-d * d)))
    return points + [(width, bottom), (0, bottom)]


def emblem(diameter, detailed=True):
    """The Kelvora emblem: an arched gate opening onto hills (and a rising sun when detailed),
    inside a white-rimmed disc. Returned as RGBA at diameter x diameter pixels."""
    scale = 8
    d = diameter * scale
    u = d / 2

    def p(x, y):
        return (u + x * u, u + y * u)

    scene = vertical_gradient((d, d), [(0.0, SKY), (1.0, BLUE)])
    draw = ImageDraw.Draw(scene)
    if detailed:
        draw.ellipse([p(-0.24, -0.12), p(0.24, 0.36)], fill=SUN)
        draw.polygon(hill(d, u + 0.45 * u, u + 0.22 * u, u - 0.45 * u, 0.6 * u, d), fill=ACCENT)
    draw.polygon(hill(d, u + 0.62 * u, u + 0.44 * u, u + 0.35 * u, 0.55 * u, d), fill=DEEP_BLUE)

    # The small icons use a thicker rim and gate whose edges fall on whole pixels at 16 and 32 px.
    rim = 0.10 if detailed else 0.125
    half_width, thickness = (0.40, 0.12) if detailed else (0.5, 0.25)
    gate = Image.new("L", (d, d), 0)
    gate_draw = ImageDraw.Draw(gate)
    gate_draw.polygon([p(x, y) for x, y in arch_outline(0, half_width, -0.05, 0.62)], fill=255)
    gate_draw.polygon(
        [p(x, y) for x, y in arch_outline(0, half_width - thickness, -0.05, 0.62)], fill=0
    )
    scene.paste(WHITE, mask=gate)

    picture = Image.new("RGBA", (d, d), (0, 0, 0, 0))
    disc = Image.new("L", (d, d), 0)
    ImageDraw.Draw(disc).ellipse([p(-1, -1), p(1, 1)], fill=255)
    picture.paste(WHITE, mask=disc)
    inner = Image.new("L", (d, d), 0)
    ImageDraw.Draw(inner).ellipse([p(rim - 1, rim - 1), p(1 - rim, 1 - rim)], fill=255)
    picture.paste(scene, mask=inner)
    return picture.resize((diameter, diameter), Image.Resampling.BOX)


def rounded_badge(size, word, colour):
    """A guest badge: a rounded plate in one colour with a thin white inner line and the word
    in large white capitals, bold enough to read when shrunk to a 57 x 41 box."""
    width, height = size
    s = SUPERSAMPLE
    picture = Image.new("RGBA", (width * s, height * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    margin = 4 * s
    radius = round(height * 0.16) * s
    draw.rounded_rectangle(
        [margin, margin, width * s - margin, height * s - margin], radius=radius, fill=colour
    )
    inset = margin + round(height * 0.05) * s
    draw.rounded_rectangle(
        [inset, inset, width * s - inset, height * s - inset],
        radius=radius - (inset - margin),
        outline=WHITE,
        width=3 * s,
    )
    fnt = largest_font(SANS_BOLD, word, width * s * 0.78, height * s * 0.40)
    draw_caps_centred(draw, (width * s / 2, height * s / 2), word, fnt, WHITE)
    return picture.resize(size, Image.Resampling.LANCZOS)


def draw_logo():
    """The attract picture. It is laid out in the window's own coordinates and only then shrunk
    to the stored size, so it looks right once stretched back over the window. The window lays
    its own texts over it: the clock (maroon) in the pale strip at the top, the turnstile caption
    (white) at the top right, the read prompt (white) over the dark hills from y 349 to 430 and
    the status line (default dark text) in the pale strip at the bottom."""
    s = SUPERSAMPLE
    width, height = WINDOW_W * s, WINDOW_H * s
    top_strip, bottom_strip = 26 * s, 443 * s
    picture = vertical_gradient((width, height), [(0.0, BLUE), (0.55, DEEP_BLUE), (1.0, NAVY)])
    draw = ImageDraw.Draw(picture)

    draw.polygon(hill(width, 360 * s, 300 * s, 470 * s, 220 * s, height), fill=DEEP_BLUE)
    draw.polygon(hill(width, 380 * s, 328 * s, 150 * s, 260 * s, height), fill=NAVY)

    draw.rectangle([0, 0, width, top_strip], fill=PALE)
    draw.rectangle([0, top_strip, width, top_strip + 2 * s], fill=ACCENT)
    draw.rectangle([0, bottom_strip - 2 * s, width, bottom_strip], fill=ACCENT)
    draw.rectangle([0, bottom_strip, width, height], fill=PALE)

    name = "KELVORA"
    name_font = font(SANS_CONDENSED_BOLD, 78 * s)
    tracking = 6 * s
    name_width = sum(name_font.getlength(c) for c in name) + tracking * (len(name) - 1)
    emblem_size, gap = 124 * s, 28 * s
    left = (width - (emblem_size + gap + name_width)) / 2
    centre_y = 178 * s

    mark = emblem(emblem_size)
    picture.paste(mark, (round(left), round(centre_y - emblem_size / 2)), mark)
    x = left + emblem_size + gap
    baseline = centre_y + cap_height(name_font) / 2
    for letter in name:
        draw.text((x, baseline), letter, font=name_font, fill=WHITE, anchor="ls")
        x += name_font.getlength(letter) + tracking

    welcome_font = font(SANS, 24 * s)
    welcome_y = 272 * s
    draw.text((width / 2, welcome_y), "Hoş geldiniz", font=welcome_font, fill=PALE, anchor="mm")
    half_text = welcome_font.getlength("Hoş geldiniz") / 2
    for side in (-1, 1):
        inner_x = width / 2 + side * (half_text + 16 * s)
        outer_x = inner_x + side * 70 * s
        draw.line([(inner_x, welcome_y), (outer_x, welcome_y)], fill=SKY, width=2 * s)

    return picture.resize((922, 584), Image.Resampling.LANCZOS)


def draw_closed_sign():
    """A red no-entry disc with a white bar. The window shows only the top-left 214 x 208
    pixels of the picture, so the sign sits inside that part."""
    s = SUPERSAMPLE
    picture = Image.new("RGBA", (220 * s, 220 * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    cx, cy, r = 107 * s, 104 * s, 98 * s
    draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(142, 27, 27))
    r_inner = r - 4 * s
    draw.ellipse([cx - r_inner, cy - r_inner, cx + r_inner, cy + r_inner], fill=(211, 47, 47))
    bar_w, bar_h = 132 * s, 34 * s
    draw.rounded_rectangle(
        [cx - bar_w / 2, cy - bar_h / 2, cx + bar_w / 2, cy + bar_h / 2], radius=6 * s, fill=WHITE
    )
    return picture.resize((220, 220), Image.Resampling.LANCZOS)


def star(centre, outer, inner):
    """A five-pointed star, point up."""
    cx, cy = centre
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        points.append((cx + r * math.sin(i * math.pi / 5), cy - r * math.cos(i * math.pi / 5)))
    return points


def draw_ticket_sample():
    """A sample ticket-type picture: a blue ticket with a tear-off stub, the word "BİLET" and a
    star, plain enough to read at 41 x 41."""
    size = 1300
    s = 2
    picture = Image.new("RGB", (size * s, size * s), PALE)
    draw = ImageDraw.Draw(picture)
    left, top, right, bottom = 80 * s, 340 * s, 1220 * s, 960 * s
    draw.rounded_rectangle([left, top, right, bottom], radius=70 * s, fill=BLUE)

    stub_x, notch = 930 * s, 60 * s
    for y in (top, bottom):
        draw.ellipse([stub_x - notch, y - notch, stub_x + notch, y + notch], fill=PALE)
    for y in range(top + notch + 30 * s, bottom - notch - 30 * s, 56 * s):
        draw.rounded_rectangle(
            [stub_x - 8 * s, y, stub_x + 8 * s, y + 30 * s], radius=8 * s, fill=PALE
        )

    middle = (top + bottom) / 2
    word_font = largest_font(SANS_BOLD, "BİLET", (stub_x - left) * 0.80, (bottom - top) * 0.34)
    draw_caps_centred(draw, ((left + stub_x) / 2, middle), "BİLET", word_font, WHITE)
    draw.polygon(star(((stub_x + right) / 2, middle), 105 * s, 42 * s), fill=SUN)
    return picture.resize((size, size), Image.Resampling.LANCZOS)


def icon_bitmap(image):
    """One icon image as a 32-bit bitmap: header (height doubled for the mask), BGRA rows
    bottom-up, then the 1-bit mask rows (set where fully transparent) padded to 4 bytes."""
    width, height = image.size
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    flipped = image.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    pixels = flipped.tobytes("raw", "BGRA")
    alpha = flipped.getchannel("A").tobytes()
    row_bytes = (width + 31) // 32 * 4
    mask = bytearray(row_bytes * height)
    for y in range(height):
        for x in range(width):
            if alpha[y * width + x] == 0:
                mask[y * row_bytes + x // 8] |= 0x80 >> (x % 8)
    return header + pixels + bytes(mask)


def save_icon(images, path):
    """A standard Windows icon of 32-bit bitmaps, one per image (Pillow's own ICO writer
    leaves out the mask and the plane count that older readers expect)."""
    bitmaps = [icon_bitmap(image) for image in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    for image, bitmap in zip(images, bitmaps):
        width, height = image.size
        directory += struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(bitmap), offset)
        offset += len(bitmap)
    path.write_bytes(directory + b"".join(bitmaps))


def save_unfiltered_png(image, path):
    """An 8-bit RGB PNG whose rows are stored unfiltered and compressed at zlib's fastest level.
    The kiosk decodes the logo before its first paint: this one decodes in half the time of the
    filtered rows Pillow writes at the same level (1.3 against 2.5 ms), and is no larger, as the
    logo's flat areas compress as well unfiltered."""
    width, height = image.size
    pixels = image.convert("RGB").tobytes()
    stride = width * 3
    rows = b"".join(b"\0" + pixels[y * stride : (y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        crc = zlib.crc32(kind + body)
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rows, 1))
        + chunk(b"IEND", b"")
    )


def main():
    RESOURCES.mkdir(exist_ok=True)

    icons = [emblem(size, detailed=size >= 48) for size in (16, 32, 48, 64, 128)]
    save_icon(icons, RESOURCES / "kelvora.ico")
    save_unfiltered_png(draw_logo(), RESOURCES / "logo.png")
    draw_closed_sign().save(RESOURCES / "closed.png", optimize=True)
    rounded_badge((504, 364), "YERLİ", BLUE).save(RESOURCES / "yerli.png", optimize=True)
    rounded_badge((543, 280), "YABANCI", (196, 98, 24)).save(
        RESOURCES / "yabanci.png", optimize=True
    )
    draw_ticket_sample().save(
        RESOURCES / "ticket_sample.jpg", quality=92, progressive=True, dpi=(300, 300)
    )


if __name__ == "__main__":
    main()
