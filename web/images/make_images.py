#!/usr/bin/python3
"""Draws the web interface's built-in images into this folder: the logos of the editions,
the favicons, the signal-strength and interface pictures, and the language flags.

The files are committed and built into the program as they are (web/CMakeLists.txt); run
this script again only to change a picture. It needs nothing beyond the standard library:
shapes are painted on a canvas four times the size of the picture and averaged down.

    web/images/make_images.py
"""
import math
import os
import struct
import zlib

SCALE = 4
HERE = os.path.dirname(os.path.abspath(__file__))

MAKER = (0x46, 0x5D, 0x6E)   # the headings' colour of the maker's style sheet
MAKER_LIGHT = (0x1B, 0x98, 0xF8)
BRAVILL = (0x26, 0x26, 0x26)
BRAVILL_RED = (0xC8, 0x10, 0x2E)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (0xB0, 0xB0, 0xB0)

# A 5 x 7 pixel font for the letters the pictures use.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


class Canvas:
    """RGBA pixels at SCALE times the picture's size; coordinates are picture pixels."""

    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        self.w, self.h = width * SCALE, height * SCALE
        fill = (*background, 255) if background else (0, 0, 0, 0)
        self.pixels = [list(fill) for _ in range(self.w * self.h)]

    def _paint(self, inside, box, colour, alpha=255):
        x0, y0, x1, y1 = box
        for sy in range(max(0, int(y0 * SCALE)), min(self.h, int(math.ceil(y1 * SCALE)))):
            for sx in range(max(0, int(x0 * SCALE)), min(self.w, int(math.ceil(x1 * SCALE)))):
                x, y = (sx + 0.5) / SCALE, (sy + 0.5) / SCALE
                if inside(x, y):
                    self.pixels[sy * self.w + sx] = [*colour, alpha]

    def rect(self, x, y, width, height, colour):
        self._paint(lambda px, py: True, (x, y, x + width, y + height), colour)

    def circle(self, cx, cy, radius, colour):
        self._paint(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2,
                    (cx - radius, cy - radius, cx + radius, cy + radius), colour)

    def ring(self, cx, cy, inner, outer, colour, start=0.0, end=360.0):
        """A ring between two radii, from angle start to end (degrees, 0 = right, 90 = up)."""
        def inside(x, y):
            distance = math.hypot(x - cx, y - cy)
            if not inner <= distance <= outer:
                return False
            angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return start <= angle <= end
        self._paint(inside, (cx - outer, cy - outer, cx + outer, cy + outer), colour)

    def polygon(self, points, colour):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(x, y):
            result = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        self._paint(inside, (min(xs), min(ys), max(xs), max(ys)), colour)

    def band(self, x0, y0, x1, y1, half_width, colour, clip):
        """A straight band of the given half width along a line, inside the clip box."""
        length = math.hypot(x1 - x0, y1 - y0)

        def inside(x, y):
            return abs((x - x0) * (y1 - y0) - (y - y0) * (x1 - x0)) / length <= half_width
        self._paint(inside, clip, colour)

    def star(self, cx, cy, radius, colour, turn=0.0):
        points = []
        for i in range(10):
            r = radius if i % 2 == 0 else radius * 0.382
            angle = math.radians(90 + turn + 36 * i)
            points.append((cx + r * math.cos(angle), cy - r * math.sin(angle)))
        self.polygon(points, colour)

    def text(self, x, y, words, size, colour, spacing=1):
        """The words in the block font, each font pixel size x size, from (x, y)."""
        for character in words:
            glyph = FONT[character]
            for row, bits in enumerate(glyph):
                for column, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + column * size, y + row * size, size, size, colour)
            x += (5 + spacing) * size

    def rgba(self):
        """The picture's RGBA rows, each output pixel the average of its SCALE x SCALE."""
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                total = [0, 0, 0, 0]
                for sy in range(y * SCALE, (y + 1) * SCALE):
                    for sx in range(x * SCALE, (x + 1) * SCALE):
                        r, g, b, a = self.pixels[sy * self.w + sx]
                        total[0] += r * a
                        total[1] += g * a
                        total[2] += b * a
                        total[3] += a
                alpha = total[3]
                if alpha:
                    row += bytes((round(total[0] / alpha), round(total[1] / alpha),
                                  round(total[2] / alpha), round(alpha / SCALE / SCALE)))
                else:
                    row += bytes(4)
            rows.append(bytes(row))
        return rows


