"""The stand-in database's content: sample guests from a JSON file, the read-pass answer for a
ticket or card, and the guests' photo rows with placeholder portraits drawn at start-up."""

import datetime
import io
import json
import random
import uuid
from dataclasses import dataclass

from PIL import Image, ImageDraw, ImageFont

from tds_types import Column

READPASS_COLUMNS = [
    Column("SUCCESS", "bit"),
    Column("MESSAGEID", "smallint"),
    Column("MESSAGE", "nvarchar", 30),
    Column("GUESTTYPE", "nvarchar", 50),
    Column("GUESTNAME", "nvarchar", 50),
    Column("GUESTSURNAME", "nvarchar", 50),
    Column("PRODUCTNAME", "nvarchar", 50),
    Column("VALIDFROM", "datetime"),
    Column("VALIDTO", "datetime"),
    Column("FOTOURL", "varchar", 2000),
    Column("PNRNO", "nvarchar", 50),
    Column("ISLOCAL", "bit"),
    Column("LIGHTCODE", "int"),
    Column("BIRTHDATE", "datetime"),
    Column("GUESTUID", "nvarchar", 50),
    Column("MARKETID", "int"),
    Column("TTYPEIMGURL", "varchar", 100),
]

PHOTO_COLUMNS = [
    Column("ID", "int", nullable=False, identity=True),
    Column("PHOTO", "varbinary", 0),
    Column("UID", "uniqueidentifier"),
]


@dataclass
class Guest:
    uid: uuid.UUID
    card: str | None
    answer: list  # values in READPASS_COLUMNS order
    photo_id: int | None
    photo: bytes | None


def turkish_upper(text):
    return text.replace("i", "İ").replace("ı", "I").upper()


def card_key(card):
    """How the Turkish case-insensitive collation compares card numbers: letter case (with the
    dotted and dotless i kept apart) and trailing blanks do not count."""
    return turkish_upper(card.rstrip(" "))


class Site:
    def __init__(self, guests, unknown_ticket, unknown_card):
        self.guests = guests
        self.unknown_ticket = unknown_ticket
        self.unknown_card = unknown_card
        self._by_uid = {g.uid: g for g in guests}
        self._by_card = {card_key(g.card): g for g in guests if g.card}

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        guests = [_load_guest(entry) for entry in data["guests"]]
        return cls(
            guests, _answer_values(data["unknown_ticket"]), _answer_values(data["unknown_card"])
        )

    def readpass_answer(self, ticket_id, card_id):
        """SP_PORTAL_TOUR_READPASS looks a ticket up by the guest's identifier, otherwise a
        card by its number."""
        if ticket_id is not None:
            guest = self._by_uid.get(ticket_id)
            return guest.answer if guest else self.unknown_ticket
        if card_id is not None:
            guest = self._by_card.get(card_key(card_id))
            return guest.answer if guest else self.unknown_card
        return self.unknown_ticket

    def photo_row_by_card(self, card):
        return _photo_row(self._by_card.get(card_key(card)))

    def photo_row_by_uid(self, uid):
        return _photo_row(self._by_uid.get(uid))

    def first_photo_row(self):
        return next((_photo_row(g) for g in self.guests if g.photo_id is not None), None)


def _photo_row(guest):
    if guest is None or guest.photo_id is None:
        return None
    return [guest.photo_id, guest.photo, guest.uid]


def _load_guest(entry):
    uid = uuid.UUID(entry["uid"])
    answer = _answer_values(entry["answer"])
    photo = entry.get("photo")
    photo_bytes = None
    if photo and photo["portrait"]:
        values = dict(zip((c.name for c in READPASS_COLUMNS), answer))
        photo_bytes = draw_portrait(
            values["GUESTNAME"] or "", values["GUESTSURNAME"] or "", uid, photo.get("kilobytes")
        )
    return Guest(uid, entry.get("card"), answer, photo["id"] if photo else None, photo_bytes)


def _answer_values(answer):
    unknown = set(answer) - {c.name for c in READPASS_COLUMNS}
    if unknown:
        raise ValueError(f"unknown answer columns: {sorted(unknown)}")
    return [_column_value(c, answer.get(c.name)) for c in READPASS_COLUMNS]


def _column_value(column, value):
    if value is None:
        return None
    if column.kind == "datetime":
        return datetime.datetime.fromisoformat(value)
    if column.kind in ("nvarchar", "varchar") and len(value) > column.size:
        raise ValueError(f"{column.name} holds at most {column.size} characters: {value!r}")
    return value


# ---------------------------------------------------------------------------
# Placeholder portraits

_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def _font(size):
    try:
        return ImageFont.truetype(_FONT_PATH, size)
    except OSError:
        return ImageFont.load_default()


def draw_portrait(name, surname, uid, kilobytes=None):
    """A plainly fake portrait: a silhouette with the guest's initials. With kilobytes, a
    larger picture with film grain, encoded at the quality that comes closest to that size."""
    width, height = (1200, 1500) if kilobytes else (360, 450)
    hue = uid.bytes[0]
    background = (60 + hue % 120, 90 + (hue * 7) % 100, 140 + (hue * 13) % 100)
    image = Image.new("RGB", (width, height), background)
    draw = ImageDraw.Draw(image)
    figure = (225, 225, 225)
    draw.ellipse([width * 0.3, height * 0.12, width * 0.7, height * 0.48], fill=figure)
    draw.rounded_rectangle(
        [width * 0.12, height * 0.52, width * 0.88, height * 1.1], radius=width // 6, fill=figure
    )
    initials = turkish_upper(name[:1] + surname[:1]) or "?"
    draw.text(
        (width / 2, height * 0.3), initials, font=_font(height // 8), fill=background, anchor="mm"
    )
    draw.text(
        (width / 2, height * 0.8),
        "ÖRNEK FOTOĞRAF",
        font=_font(height // 22),
        fill=(90, 90, 90),
        anchor="mm",
    )
    if not kilobytes:
        return _jpeg(image, 85)
    _add_grain(image, uid)
    return _jpeg_near_size(image, kilobytes * 1024)


def _add_grain(image, uid):
    noise = random.Random(uid.int).randbytes(image.width * image.height)
    grain = Image.frombytes("L", image.size, noise).convert("RGB")
    image.paste(Image.blend(image, grain, 0.12))


def _jpeg(image, quality):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def _jpeg_near_size(image, target):
    low, high = 10, 95
    best = _jpeg(image, low)
    while low <= high:
        quality = (low + high) // 2
        encoded = _jpeg(image, quality)
        if abs(len(encoded) - target) < abs(len(best) - target):
            best = encoded
        if len(encoded) < target:
            low = quality + 1
        else:
            high = quality - 1
    return best
