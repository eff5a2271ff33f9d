#!/usr/bin/env python3
"""Writes the placeholder pictures of the six navigation skins (naviparts*/skin*.pix) and the
small turn pictures of guidance.bar (guidance/turn*.pix, 32 x 32, taken from the large turn
pictures of the turn-by-turn skin). Run from this folder; the output is committed."""
import os

COLOURS = {
    '.': 'none',  # see-through
    'k': '#000000', 'w': '#FFFFFF', 'n': '#1B2A44', 'm': '#3A5580', 'l': '#9DB4D8', 'c': '#0E1828',
    'o': '#E07C12', 'O': '#B05A08', 'r': '#B82828', 'R': '#801818', 'g': '#586070', 'G': '#3C4250',
    'y': '#FFD800', 'a': '#1060C0',
}


class Canvas:
    def __init__(self, w, h, fill='.'):
        self.w, self.h = w, h
        self.rows = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.rows[y][x] = c

    def rect(self, x, y, w, h, c):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.put(i, j, c)

    def frame(self, x, y, w, h, c, t=1):
        self.rect(x, y, w, t, c)
        self.rect(x, y + h - t, w, t, c)
        self.rect(x, y, t, h, c)
        self.rect(x + w - t, y, t, h, c)

    def panel(self, x, y, w, h, body, edge, corner=3):
        self.rect(x, y, w, h, body)
        self.frame(x, y, w, h, edge)
        for k in range(corner):  # cut the corners round
            for i in range(corner - k):
                for (px, py) in ((x + i, y + k), (x + w - 1 - i, y + k), (x + i, y + h - 1 - k), (x + w - 1 - i, y + h - 1 - k)):
                    self.put(px, py, '.')

    def polygon(self, points, c):
        ys = [p[1] for p in points]
        for y in range(min(ys), max(ys) + 1):
            xs = []
            n = len(points)
            for i in range(n):
                (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
                if y1 == y2:
                    continue
                if min(y1, y2) <= y < max(y1, y2):
                    xs.append(x1 + (y - y1) * (x2 - x1) / (y2 - y1))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b)) + 1):
                    self.put(x, y, c)

    def flag(self, x, y):
        self.rect(x, y, 1, 14, 'w')
        self.polygon([(x + 1, y), (x + 10, y + 3), (x + 1, y + 7)], 'r')

    def chevron(self, x, y, c):
        for k in range(6):
            self.rect(x + k, y + k, 3, 1, c)
            self.rect(x + k, y + 11 - k, 3, 1, c)

    def write(self, path):
        used = sorted({c for row in self.rows for c in row})
        with open(path, 'w') as f:
            f.write('pix %d %d\n' % (self.w, self.h))
            for c in used:
                f.write('%s %s\n' % (c, COLOURS[c]))
            f.write('---\n')
            for row in self.rows:
                f.write(''.join(row) + '\n')


def top_band(w):  # 6001 of the map skins: the next-but-one point's name
    c = Canvas(w, 30)
    c.panel(0, 0, w, 28, 'n', 'l')
    c.chevron(12, 8, 'l')
    c.chevron(20, 8, 'm')
    return c


def map_panel(w, note_w, dist_x, dest_x, bar_x, bar_w):  # 6002 of the map skins
    c = Canvas(w, 82)
    c.rect(0, 34, w, 48, 'n')
    c.rect(0, 34, w, 2, 'l')
    c.rect(3, 39, 38, 40, 'c')
    c.frame(3, 39, 38, 40, 'l')
    c.rect(44, 55, note_w, 1, 'm')
    c.rect(44, 59, w - 48, 1, 'm')
    c.rect(dist_x - 2, 38, 52, 20, 'c')
    c.frame(dist_x - 2, 38, 52, 20, 'm')
    c.flag(dest_x - 14, 63)
    c.frame(bar_x - 1, 63, bar_w + 2, 16, 'l')
    return c


def reveal_strip(w):  # 6003 of the map skins: shown as the turn comes near
    c = Canvas(w, 30)
    c.rect(0, 0, w, 30, 'o')
    c.rect(0, 0, w, 1, 'k')
    c.rect(0, 29, w, 1, 'k')
    for x in range(14, w - 44, 12):
        c.rect(x, 14, 7, 2, 'w')
    c.rect(w - 38, 3, 30, 24, 'O')
    c.frame(w - 38, 3, 30, 24, 'w')
    c.polygon([(w - 32, 12), (w - 20, 12), (w - 20, 7), (w - 12, 15), (w - 20, 23), (w - 20, 18), (w - 32, 18)], 'w')
    return c


def car():  # 6004 of the map skins: slides towards the turn
    c = Canvas(39, 18)
    c.polygon([(1, 5), (25, 5), (25, 0), (38, 9), (25, 17), (25, 12), (1, 12)], 'k')
    c.polygon([(3, 7), (27, 7), (27, 3), (35, 9), (27, 14), (27, 10), (3, 10)], 'w')
    return c


def tbt_background(w, h):  # 6001 of the turn-by-turn skins
    c = Canvas(w, h)
    c.rect(0, 0, w, h, 'n')
    for y in range(0, h, 8):
        c.rect(0, y, w, 1, 'c')
    c.rect(98, 106, 112, 71, 'c')
    c.frame(98, 106, 112, 71, 'l')
    c.rect(193, 149, 76, 28, 'c')
    c.frame(193, 149, 76, 28, 'm')
    return c


