#!/usr/bin/env python3
"""Draws Plotkit's icons and pictures and writes them as XPM files.

Every picture keeps to the 16 colours of the standard VGA palette, so the
program icon and the about picture are true 16-colour images. Run it from
anywhere; it writes into the images/ folder beside it:

    python3 resources/make_images.py
"""
import math
import os

PALETTE = {
    ' ': None,          # transparent
    'k': '#000000', 'm': '#800000', 'g': '#008000', 'o': '#808000',
    'n': '#000080', 'p': '#800080', 't': '#008080', 's': '#C0C0C0',
    'd': '#808080', 'r': '#FF0000', 'l': '#00FF00', 'y': '#FFFF00',
    'b': '#0000FF', 'f': '#FF00FF', 'a': '#00FFFF', 'w': '#FFFFFF',
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[' '] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = math.hypot(x - cx, y - cy)
                if r - 0.6 <= d <= r + 0.4:
                    self.put(x, y, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]):
                if (ya <= y + 0.5 < yb) or (yb <= y + 0.5 < ya):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for xa, xb in zip(xs[::2], xs[1::2]):
                for x in range(int(math.ceil(xa - 0.5)), int(math.floor(xb - 0.5)) + 1):
                    self.put(x, y, c)

    def star(self, cx, cy, r, c):
        pts = []
        for i in range(10):
            a = -math.pi / 2 + i * math.pi / 5
            rr = r if i % 2 == 0 else r * 0.42
            pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
        self.polygon(pts, c)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        lines = [f'"{self.w} {self.h} {len(used)} 1",']
        for c in used:
            lines.append(f'"{c} c {PALETTE[c] or "None"}",')
        for row in self.px:
            lines.append('"' + ''.join(row) + '",')
        lines[-1] = lines[-1].rstrip(',')
        return '/* XPM */\nstatic const char *' + name + '[] = {\n' + '\n'.join(lines) + '\n};\n'


def clapperboard(cv, x0, y0, s):
    """A film clapperboard with a script page and a pencil, scaled by s (1 = 32 px)."""
    q = lambda v: round(v * s)
    # the board's body
    cv.rect(x0 + q(3), y0 + q(12), x0 + q(28), y0 + q(29), 'k')
    cv.rect(x0 + q(4), y0 + q(13), x0 + q(27), y0 + q(28), 'd')
    # the clapper, raised a little at its right end, striped black and white
    top = [(x0 + q(3), y0 + q(6)), (x0 + q(28), y0 + q(3)),
           (x0 + q(28), y0 + q(9)), (x0 + q(3), y0 + q(11))]
    cv.polygon(top, 'w')
    for i in range(5):
        ax = x0 + q(4 + i * 5)
        tilt = -i * 0.6
        cv.polygon([(ax, y0 + q(11 + tilt)), (ax + q(2.5), y0 + q(5.7 + tilt)),
                    (ax + q(5), y0 + q(5.2 + tilt)), (ax + q(2.5), y0 + q(10.5 + tilt))], 'k')
    cv.line(x0 + q(3), y0 + q(6), x0 + q(28), y0 + q(3), 'k')
    cv.line(x0 + q(3), y0 + q(11), x0 + q(28), y0 + q(9), 'k')
    cv.line(x0 + q(28), y0 + q(3), x0 + q(28), y0 + q(9), 'k')
    cv.line(x0 + q(3), y0 + q(6), x0 + q(3), y0 + q(11), 'k')
    cv.disc(x0 + q(4), y0 + q(11.5), q(1.3), 's')
    # the script page on the board
    cv.rect(x0 + q(7), y0 + q(16), x0 + q(20), y0 + q(27), 'w')
    cv.frame(x0 + q(7), y0 + q(16), x0 + q(20), y0 + q(27), 'k')
    for i, (a, b) in enumerate([(9, 18), (11, 16), (9, 18), (11, 17), (9, 15)]):
        y = y0 + q(18 + i * 2)
        cv.line(x0 + q(a), y, x0 + q(b), y, 'n')
    # a yellow pencil across the corner
    cv.polygon([(x0 + q(20), y0 + q(26)), (x0 + q(29), y0 + q(17)),
                (x0 + q(31), y0 + q(19)), (x0 + q(22), y0 + q(28))], 'y')
    cv.line(x0 + q(20), y0 + q(26), x0 + q(29), y0 + q(17), 'o')
    cv.polygon([(x0 + q(20), y0 + q(26)), (x0 + q(22), y0 + q(28)), (x0 + q(18.5), y0 + q(29.5))], 'k')
    cv.polygon([(x0 + q(29), y0 + q(17)), (x0 + q(31), y0 + q(19)),
                (x0 + q(32), y0 + q(18)), (x0 + q(30), y0 + q(16))], 'r')