def text_width(words, size, spacing=1):
    return len(words) * (5 + spacing) * size - spacing * size


def png(canvas):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in canvas.rgba())
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(canvas):
    """A Windows icon of one 32-bit image: the bitmap bottom-up, then an empty AND mask."""
    rows = canvas.rgba()
    pixels = b""
    for row in reversed(rows):
        for x in range(canvas.width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask = bytes(4 * canvas.height)  # 16 bits per row, padded to 32
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, 2 * canvas.height, 1, 32, 0,
                       len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 0, 0, 1, 32, len(image), 22)
    return directory + entry + image


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# Pictures -------------------------------------------------------------------------------

def printer(canvas, x, y, size, colour, paper=WHITE):
    """A printer seen from the front, size pixels wide."""
    unit = size / 10
    edge = max(0.5, 0.3 * unit)
    for left, top, width, height in ((2.5, 0, 5, 3), (2, 6.6, 6, 2.4)):
        canvas.rect(x + left * unit, y + top * unit, width * unit, height * unit, GREY)
        canvas.rect(x + left * unit + edge, y + top * unit + edge, width * unit - 2 * edge,
                    height * unit - 2 * edge, paper)
    canvas.rect(x, y + 2.6 * unit, 10 * unit, 4 * unit, colour)
    canvas.rect(x + 7.6 * unit, y + 3.4 * unit, 1.2 * unit, 0.8 * unit, MAKER_LIGHT)
    for line in range(2):
        canvas.rect(x + 3 * unit, y + (7.4 + 0.7 * line) * unit, 4 * unit, 0.3 * unit, GREY)


def waves(canvas, cx, cy, scale, colour, count=3):
    """Wi-Fi waves above a point."""
    canvas.circle(cx, cy, 1.6 * scale, colour)
    for i in range(count):
        inner = (3.2 + 3.2 * i) * scale
        canvas.ring(cx, cy, inner, inner + 1.8 * scale, colour, 45, 135)


def plug(canvas, x, y, width, colour):
    """An RJ45 plug with its cable, width pixels wide."""
    unit = width / 10
    canvas.rect(x + 4 * unit, y, 2 * unit, 6 * unit, colour)
    canvas.rect(x, y + 6 * unit, 10 * unit, 7 * unit, colour)
    for i in range(4):
        canvas.rect(x + (1.5 + 2 * i) * unit, y + 11 * unit, 1 * unit, 2 * unit, (0xE0, 0xB0, 0x30))
    canvas.rect(x + 3 * unit, y + 13 * unit, 4 * unit, 2 * unit, colour)


def maker_logo1():
    canvas = Canvas(106, 68)
    printer(canvas, 35, 3, 36, MAKER)
    canvas.text((106 - text_width("PRINT", 2.5)) / 2, 44, "PRINT", 2.5, MAKER)
    return canvas


def family_logo1(wifi):
    canvas = Canvas(156, 68)
    printer(canvas, 8, 8, 48, MAKER)
    if wifi:
        waves(canvas, 118, 52, 3.2, MAKER_LIGHT)
    else:
        plug(canvas, 102, 12, 32, MAKER_LIGHT)
    canvas.text(8, 58, "SERVER", 1.5, MAKER)
    return canvas


def bravill_logo1():
    canvas = Canvas(170, 68)
    canvas.rect(0, 12, 170, 44, BRAVILL)
    canvas.text(11, 20, "BRAVILL", 4, WHITE)
    canvas.rect(11, 50, 148, 2, BRAVILL_RED)
    return canvas


