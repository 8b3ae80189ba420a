"""Screenshots of the X server (xwd) and WCAG 2.1 contrast measured on them."""

import struct
import subprocess


class Screenshot:
    """The root window as RGB rows, read from xwd's 32-bit ZPixmap output."""

    def __init__(self, data):
        header_size, version, _format, depth, width, height = struct.unpack(">6I", data[:24])
        fields = struct.unpack(">25I", data[:100])
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        ncolors = fields[19]
        if bits_per_pixel != 32:
            raise ValueError("xwd output with %d bits per pixel" % bits_per_pixel)
        start = header_size + ncolors * 12
        self.width, self.height = width, height
        self._data = data[start:start + bytes_per_line * height]
        self._stride = bytes_per_line
        self._little = byte_order == 0

    @classmethod
    def take(cls, display=None):
        command = ["xwd", "-root", "-silent"]
        if display:
            command += ["-display", display]
        return cls(subprocess.run(command, check=True, capture_output=True).stdout)

    def pixel(self, x, y):
        offset = y * self._stride + x * 4
        b0, b1, b2, _ = self._data[offset:offset + 4]
        return (b2, b1, b0) if self._little else (b1, b2, self._data[offset + 3])

    def save_png(self, path):
        try:
            from PIL import Image
        except ImportError:
            return False
        image = Image.new("RGB", (self.width, self.height))
        image.putdata([self.pixel(x, y) for y in range(self.height) for x in range(self.width)])
        image.save(path)
        return True


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def text_contrast(shot, rect, text_colour):
    """The lowest contrast between `text_colour` and the background under the text in `rect`
    (x, y, width, height), for dark text: per column the background is the column's lightest
    pixel (the rows' gradient runs horizontally), and a column counts where a pixel differs
    clearly from it."""
    x0, y0, w, h = rect
    lowest = None
    for x in range(max(0, x0), min(shot.width, x0 + w)):
        column = [shot.pixel(x, y) for y in range(max(0, y0), min(shot.height, y0 + h))]
        if not column:
            continue
        # Dark text: the column's lightest pixel is its background.
        background = max(column, key=luminance)
        inked = any(contrast(p, background) > 1.5 for p in column)
        if not inked:
            continue
        ratio = contrast(text_colour, background)
        lowest = ratio if lowest is None else min(lowest, ratio)
    return lowest
