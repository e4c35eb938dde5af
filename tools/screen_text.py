"""The text a part of a screenshot shows, read with tesseract (Debian's tesseract-ocr), for the
tests that check what the guest sees on the real screen."""
import io
import subprocess

from PIL import Image


def read_text(image, characters=None):
    """The text tesseract reads in a picture of a few lines, enlarged four times for its sake;
    characters, when given, are the only ones it may read."""
    enlarged = image.convert("L").resize((image.width * 4, image.height * 4), Image.LANCZOS)
    picture = io.BytesIO()
    enlarged.save(picture, format="PNG")
    command = ["tesseract", "stdin", "stdout", "--psm", "6"]
    if characters:
        command += ["-c", f"tessedit_char_whitelist={characters}"]
    result = subprocess.run(
        command, input=picture.getvalue(), capture_output=True, timeout=60, check=True
    )
    return result.stdout.decode("utf-8", "replace")