def maker_logo2(width, height):
    canvas = Canvas(width, height)
    size = 4
    words = "PRINT SERVER"
    left = (width - text_width(words, size)) / 2
    canvas.text(left, (height - 7 * size) / 2 - 4, words, size, MAKER)
    canvas.rect(left, height - 14, text_width(words, size), 3, MAKER_LIGHT)
    return canvas


def bravill_logo2(width, height, foreign):
    canvas = Canvas(width, height)
    if foreign:
        printer(canvas, 10, 10, 90, BRAVILL)
        canvas.text(118, 40, "LABEL PRINT", 4, BRAVILL)
        canvas.rect(118, 78, text_width("LABEL PRINT", 4), 3, BRAVILL_RED)
    else:
        canvas.text(4, 6, "BRAVILL", 4, BRAVILL)
        canvas.rect(180, 6, 4, 28, BRAVILL_RED)
        canvas.text(196, 13, "SERVER", 2.5, BRAVILL)
    return canvas


def favicon(colour):
    canvas = Canvas(16, 16)
    printer(canvas, 1, 1.5, 14, colour)
    return canvas


def signal(bars):
    """Five bars rising to the right; the first bars of 0, 20 ... 100 % are filled."""
    canvas = Canvas(30, 27)
    for i in range(5):
        height = 5 + 5 * i
        colour = (0x2E, 0x9E, 0x3C) if i < bars else (0xD0, 0xD0, 0xD0)
        canvas.rect(1 + 6 * i, 27 - height, 4, height, colour)
    return canvas


def interface_picture(width, wifi, colour):
    canvas = Canvas(width, 68)
    if wifi:
        waves(canvas, width / 2, 50, width / 40 * 2.2, colour)
        canvas.rect(width / 2 - 1.5, 50, 3, 16, colour)
    else:
        plug(canvas, width / 2 - 12, 12, 24, colour)
    return canvas


def bravill_interface(wifi):
    canvas = Canvas(175, 68)
    canvas.text(4, 27, "BRAVILL", 2.5, BRAVILL)
    if wifi:
        waves(canvas, 148, 50, 2.6, BRAVILL_RED)
        canvas.rect(146.5, 50, 3, 16, BRAVILL_RED)
    else:
        plug(canvas, 136, 10, 24, BRAVILL_RED)
    return canvas


# The flags, 48 x 30 each and 50 pixels apart, in the order of the language choice.

def flag_en(c, x):
    clip = (x, 0, x + 48, 30)
    c.rect(x, 0, 48, 30, (0x01, 0x21, 0x69))
    c.band(x, 0, x + 48, 30, 3.6, WHITE, clip)
    c.band(x, 30, x + 48, 0, 3.6, WHITE, clip)
    c.band(x, 0, x + 48, 30, 1.3, (0xC8, 0x10, 0x2E), clip)
    c.band(x, 30, x + 48, 0, 1.3, (0xC8, 0x10, 0x2E), clip)
    c.rect(x + 19, 0, 10, 30, WHITE)
    c.rect(x, 10, 48, 10, WHITE)
    c.rect(x + 21, 0, 6, 30, (0xC8, 0x10, 0x2E))
    c.rect(x, 12, 48, 6, (0xC8, 0x10, 0x2E))


def flag_de(c, x):
    for i, colour in enumerate((BLACK, (0xDD, 0x00, 0x00), (0xFF, 0xCE, 0x00))):
        c.rect(x, 10 * i, 48, 10, colour)


def flag_fr(c, x):
    for i, colour in enumerate(((0x00, 0x23, 0x95), WHITE, (0xED, 0x29, 0x39))):
        c.rect(x + 16 * i, 0, 16, 30, colour)


def flag_es(c, x):
    c.rect(x, 0, 48, 30, (0xAA, 0x15, 0x1B))
    c.rect(x, 7.5, 48, 15, (0xF1, 0xBF, 0x00))


def flag_it(c, x):
    for i, colour in enumerate(((0x00, 0x92, 0x46), WHITE, (0xCE, 0x2B, 0x37))):
        c.rect(x + 16 * i, 0, 16, 30, colour)