def person(cv, cx, top, s, shirt, skin='y', outline='k'):
    q = lambda v: v * s
    cv.polygon([(cx - q(8), top + q(22)), (cx - q(6), top + q(14)), (cx + q(6), top + q(14)),
                (cx + q(8), top + q(22))], shirt)
    cv.disc(cx, top + q(7.5), q(5), outline)
    cv.disc(cx, top + q(7.5), q(4), skin)
    cv.put(round(cx - q(1.5)), round(top + q(7)), 'k')
    cv.put(round(cx + q(1.5)), round(top + q(7)), 'k')


def program_icon():
    cv = Canvas(32, 32)
    clapperboard(cv, 0, 0, 1)
    return cv


def about_picture():
    cv = Canvas(48, 48)
    cv.rect(0, 0, 47, 47, 't')
    clapperboard(cv, 0, 3, 1.45)
    cv.star(39, 6, 6, 'y')
    return cv


def story_icon():
    cv = Canvas(32, 32)
    # an open book
    cv.polygon([(2, 8), (15, 6), (15, 27), (2, 29)], 'w')
    cv.polygon([(17, 6), (30, 8), (30, 29), (17, 27)], 'w')
    cv.line(2, 8, 15, 6, 'k'); cv.line(2, 29, 15, 27, 'k'); cv.line(2, 8, 2, 29, 'k')
    cv.line(17, 6, 30, 8, 'k'); cv.line(17, 27, 30, 29, 'k'); cv.line(30, 8, 30, 29, 'k')
    cv.rect(15, 5, 17, 28, 'n')
    for i in range(6):
        cv.line(4, 12 + i * 3, 13, 10 + i * 3, 'd')
        cv.line(19, 10 + i * 3, 28, 12 + i * 3, 'd')
    cv.polygon([(1, 29), (15, 27), (15, 29), (1, 31)], 'n')
    cv.polygon([(17, 27), (31, 29), (31, 31), (17, 29)], 'n')
    cv.rect(21, 1, 23, 11, 'r')
    return cv


def scene_icon():
    cv = Canvas(32, 32)
    # a strip of film with a frame showing a sunset
    cv.rect(0, 4, 31, 27, 'k')
    for x in range(1, 31, 4):
        cv.rect(x, 6, x + 1, 7, 'w')
        cv.rect(x, 24, x + 1, 25, 'w')
    cv.rect(3, 9, 28, 22, 'a')
    cv.disc(16, 18, 5, 'y')
    cv.rect(3, 18, 28, 22, 'b')
    cv.line(3, 18, 28, 18, 'n')
    cv.frame(3, 9, 28, 22, 'd')
    return cv


def character_icon():
    cv = Canvas(32, 32)
    person(cv, 16, 4, 1.25, 'b')
    return cv


def relationship_icon():
    cv = Canvas(32, 32)
    person(cv, 9, 8, 1.0, 'g')
    person(cv, 23, 8, 1.0, 'p')
    # a heart between them
    cv.disc(14.5, 5, 2.2, 'r')
    cv.disc(17.5, 5, 2.2, 'r')
    cv.polygon([(12.3, 5.6), (19.7, 5.6), (16, 10)], 'r')
    return cv


def hero_picture():
    cv = Canvas(16, 16)
    person(cv, 8, 1, 0.65, 'm')
    cv.star(12.5, 3.5, 3.6, 'y')
    cv.ring(12.5, 3.5, 0.1, 'o')
    return cv


IMAGES = {
    'program.xpm': program_icon,
    'about.xpm': about_picture,
    'story.xpm': story_icon,
    'scene.xpm': scene_icon,
    'character.xpm': character_icon,
    'relationship.xpm': relationship_icon,
    'hero.xpm': hero_picture,
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'images')
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES.items():
        cv = draw()
        ident = name.split('.')[0] + '_xpm'
        with open(os.path.join(out, name), 'w') as f:
            f.write(cv.xpm(ident))


if __name__ == '__main__':
    main()
