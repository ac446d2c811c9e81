#!/usr/bin/env python3
"""Writes the tiling surface textures under content/textures/ as PNG files: "asphalt" (dark aggregate with
a faded dashed lane mark along one edge), "concrete" (poured slabs with formwork seams and tie holes),
"metal_panels" (riveted plates), "glass" (a streaked pane with a frame line) and "regolith" (Moon dust with
small craters). Every texture wraps at its edges, so materials repeat them across the world
(materials.json gives each its repeat in metres). All but the asphalt are light detail that the material's
colour tints; the asphalt carries its own colours, so its lane mark stays bright. The pixels depend only on
the numbers below.
"""
import math
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import icons  # noqa: E402

GENERATOR = "tools/content/textures.py"
SIZE = 128


def lattice(period, seed):
    rng = random.Random(seed)
    return [[rng.random() for _ in range(period)] for _ in range(period)]


def value_noise(x, y, grid):
    """Smooth noise that wraps every len(grid) cells; x and y are in cells."""
    n = len(grid)
    x0, y0 = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - x0, y - y0
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a, b = grid[y0 % n][x0 % n], grid[y0 % n][(x0 + 1) % n]
    c, d = grid[(y0 + 1) % n][x0 % n], grid[(y0 + 1) % n][(x0 + 1) % n]
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy


def fbm(x, y, grids):
    """Octaves of wrapping noise: grids of 4, 8, 16 and 32 cells across the texture."""
    total, amp, norm = 0.0, 0.5, 0.0
    for g in grids:
        cells = len(g)
        total += amp * value_noise(x * cells / SIZE, y * cells / SIZE, g)
        norm += amp
        amp *= 0.5
    return total / norm


def grids(seed):
    return [lattice(p, seed + p) for p in (4, 8, 16, 32)]


def clamp(v):
    return max(0, min(255, int(round(v))))


def shade(rgb, k):
    return tuple(clamp(c * k) for c in rgb) + (255,)


def asphalt():
    g = grids(11)
    rng = random.Random(5)
    speck = {(rng.randrange(SIZE), rng.randrange(SIZE)) for _ in range(900)}
    px = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            k = 0.72 + 0.45 * fbm(x, y, g)
            if (x, y) in speck:
                k *= 1.35
            c = shade((40, 42, 48), k)
            # A worn dashed lane mark down one edge of the tile (half a dash on, half off).
            if 2 <= x <= 5 and (y // 32) % 2 == 0:
                wear = 0.75 + 0.25 * fbm(x * 3, y * 3, g)
                c = shade((190, 186, 160), wear)
            row.append(c)
        px.append(row)
    return px


def concrete():
    g = grids(21)
    px = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            k = 0.8 + 0.3 * fbm(x, y, g)
            # Formwork seams every half tile, and a tie hole in each slab.
            if x % 64 in (0, 63) or y % 64 in (0, 63):
                k *= 0.72
            if (x % 64 - 32) ** 2 + (y % 64 - 32) ** 2 <= 4:
                k *= 0.55
            row.append(shade((225, 225, 222), k))
        px.append(row)
    return px


def metal_panels():
    g = grids(31)
    px = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            k = 0.88 + 0.16 * fbm(x, y, g)
            u, v = x % 64, y % 32
            if u in (0, 1) or v in (0, 1):
                k *= 0.6   # the gap between plates
            elif u in (2,) or v in (2,):
                k *= 1.15  # a lit edge
            if u in (6, 58) and v in (6, 26):
                k *= 0.5   # rivets
            row.append(shade((222, 226, 232), k))
        px.append(row)
    return px


def glass():
    g = grids(41)
    px = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            # Diagonal streaks of reflection over a faint cloudiness.
            streak = 0.5 + 0.5 * math.sin((x + y) * 2 * math.pi / 64)
            k = 0.85 + 0.12 * fbm(x, y, g) + 0.18 * streak ** 6
            if x in (0, 127) or y in (0, 127):
                k *= 0.5  # the frame between panes
            row.append(shade((225, 232, 240), k))
        px.append(row)
    return px


def regolith():
    g = grids(51)
    rng = random.Random(9)
    craters = [(rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(2, 9)) for _ in range(14)]
    px = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            k = 0.78 + 0.35 * fbm(x, y, g)
            for cx, cy, r in craters:
                # Wrapped distance, so craters at an edge continue on the other side.
                dx = min(abs(x - cx), SIZE - abs(x - cx))
                dy = min(abs(y - cy), SIZE - abs(y - cy))
                d = math.sqrt(dx * dx + dy * dy) / r
                if d < 1:
                    k *= 0.78 + 0.2 * d  # the floor darkens
                elif d < 1.3:
                    k *= 1.12  # a bright rim
            row.append(shade((222, 220, 214), k))
        px.append(row)
    return px


TEXTURES = {"asphalt": asphalt, "concrete": concrete, "metal_panels": metal_panels, "glass": glass,
            "regolith": regolith}


def generate():
    return {"textures/%s.png" % name: icons.png(make()) for name, make in TEXTURES.items()}


if __name__ == "__main__":
    root = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "content"))
    for rel, data in generate().items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "wb") as f:
            f.write(data)