def tbt_stage_panel(body, edge):  # 6004-6006: the list point's panel by stage or scroll
    c = Canvas(234, 104)
    c.panel(0, 0, 234, 104, body, edge, 5)
    c.rect(55, 32, 112, 71, 'c')
    c.frame(55, 32, 112, 71, 'w')
    c.rect(21, 29, 192, 1, edge)
    return c


def small_arrow(up):  # 6007 and 6008: more points after, the list scrolled
    c = Canvas(9, 12)
    if up:
        c.polygon([(4, 0), (8, 6), (0, 6)], 'w')
        c.rect(3, 6, 3, 6, 'w')
    else:
        c.rect(3, 0, 3, 6, 'w')
        c.polygon([(0, 6), (8, 6), (4, 11)], 'w')
    return c


def tbt_next_panel(w):  # 6002: the point after the next
    c = Canvas(w, 38)
    c.panel(0, 0, w, 38, 'n', 'l')
    c.chevron(12, 13, 'l')
    c.chevron(20, 13, 'm')
    c.rect(w - 36, 1, 34, 36, 'c')
    c.frame(w - 36, 1, 34, 36, 'm')
    return c


def tbt_trip_panel(w, h, dest_x, dest_y, bar_x, bar_y):  # 6003: destination distance and trip bar
    c = Canvas(w, h)
    c.panel(0, 0, w, h, 'n', 'l')
    c.flag(dest_x - 14, dest_y)
    c.frame(bar_x - 1, bar_y - 1, 64 if w < 300 else 74, 16, 'l')
    return c


def walk_panel(w, dest_x, bar_x, bar_w):  # 6001 of the pedestrian skins
    c = Canvas(w, 52)
    c.rect(0, 0, w, 52, 'n')
    c.rect(0, 0, w, 2, 'l')
    c.rect(7, 10, 36, 36, 'c')
    c.frame(7, 10, 36, 36, 'l')
    c.rect(60, 28, w - 64, 1, 'm')
    c.flag(dest_x - 14, 33)
    c.frame(bar_x - 1, 33, bar_w + 2, 16, 'l')
    return c


def small_turns():
    """guidance.bar's turn pictures at 32 x 32: the arrow of each large picture, cut to its
    extent, made square and sampled down."""
    for name in sorted(os.listdir('naviparts2')):
        if not name.startswith('turn'):
            continue
        lines = open(os.path.join('naviparts2', name)).read().split('\n')
        w, h = map(int, lines[0].split()[1:3])
        rows = lines[lines.index('---') + 1:][:h]
        cells = [(x, y) for y in range(1, h - 1) for x in range(1, w - 1) if rows[y][x] == 'a']
        x0, x1 = min(p[0] for p in cells), max(p[0] for p in cells)
        y0, y1 = min(p[1] for p in cells), max(p[1] for p in cells)
        side = max(x1 - x0, y1 - y0) + 1
        cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
        c = Canvas(32, 32, 'w')
        c.frame(0, 0, 32, 32, 'k')
        inner = 26
        for j in range(inner):
            for i in range(inner):
                sx0, sy0 = cx - side // 2 + i * side // inner, cy - side // 2 + j * side // inner
                sx1, sy1 = cx - side // 2 + (i + 1) * side // inner, cy - side // 2 + (j + 1) * side // inner
                hit = total = 0
                for y in range(sy0, max(sy1, sy0 + 1)):
                    for x in range(sx0, max(sx1, sx0 + 1)):
                        total += 1
                        hit += 0 <= y < h and 0 <= x < w and rows[y][x] == 'a'
                if hit * 3 >= total:
                    c.put(3 + i, 3 + j, 'a')
        c.write(os.path.join('guidance', name))


def main():
    top_band(174).write('naviparts/skin6001.pix')
    map_panel(240, 128, 185, 92, 160, 62).write('naviparts/skin6002.pix')
    reveal_strip(240).write('naviparts/skin6003.pix')
    car().write('naviparts/skin6004.pix')
    top_band(254).write('naviparts4/skin6001.pix')
    map_panel(320, 200, 265, 126, 228, 72).write('naviparts4/skin6002.pix')
    reveal_strip(240).write('naviparts4/skin6003.pix')
    car().write('naviparts4/skin6004.pix')
    for p, next_w, trip in (('naviparts2', 217, (192, 52, 49, 34, 113, 35)), ('naviparts5', 320, (320, 30, 155, 12, 229, 13))):
        tbt_background(320, 268).write(p + '/skin6001.pix')
        tbt_next_panel(next_w).write(p + '/skin6002.pix')
        tbt_trip_panel(*trip).write(p + '/skin6003.pix')
        tbt_stage_panel('O', 'o').write(p + '/skin6004.pix')
        tbt_stage_panel('R', 'r').write(p + '/skin6005.pix')
        tbt_stage_panel('G', 'g').write(p + '/skin6006.pix')
        small_arrow(True).write(p + '/skin6007.pix')
        small_arrow(False).write(p + '/skin6008.pix')
    walk_panel(240, 101, 170, 52).write('naviparts3/skin6001.pix')
    walk_panel(320, 126, 228, 72).write('naviparts6/skin6001.pix')
    small_turns()


if __name__ == '__main__':
    main()