def flag_pt(c, x):
    c.rect(x, 0, 19, 30, (0x04, 0x6A, 0x38))
    c.rect(x + 19, 0, 29, 30, (0xDA, 0x29, 0x1C))
    c.circle(x + 19, 15, 7, (0xFF, 0xE9, 0x00))
    c.circle(x + 19, 15, 4.5, (0xDA, 0x29, 0x1C))
    c.rect(x + 16.5, 12, 5, 6.5, WHITE)


def flag_jp(c, x):
    c.rect(x, 0, 48, 30, WHITE)
    c.rect(x, 0, 48, 0.5, GREY)
    c.rect(x, 29.5, 48, 0.5, GREY)
    c.circle(x + 24, 15, 9, (0xBC, 0x00, 0x2D))


def flag_cn(c, x):
    c.rect(x, 0, 48, 30, (0xEE, 0x1C, 0x25))
    yellow = (0xFF, 0xFF, 0x00)
    c.star(x + 8, 8, 5, yellow)
    for dx, dy, turn in ((16, 3, 20), (19, 6, 45), (19, 10.5, 0), (16, 13.5, 20)):
        c.star(x + dx, dy, 1.7, yellow, turn)


def flag_zh(c, x):
    c.rect(x, 0, 48, 30, (0xFE, 0x00, 0x00))
    c.rect(x, 0, 24, 15, (0x00, 0x00, 0x95))
    c.star(x + 12, 7.5, 5.5, WHITE)
    c.circle(x + 12, 7.5, 3, (0x00, 0x00, 0x95))
    c.circle(x + 12, 7.5, 2.4, WHITE)


def flag_kr(c, x):
    c.rect(x, 0, 48, 30, WHITE)
    c.rect(x, 0, 48, 0.5, GREY)
    c.rect(x, 29.5, 48, 0.5, GREY)
    red, blue = (0xCD, 0x2E, 0x3A), (0x00, 0x47, 0xA0)
    c.circle(x + 24, 15, 7.5, blue)
    c.ring(x + 24, 15, 0, 7.5, red, 0, 180)
    c.circle(x + 20.25, 15, 3.75, red)
    c.circle(x + 27.75, 15, 3.75, blue)
    for bx, by in ((6, 4), (38, 4), (6, 22), (38, 22)):
        for i in range(3):
            c.rect(x + bx, by + 1.6 * i, 4.5, 1, BLACK)


FLAGS = (flag_en, flag_de, flag_fr, flag_es, flag_it, flag_pt, flag_jp, flag_cn, flag_zh,
         flag_kr)


def flags():
    canvas = Canvas(498, 30)
    for i, draw in enumerate(FLAGS):
        draw(canvas, 50 * i)
    return canvas


def main():
    save("logo1.png", png(maker_logo1()))
    save("logo1-family-lan.png", png(family_logo1(False)))
    save("logo1-family-wlan.png", png(family_logo1(True)))
    save("logo1-bravill.png", png(bravill_logo1()))
    save("logo2.png", png(maker_logo2(355, 81)))
    save("logo2-family.png", png(maker_logo2(356, 76)))
    save("logo2-bravill.png", png(bravill_logo2(312, 41, False)))
    save("logo2-bravill-foreign.png", png(bravill_logo2(392, 110, True)))
    save("favicon.ico", ico(favicon(MAKER)))
    save("favicon-bravill.ico", ico(favicon(BRAVILL_RED)))
    for bars, percent in enumerate((0, 20, 40, 60, 80, 100)):
        save(f"wlan{percent:03d}.png", png(signal(bars)))
    save("bvlwlan.png", png(bravill_interface(True)))
    save("bvllan.png", png(bravill_interface(False)))
    save("wlan.png", png(interface_picture(40, True, MAKER)))
    save("lan.png", png(interface_picture(40, False, MAKER)))
    save("flags.png", png(flags()))


if __name__ == "__main__":
    main()
