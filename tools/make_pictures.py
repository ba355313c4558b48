#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Draws the page's two pictures, paper.jpg and flora.png, into WebUI/img/.

Run:   /usr/bin/python3 tools/make_pictures.py      (from any folder)
Needs: Debian's python3-pil, python3-numpy and fonts-liberation
       (apt-get install -y python3-pil python3-numpy fonts-liberation).
       Call /usr/bin/python3 by name: another python3 on PATH may lack PIL.

Every random draw comes from a fixed seed, so a run reproduces both files
byte for byte on the same library versions.
"""

import io
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

PICTURES = os.path.join (os.path.dirname (os.path.dirname (os.path.abspath (__file__))), "WebUI", "img")

PAPER_SIZE = (964, 598)
FLORA_SIZE = (716, 1156)

LABEL_FONT = "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf"


# ---------------------------------------------------------------- noise ----

def smooth_noise (rng, shape, cells):
    """Value noise in [-1, 1]: a coarse random grid scaled up bicubically."""
    h, w = shape
    gh = max (2, int (round (h / cells)) + 2)
    gw = max (2, int (round (w / cells)) + 2)
    grid = rng.uniform (-1.0, 1.0, (gh, gw)).astype (np.float32)
    img = Image.fromarray (grid, mode="F").resize ((w, h), Image.BICUBIC)
    return np.asarray (img, dtype=np.float32)


def fbm (rng, shape, cells, octaves=4, falloff=0.5):
    """Fractal noise, roughly in [-1, 1]: octaves of value noise, each half the size."""
    total = np.zeros (shape, np.float32)
    amp, norm = 1.0, 0.0
    for _ in range (octaves):
        total += amp * smooth_noise (rng, shape, max (cells, 1.5))
        norm += amp
        amp *= falloff
        cells /= 2.0
    return total / norm


def blur (a, sigma):
    """Gaussian blur of a 2-D float array, separable, edges held."""
    if sigma < 0.3:
        return a
    k = int (math.ceil (3.0 * sigma))
    weights = np.exp (-0.5 * (np.arange (-k, k + 1) / sigma) ** 2)
    weights = (weights / weights.sum()).astype (np.float32)
    for axis in (0, 1):
        padded = np.pad (a, [(k, k) if i == axis else (0, 0) for i in range (2)], mode="edge")
        n = a.shape[axis]
        out = np.zeros_like (a, dtype=np.float32)
        for i, wgt in enumerate (weights):
            out += wgt * (padded[i:i + n] if axis == 0 else padded[:, i:i + n])
        a = out
    return a


def smoothstep (e0, e1, x):
    t = np.clip ((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def rgb (r, g, b):
    return np.array ([r, g, b], np.float32) / 255.0


# ---------------------------------------------------------------- paper ----

def make_paper():
    """A light, warm sheet: mottled cream, laid lines, fibres, foxing, tanned edges.

    Only the middle 500 x 350 shows in the panel, so the aging is kept faint
    there (brown type sits on it) and grows towards the sheet's edges."""
    rng = np.random.default_rng (1772)
    w, h = PAPER_SIZE
    shape = (h, w)
    yy, xx = np.mgrid[0:h, 0:w].astype (np.float32)

    base = rgb (244, 232, 200)
    img = np.ones ((h, w, 3), np.float32) * base

    # Broad, uneven toning: some areas a little browner, some a little paler.
    tone = fbm (rng, shape, 260, octaves=5)
    warm = fbm (rng, shape, 180, octaves=3)
    cloud = fbm (rng, shape, 22, octaves=3)
    img *= (1.0 + 0.030 * tone + 0.012 * cloud)[..., None]
    img += (0.012 * warm)[..., None] * np.array ([0.16, 0.03, -0.22], np.float32)

    # Laid paper: fine horizontal laid lines and sparse vertical chain lines,
    # both barely there, wavering as the mould's wires did.
    waver = smooth_noise (rng, shape, 120) * 1.2
    laid = np.sin ((yy + waver) * (2.0 * math.pi / 3.1))
    chain_x = (xx + 3.0 * smooth_noise (rng, shape, 200)) % 27.0
    chain = np.exp (-((chain_x - 13.5) ** 2) / 3.0)
    img *= (1.0 - 0.0045 * laid - 0.010 * chain)[..., None]

    # Fibres: short curved hairs, a few darker, most lighter than the sheet.
    scale = 2
    fib_dark = Image.new ("L", (w * scale, h * scale), 0)
    fib_light = Image.new ("L", (w * scale, h * scale), 0)
    dd = ImageDraw.Draw (fib_dark)
    dl = ImageDraw.Draw (fib_light)
    for i in range (7000):
        x0, y0 = rng.uniform (0, w), rng.uniform (0, h)
        length = rng.uniform (4, 26) * (3.0 if rng.random() < 0.04 else 1.0)
        angle = rng.uniform (0, math.pi)
        bend = rng.normal (0, 0.6)
        pts = []
        for t in np.linspace (0, 1, 10):
            a = angle + bend * (t - 0.5)
            pts.append (((x0 + math.cos (a) * length * t) * scale,
                         (y0 + math.sin (a) * length * t) * scale))
        value = int (rng.uniform (60, 200))
        (dd if rng.random() < 0.35 else dl).line (pts, fill=value, width=1)
    fib_dark = np.asarray (fib_dark.filter (ImageFilter.GaussianBlur (0.8))
                           .resize ((w, h), Image.BOX), np.float32) / 255.0
    fib_light = np.asarray (fib_light.filter (ImageFilter.GaussianBlur (0.8))
                            .resize ((w, h), Image.BOX), np.float32) / 255.0
    img = img * (1.0 - 0.15 * fib_dark[..., None] * (1.0 - rgb (170, 130, 85)))
    img = img + 0.30 * fib_light[..., None] * (rgb (255, 252, 240) - img)

    # Distance from the centre, 1 at the sheet's edge midpoints.
    rx = (xx - w / 2) / (w / 2)
    ry = (yy - h / 2) / (h / 2)
    ragged = 0.05 * fbm (rng, shape, 60, octaves=4)

    # Foxing: iron specks and a few soft stains, mostly towards the edges.
    fox = np.zeros (shape, np.float32)
    clusters = []
    while len (clusters) < 60:
        cx, cy = rng.uniform (0, w), rng.uniform (0, h)
        r_edge = max (abs (cx - w / 2) / (w / 2), abs (cy - h / 2) / (h / 2))
        if rng.random() < 0.10 + 0.90 * r_edge ** 3:
            clusters.append ((cx, cy, rng.uniform (8, 45), r_edge))
    spots = []
    for cx, cy, spread, r_edge in clusters:
        for i in range (int (rng.integers (3, 22))):
            spots.append ((cx + rng.normal (0, spread), cy + rng.normal (0, spread * 0.8),
                           rng.gamma (1.5, 0.9) + 0.4, rng.uniform (0.3, 0.9), False))
        if rng.random() < 0.3:
            spots.append ((cx, cy, rng.uniform (7, 18), rng.uniform (0.10, 0.2), True))
    for i in range (160):
        spots.append ((rng.uniform (0, w), rng.uniform (0, h), rng.uniform (0.4, 1.2),
                       rng.uniform (0.15, 0.45), False))
    for cx, cy, radius, strength, big in spots:
        r_edge = max (abs (cx - w / 2) / (w / 2), abs (cy - h / 2) / (h / 2))
        strength *= 0.3 + 0.7 * min (r_edge, 1.0)
        x0, x1 = int (max (0, cx - radius * 3)), int (min (w, cx + radius * 3 + 1))
        y0, y1 = int (max (0, cy - radius * 3)), int (min (h, cy + radius * 3 + 1))
        if x1 - x0 < 2 or y1 - y0 < 2:
            continue
        sx, sy = xx[y0:y1, x0:x1] - cx, yy[y0:y1, x0:x1] - cy
        wob = 1.0 + 0.25 * smooth_noise (rng, (y1 - y0, x1 - x0), max (2.0, radius * 1.2))
        d = np.sqrt (sx * sx + sy * sy) / (radius * wob)
        spot = np.exp (-d * d * 1.5)
        if big:
            # Damp stains dry with a faint darker rim.
            spot = 0.6 * np.exp (-d * d * 0.8) + 0.3 * np.exp (-((d - 1.0) ** 2) / 0.06)
        fox[y0:y1, x0:x1] = np.maximum (fox[y0:y1, x0:x1], spot * strength)
    fox = blur (fox, 0.6)
    fox_colour = rgb (176, 118, 66)
    img = img * (1.0 - fox[..., None] * 0.55 * (1.0 - fox_colour))

    # Tanned edges: a soft vignette that reaches faintly into the middle, and
    # a browner, ragged band along the sheet's border.
    r = np.sqrt (rx * rx * 0.8 + ry * ry * 1.0)
    vignette = smoothstep (0.10, 1.40, r + ragged) ** 1.35
    edge = np.maximum (np.abs (rx), np.abs (ry)) + ragged * 0.6
    band = smoothstep (0.82, 1.02, edge) ** 2
    burn = np.clip (0.42 * vignette + 0.28 * band, 0.0, 1.0)
    burn_colour = rgb (150, 104, 58)
    img = img * (1.0 - burn[..., None] * (1.0 - burn_colour))

    # Grain, very fine, so the sheet does not look airbrushed.
    grain = blur (rng.normal (0.0, 1.0, shape).astype (np.float32), 0.55)
    img *= (1.0 + 0.016 * grain)[..., None]

    out = np.clip (img * 255.0 + 0.5, 0, 255).astype (np.uint8)
    return Image.fromarray (out, mode="RGB")


def encode_jpeg (image, quality=92):
    """Baseline (not progressive) JPEG, as the page's background expects."""
    buf = io.BytesIO()
    image.save (buf, format="JPEG", quality=quality, optimize=True,
                progressive=False, subsampling="4:2:0")
    return buf.getvalue()


def encode_png (image):
    """8-bit RGBA PNG without interlacing."""
    buf = io.BytesIO()
    image.save (buf, format="PNG", optimize=True)
    return buf.getvalue()


# ------------------------------------------------------------- geometry ----

def bezier (p0, p1, p2, p3, n=60):
    t = np.linspace (0.0, 1.0, n)[:, None]
    p0, p1, p2, p3 = (np.asarray (p, np.float64) for p in (p0, p1, p2, p3))
    return ((1 - t) ** 3) * p0 + 3 * ((1 - t) ** 2) * t * p1 + 3 * (1 - t) * t * t * p2 + t ** 3 * p3


def chain (*parts):
    """Joins curves end to start, dropping each repeated joint."""
    out = [np.asarray (parts[0])]
    for p in parts[1:]:
        out.append (np.asarray (p)[1:])
    return np.concatenate (out)


def catmull (points, n=24):
    """A smooth curve through the given points (Catmull-Rom)."""
    p = np.asarray (points, np.float64)
    p = np.vstack ([2 * p[0] - p[1], p, 2 * p[-1] - p[-2]])
    out = []
    for i in range (1, len (p) - 2):
        p0, p1, p2, p3 = p[i - 1], p[i], p[i + 1], p[i + 2]
        out.append (bezier (p1, p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2, n)[:-1])
    out.append (p[-2][None, :])
    return np.concatenate (out)


def resample (pts, spacing):
    pts = np.asarray (pts, np.float64)
    seg = np.hypot (*np.diff (pts, axis=0).T)
    s = np.concatenate ([[0.0], np.cumsum (seg)])
    n = max (2, int (s[-1] / spacing) + 1)
    target = np.linspace (0.0, s[-1], n)
    return np.stack ([np.interp (target, s, pts[:, 0]), np.interp (target, s, pts[:, 1])], axis=1)


def normals (pts):
    d = np.gradient (np.asarray (pts, np.float64), axis=0)
    length = np.hypot (d[:, 0], d[:, 1])[:, None] + 1e-9
    d = d / length
    return np.stack ([-d[:, 1], d[:, 0]], axis=1)


def noise1d (rng, n, knots, amp=1.0):
    """Smooth random values along a curve of n points, about 'knots' undulations."""
    k = max (3, int (knots) + 3)
    vals = rng.normal (0.0, 1.0, k)
    x = np.linspace (0, k - 1, n)
    i = np.clip (x.astype (int), 0, k - 2)
    f = x - i
    f = f * f * (3 - 2 * f)
    return amp * (vals[i] * (1 - f) + vals[i + 1] * f)


def wobble (rng, pts, amp, knots):
    """The small unsteadiness of a hand-drawn line."""
    pts = np.asarray (pts, np.float64)
    return pts + normals (pts) * noise1d (rng, len (pts), knots, amp)[:, None]


def rotate (pts, angle, origin=(0.0, 0.0)):
    c, s = math.cos (angle), math.sin (angle)
    p = np.asarray (pts, np.float64)
    return np.stack ([p[:, 0] * c - p[:, 1] * s, p[:, 0] * s + p[:, 1] * c], axis=1) + np.asarray (origin)


def ellipse (cx, cy, rx, ry, angle=0.0, n=48):
    t = np.linspace (0, 2 * math.pi, n, endpoint=False)
    return rotate (np.stack ([rx * np.cos (t), ry * np.sin (t)], axis=1), angle, (cx, cy))


def ribbon (path, widths):
    """The outline of a band of the given full widths along a path."""
    p = np.asarray (path, np.float64)
    w = np.broadcast_to (np.asarray (widths, np.float64), (len (p),))[:, None] * 0.5
    nr = normals (p)
    return np.vstack ([p + nr * w, (p - nr * w)[::-1]])


def polyline_coords (pts, gx, gy):
    """Per pixel: position along the polyline (0..1) and signed distance from it."""
    pts = np.asarray (pts, np.float64)
    best = np.full (gx.shape, np.inf)
    along = np.zeros (gx.shape)
    side = np.zeros (gx.shape)
    n = len (pts) - 1
    for i in range (n):
        a, b = pts[i], pts[i + 1]
        ab = b - a
        ll = max (ab @ ab, 1e-12)
        t = np.clip (((gx - a[0]) * ab[0] + (gy - a[1]) * ab[1]) / ll, 0.0, 1.0)
        px, py = gx - (a[0] + t * ab[0]), gy - (a[1] + t * ab[1])
        d2 = px * px + py * py
        closer = d2 < best
        best = np.where (closer, d2, best)
        along = np.where (closer, (i + t) / n, along)
        cross = ab[0] * py - ab[1] * px
        side = np.where (closer, np.sign (cross), side)
    return along.astype (np.float32), (np.sqrt (best) * np.where (side == 0, 1, side)).astype (np.float32)


# ---------------------------------------------------------------- plate ----

TOOTH = 0.1
SS = 3              # the plate is drawn at three times its size, then averaged down
LIGHT = math.radians (-135.0)   # light falls from the upper left


class Plate:
    """A print being hand-coloured.

    Washes glaze a white sheet multiplicatively, as transparent watercolour
    does; ink collects in a layer of its own and goes on last. At the end,
    white is turned into transparency so that the plate lies on any paper as
    ink and colour would."""

    def __init__ (self, size, seed):
        self.w, self.h = size
        self.W, self.H = self.w * SS, self.h * SS
        self.rng = np.random.default_rng (seed)
        self.paint = np.ones ((self.H, self.W, 3), np.float32)
        self.ink = np.zeros ((self.H, self.W), np.float32)
        self.ink_colour = rgb (48, 34, 26)
        self._new_ink_sheet()

    # --- regions and masks (arguments in plate pixels, storage in SS pixels)

    def region (self, polys, margin=10):
        allp = np.concatenate ([np.asarray (p) for p in polys]) * SS
        x0 = int (max (0, math.floor (allp[:, 0].min()) - margin * SS))
        y0 = int (max (0, math.floor (allp[:, 1].min()) - margin * SS))
        x1 = int (min (self.W, math.ceil (allp[:, 0].max()) + margin * SS))
        y1 = int (min (self.H, math.ceil (allp[:, 1].max()) + margin * SS))
        return (y0, y1, x0, x1)

    def mask (self, polys, reg):
        y0, y1, x0, x1 = reg
        im = Image.new ("L", (x1 - x0, y1 - y0), 0)
        d = ImageDraw.Draw (im)
        for p in polys:
            q = np.asarray (p) * SS - (x0, y0)
            d.polygon ([tuple (v) for v in q], fill=255)
        return np.asarray (im, np.float32) / 255.0

    def grid (self, reg):
        """Plate coordinates of the region's pixel centres."""
        y0, y1, x0, x1 = reg
        gy, gx = np.mgrid[y0:y1, x0:x1].astype (np.float32)
        return (gx + 0.5) / SS, (gy + 0.5) / SS

    def coarse_coords (self, pts, reg):
        """polyline_coords at plate resolution, scaled up to the region (it only shades)."""
        y0, y1, x0, x1 = reg
        h, w = (y1 - y0 + SS - 1) // SS, (x1 - x0 + SS - 1) // SS
        gy, gx = np.mgrid[0:h, 0:w].astype (np.float64)
        gx = (gx + 0.5) + x0 / SS
        gy = (gy + 0.5) + y0 / SS
        along, dist = polyline_coords (pts, gx, gy)
        up = lambda a: np.asarray (Image.fromarray (a, mode="F").resize ((w * SS, h * SS), Image.BILINEAR),
                                   np.float32)[:y1 - y0, :x1 - x0]
        return up (along), up (dist)

    # --- paint

    def wash (self, m, reg, colour, density=0.85, field=None, colour2=None, mix=None,
              edge=0.45, mottle=0.22, grain=0.10, shift=None, soften=0.5):
        """One transparent watercolour wash over mask m.

        Pigment pools at the wash's edge, settles unevenly and granulates; the
        colourist's brush never quite follows the engraved outline."""
        y0, y1, x0, x1 = reg
        rng = self.rng
        if shift is None:
            shift = rng.normal (0.0, 0.7, 2)
        m = np.roll (m, (int (round (shift[1] * SS)), int (round (shift[0] * SS))), axis=(0, 1))
        m = blur (m, soften * SS)
        d = np.full (m.shape, density, np.float32) if field is None else density * field
        d = d * (1.0 + mottle * fbm (rng, m.shape, 28 * SS, octaves=3))
        pool = np.clip (m - blur (m, 2.5 * SS), 0.0, 1.0)
        d = d + edge * density * pool * 2.0
        d = d * (1.0 + grain * blur (rng.normal (0.0, 1.0, m.shape).astype (np.float32), 0.7 * SS))
        a = np.clip (m * d, 0.0, 1.0)[..., None]
        col = np.asarray (colour, np.float32)
        if colour2 is not None:
            col = col + (np.asarray (colour2, np.float32) - col) * np.clip (mix, 0, 1)[..., None]
        self.paint[y0:y1, x0:x1] *= 1.0 - a * (1.0 - col)

    def occlude (self, m, reg, strength=0.92):
        """What is drawn next hides what lies behind it."""
        self.flush_ink()
        y0, y1, x0, x1 = reg
        p = self.paint[y0:y1, x0:x1]
        p += (1.0 - p) * (m * strength)[..., None]
        self.ink[y0:y1, x0:x1] *= 1.0 - m

    # --- ink

    def _new_ink_sheet (self):
        self.ink_img = Image.new ("L", (self.W, self.H), 0)
        self.ink_draw = ImageDraw.Draw (self.ink_img)
        self.dirty = None

    def _touch (self, pts, pad):
        x0, y0 = pts.min (axis=0) - pad
        x1, y1 = pts.max (axis=0) + pad
        box = (int (max (0, x0)), int (max (0, y0)), int (min (self.W, x1 + 1)), int (min (self.H, y1 + 1)))
        if self.dirty is None:
            self.dirty = box
        else:
            d = self.dirty
            self.dirty = (min (d[0], box[0]), min (d[1], box[1]), max (d[2], box[2]), max (d[3], box[3]))

    def flush_ink (self):
        if self.dirty is None:
            return
        x0, y0, x1, y1 = self.dirty
        if x1 > x0 and y1 > y0:
            part = np.asarray (self.ink_img.crop ((x0, y0, x1, y1)), np.float32) / 255.0
            np.maximum (self.ink[y0:y1, x0:x1], part, out=self.ink[y0:y1, x0:x1])
        self._new_ink_sheet()

    def stroke (self, pts, width, opacity=0.9):
        """An ink line whose width (plate pixels) may vary along it."""
        p = np.asarray (pts, np.float64) * SS
        if len (p) < 2:
            return
        w = np.broadcast_to (np.asarray (width, np.float64), (len (p),)) * SS * 0.5
        v = int (round (255 * opacity))
        d = self.ink_draw
        self._touch (p, w.max() + 2)
        for i in range (len (p) - 1):
            a, b = p[i], p[i + 1]
            t = b - a
            length = math.hypot (t[0], t[1])
            if length < 1e-6:
                continue
            n = np.array ([-t[1], t[0]]) / length
            quad = [a + n * w[i], b + n * w[i + 1], b - n * w[i + 1], a - n * w[i]]
            d.polygon ([tuple (q) for q in quad], fill=v)
        for i in range (len (p)):
            r = w[i]
            if r > 0.7:
                d.ellipse ([p[i][0] - r, p[i][1] - r, p[i][0] + r, p[i][1] + r], fill=v)

    def outline (self, pts, width=1.0, shade=0.7, opacity=0.9, closed=True, centre=None):
        """An engraved outline, heavier where its side faces away from the light."""
        p = np.asarray (pts, np.float64)
        if closed:
            p = np.vstack ([p, p[:1]])
        n = normals (p)
        # Outward normals point away from the centroid; those facing away
        # from the light (lower right) get the heavier line.
        c = p.mean (axis=0) if centre is None else np.asarray (centre)
        outward = np.sign (np.sum ((p - c) * n, axis=1))[:, None] * n
        facing = -(outward[:, 0] * math.cos (LIGHT) + outward[:, 1] * math.sin (LIGHT))
        wid = width * (1.0 + shade * np.clip (facing, -0.6, 1.0))
        wid = blur_1d (wid, 4)
        self.stroke (p, wid, opacity)

    def dots (self, pts, radius, opacity=0.85):
        p = np.asarray (pts, np.float64) * SS
        r = radius * SS
        v = int (round (255 * opacity))
        self._touch (p, r + 2)
        for x, y in p:
            self.ink_draw.ellipse ([x - r, y - r, x + r, y + r], fill=v)

    def hatch (self, reg, weight, angle, spacing=2.2, width=0.5, opacity=0.7, wave=0.4):
        """Parallel engraved lines where 'weight' (0..1 over the region) asks for shade."""
        self.flush_ink()
        y0, y1, x0, x1 = reg
        h, w = y1 - y0, x1 - x0
        im = Image.new ("L", (w, h), 0)
        d = ImageDraw.Draw (im)
        diag = math.hypot (w, h)
        u = np.array ([math.cos (angle), math.sin (angle)])
        n = np.array ([-u[1], u[0]])
        c = np.array ([w / 2.0, h / 2.0])
        lw = max (1, int (round (width * SS)))
        for off in np.arange (-diag / 2, diag / 2, spacing * SS):
            off += self.rng.normal (0.0, 0.12 * spacing * SS)
            s = np.linspace (-diag / 2, diag / 2, 24)
            wob = noise1d (self.rng, len (s), 3, wave * SS)
            pts = c + np.outer (s, u) + np.outer (off + wob, n)
            d.line ([tuple (q) for q in pts], fill=255, width=lw)
        lines = np.asarray (im, np.float32) / 255.0
        # Engraved shade is made by line weight, not by grey: the lines fade
        # in where the weight rises, and broken ends look cut, not blurred.
        wgt = np.clip (weight, 0.0, 1.0)
        part = lines * smoothstep (0.08, 0.55, wgt) * opacity
        np.maximum (self.ink[y0:y1, x0:x1], part, out=self.ink[y0:y1, x0:x1])

    def text (self, x, y, s, size, opacity=0.85, anchor="mm"):
        font = ImageFont.truetype (LABEL_FONT, int (size * SS))
        self.ink_draw.text ((x * SS, y * SS), s, font=font, fill=int (255 * opacity), anchor=anchor)
        self._touch (np.array ([[x * SS, y * SS]]), size * SS * (len (s) + 2))

    # --- result

    def finish (self):
        self.flush_ink()
        rng = self.rng
        # Ink takes unevenly from the plate.
        take = 0.86 + 0.14 * smooth_noise (rng, (self.H, self.W), 6 * SS)
        ink = np.clip (self.ink * take, 0.0, 1.0)[..., None]
        paint = self.paint * (1.0 - ink * (1.0 - self.ink_colour))
        small = paint.reshape (self.h, SS, self.w, SS, 3).mean (axis=(1, 3))
        # The sheet's tooth: pigment and ink sit unevenly, pixel by pixel.
        tooth = blur (rng.normal (0.0, 1.0, (self.h, self.w)).astype (np.float32), 0.5)
        small = 1.0 - (1.0 - small) * np.clip (1.0 + TOOTH * tooth, 0.0, 2.0)[..., None]
        alpha = np.clip (1.0 - small.min (axis=2), 0.0, 1.0)
        safe = np.maximum (alpha, 1e-6)[..., None]
        colour = np.clip (1.0 - (1.0 - small) / safe, 0.0, 1.0)
        a8 = np.round (alpha * 255.0).astype (np.uint8)
        c8 = np.round (colour * 255.0).astype (np.uint8)
        c8[a8 == 0] = 0
        return Image.fromarray (np.dstack ([c8, a8]), mode="RGBA")


def blur_1d (values, sigma):
    k = int (math.ceil (3 * sigma))
    weights = np.exp (-0.5 * (np.arange (-k, k + 1) / sigma) ** 2)
    weights /= weights.sum()
    padded = np.pad (np.asarray (values, np.float64), k, mode="edge")
    return np.convolve (padded, weights, mode="valid")


# ----------------------------------------------------------- the plant ----

# Period colours: madder rose, sap and verdigris greens faded to sage, ochres.
ROSE = rgb (204, 118, 126)
ROSE_DEEP = rgb (166, 70, 90)
CREAM = rgb (242, 226, 168)
LEAF = rgb (124, 150, 98)
LEAF_AGED = rgb (172, 164, 96)
LEAF_BLUE = rgb (100, 138, 112)
LEAF_UNDER = rgb (162, 178, 146)
STEM = rgb (120, 138, 86)
STEM_OLD = rgb (134, 104, 68)
SEPAL = rgb (110, 138, 90)
OCHRE = rgb (212, 168, 70)
SEED = rgb (176, 134, 78)
HIP = rgb (192, 92, 60)
HIP_LIGHT = rgb (222, 158, 92)
FLESH = rgb (236, 200, 150)
SECTION = rgb (214, 220, 172)


def stem (plate, points, w0, w1, colour=STEM, colour2=STEM_OLD, prickles=0):
    rng = plate.rng
    path = wobble (rng, resample (catmull (points), 1.5), 0.35, 6)
    n = len (path)
    wid = np.linspace (w0, w1, n) * (1.0 + noise1d (rng, n, 5, 0.05))
    nr = normals (path)
    left = path + nr * wid[:, None] * 0.5
    right = path - nr * wid[:, None] * 0.5
    body = np.vstack ([left, right[::-1]])
    reg = plate.region ([body], 6)
    m = plate.mask ([body], reg)
    plate.occlude (m, reg)
    along, dist = plate.coarse_coords (path, reg)
    half = np.interp (along, np.linspace (0, 1, n), wid) * 0.5
    # Which side of the path the light is on decides where the shade goes.
    side = np.sign (np.mean (nr[:, 0] * math.cos (LIGHT) + nr[:, 1] * math.sin (LIGHT)))
    across = np.clip (-side * dist / np.maximum (half, 0.5), -1.0, 1.0)
    field = 0.55 + 0.45 * smoothstep (-0.6, 1.0, across)
    plate.wash (m, reg, colour, colour2=colour2, mix=0.6 * (1.0 - along),
                density=0.75, field=field, edge=0.25)
    plate.hatch (reg, m * smoothstep (0.25, 0.9, across), math.atan2 (path[-1][1] - path[0][1], path[-1][0] - path[0][0]) + 1.35,
                 spacing=1.9, width=0.42, opacity=0.75, wave=0.2)
    lit_edge, dark_edge = (left, right) if side > 0 else (right, left)
    plate.stroke (lit_edge, 0.55, 0.85)
    plate.stroke (dark_edge, np.linspace (1.3, 0.9, n), 0.92)
    for i in range (prickles):
        t = rng.uniform (0.1, 0.85)
        k = int (t * (n - 1))
        s = 1 if rng.random() < 0.5 else -1
        base = path[k] + nr[k] * s * wid[k] * 0.45
        tang = path[min (k + 1, n - 1)] - path[max (k - 1, 0)]
        tang /= np.linalg.norm (tang)
        size = rng.uniform (5, 8)
        # Prickles hook back towards the stem's foot.
        tip = base + nr[k] * s * size - tang * size * 0.6
        tri = np.array ([base - tang * size * 0.45, tip, base + tang * size * 0.25])
        tri = chain (bezier (tri[0], tri[0] * 0.4 + tip * 0.6, tip, tip, 8),
                     bezier (tip, tip, tri[2] * 0.6 + tip * 0.4, tri[2], 8))
        treg = plate.region ([tri], 4)
        tm = plate.mask ([tri], treg)
        plate.occlude (tm, treg)
        plate.wash (tm, treg, STEM_OLD, density=0.8, shift=(0, 0))
        plate.stroke (tri, np.linspace (0.5, 0.9, len (tri)), 0.9)
    return path, wid


def leaf (plate, base, tip, width, bend=0.12, teeth=17, under=False, fold=0.82, veins=8):
    """A simple serrate leaf on a short stalk, seen from above (or, turned, from below)."""
    rng = plate.rng
    base = np.asarray (base, np.float64)
    tip = np.asarray (tip, np.float64)
    axis = tip - base
    length = float (np.hypot (*axis))
    u = axis / length
    n = np.array ([-u[1], u[0]])
    stalk_end = base + axis * 0.12
    mid = bezier (stalk_end, stalk_end + axis * 0.3 + n * bend * length,
                  base + axis * 0.75 + n * bend * length * 0.7, tip, 140)
    mid = wobble (rng, mid, 0.5, 4)
    t = np.linspace (0.0, 1.0, len (mid))
    prof = np.sin (np.pi * np.clip (t, 0, 1) ** 0.78) ** 0.85 * (1.0 - 0.25 * smoothstep (0.7, 1.0, t))
    saw = ((t * teeth + rng.uniform (0, 1)) % 1.0) ** 1.7
    serr = 0.085 * width * saw * np.clip (prof * 2.5, 0.0, 1.0) * (t < 0.96)
    nr = normals (mid)
    # One half is turned a little from the eye (the leaf is folded along its rib).
    fl, fr = (1.0, fold) if rng.random() < 0.5 else (fold, 1.0)
    wl = width * prof * fl + serr * fl
    wr = width * prof * fr + np.roll (serr, int (len (t) / teeth / 2)) * fr
    left = mid + nr * wl[:, None]
    right = mid - nr * wr[:, None]
    outline = np.vstack ([left, right[::-1]])
    outline = wobble (rng, outline, 0.25, 30)

    # Stalk first: the blade covers its end.
    stalk = wobble (rng, bezier (base, base + axis * 0.05 + n * 2, stalk_end - axis * 0.03, stalk_end + axis * 0.03, 20), 0.2, 2)
    stem (plate, stalk[::3], 3.2, 2.4)

    reg = plate.region ([outline], 8)
    m = plate.mask ([outline], reg)
    plate.occlude (m, reg)
    along, dist = plate.coarse_coords (mid, reg)
    half = np.maximum (np.interp (along, t, (wl + wr) * 0.5), 1.0)
    rel = np.clip (dist / half, -1.2, 1.2)
    # The half facing away from the light is darker, most of all along the rib.
    lit = np.sign (n[0] * math.cos (LIGHT) + n[1] * math.sin (LIGHT)) or 1.0
    shade_side = (rel * lit) < 0
    field = np.where (shade_side, 0.85 + 0.3 * (1.0 - np.abs (rel)), 0.62 + 0.12 * np.abs (rel))
    field = field * (1.0 - 0.25 * smoothstep (0.9, 1.0, along))
    aged = np.clip (0.45 * fbm (rng, m.shape, 22 * SS, 3) + 0.5 * smoothstep (0.5, 1.0, np.abs (rel)) * 0.6 + 0.1, 0, 1)
    # No two leaves were coloured from quite the same mix.
    green = LEAF + (LEAF_BLUE - LEAF) * rng.uniform (0.0, 0.7)
    if under:
        plate.wash (m, reg, LEAF_UNDER, colour2=LEAF_AGED, mix=aged * 0.5, density=0.7, field=field)
    else:
        plate.wash (m, reg, green, colour2=LEAF_AGED, mix=aged * rng.uniform (0.35, 0.8), density=0.82, field=field)
        # A second, darker glaze in the shaded half.
        plate.wash (m * shade_side, reg, rgb (96, 122, 84), density=0.35, edge=0.2, soften=1.5)
    plate.hatch (reg, m * shade_side * (0.25 + 0.75 * (1.0 - np.abs (rel))) * 0.95,
                 math.atan2 (u[1], u[0]) + (0.7 if lit > 0 else -0.7),
                 spacing=2.1, width=0.4, opacity=0.62, wave=0.3)

    # Rib and veins.
    plate.stroke (mid[:-4], np.linspace (1.5, 0.35, len (mid) - 4), 0.85)
    for i in range (veins):
        for s, w in ((1.0, wl), (-1.0, wr)):
            ti = 0.08 + 0.8 * (i + rng.uniform (0.1, 0.5)) / veins
            tj = min (ti + 0.13, 0.97)
            a = int (ti * (len (t) - 1))
            b = int (tj * (len (t) - 1))
            p0 = mid[a]
            p2 = mid[b] + s * nr[b] * w[b] * 0.86
            p1 = mid[min (a + 4, len (t) - 1)] + s * nr[a] * w[a] * 0.45
            v = wobble (rng, bezier (p0, p1, p1 * 0.5 + p2 * 0.5, p2, 20), 0.15, 2)
            plate.stroke (v, np.linspace (0.6, 0.2, len (v)), 0.55 if under else 0.42)
    plate.outline (outline, 0.75, shade=0.8, opacity=0.92)
    return mid


def petal_shape (rng, L, H):
    """A broad rose petal, base at the origin, notched tip along +x."""
    side = chain (bezier ((0, 0), (0.18 * L, 0.30 * H), (0.42 * L, 0.95 * H), (0.74 * L, 1.0 * H), 30),
                  bezier ((0.74 * L, 1.0 * H), (0.97 * L, 1.04 * H), (1.07 * L, 0.42 * H), (0.94 * L, 0.05 * H), 30))
    other = side[::-1] * (1, -1)
    notch = np.array ([[0.91 * L, 0.0]])
    shape = np.vstack ([side, notch, other])
    r = np.hypot (shape[:, 0], shape[:, 1]) / L
    crinkle = noise1d (rng, len (shape), 14, 1.0) * (r ** 2) * 0.018 * L
    return shape + normals (shape) * crinkle[:, None]


class FlowerView:
    """Maps the flower's own plane to the page: tilted, cupped, turned and placed."""

    def __init__ (self, centre, R, tilt=1.0, angle=0.0, cup=0.0):
        self.centre = np.asarray (centre, np.float64)
        self.R, self.tilt, self.angle, self.cup = R, tilt, angle, cup
        self.lift = math.sqrt (max (0.0, 1.0 - tilt * tilt))

    def __call__ (self, pts, spin=0.0, offset=0.0, height=None):
        p = rotate (np.asarray (pts, np.float64) + (offset, 0.0), spin)
        r = np.hypot (p[:, 0], p[:, 1]) / self.R
        z = self.cup * self.R * r ** 2 if height is None else np.broadcast_to (height, r.shape)
        q = np.stack ([p[:, 0], p[:, 1] * self.tilt - z * self.lift], axis=1)
        return rotate (q, self.angle, self.centre)

    def depth (self, spin):
        return math.sin (spin)


def sepal_shape (rng, L, W):
    side = bezier ((0, 0), (0.15 * L, W * 1.2), (0.5 * L, W * 0.7), (L, 0), 30)
    shape = np.vstack ([side, side[::-1][1:-1] * (1, -1)])
    return wobble (rng, shape, 0.25 * W, 6)


def sepals (plate, view, R, spin0, length=1.0, lift=0.0):
    rng = plate.rng
    for i in range (5):
        spin = spin0 + (i + 0.5) * 2 * math.pi / 5 + rng.normal (0, 0.1)
        shape = sepal_shape (rng, R * length * rng.uniform (0.9, 1.05), R * 0.075)
        p = view (shape, spin, R * 0.08, height=-lift)
        reg = plate.region ([p], 4)
        m = plate.mask ([p], reg)
        plate.occlude (m, reg)
        plate.wash (m, reg, SEPAL, density=0.85, edge=0.3)
        plate.outline (p, 0.55, opacity=0.9)


def anthers (plate, heads, size=1.9):
    rng = plate.rng
    shapes = [ellipse (x, y, size * rng.uniform (0.8, 1.1), size * rng.uniform (0.55, 0.75), rng.uniform (0, math.pi), 12)
              for x, y in heads]
    reg = plate.region (shapes, 4)
    m = plate.mask (shapes, reg)
    plate.occlude (m, reg, 0.8)
    plate.wash (m, reg, OCHRE, density=0.95, edge=0.2, mottle=0.1, shift=(0, 0), soften=0.2)
    for s in shapes:
        plate.stroke (np.vstack ([s, s[:1]]), 0.4, 0.8)


def stamens (plate, view, R, count=90):
    rng = plate.rng
    disc = view (ellipse (0, 0, R * 0.15, R * 0.15, 0, 40), height=0.0)
    reg = plate.region ([disc], 4)
    m = plate.mask ([disc], reg)
    plate.occlude (m, reg)
    plate.wash (m, reg, rgb (196, 196, 120), density=0.9)
    heads = []
    order = sorted (rng.uniform (0, 2 * math.pi, count), key=lambda a: math.sin (a))
    for a in order:
        r1 = R * rng.uniform (0.08, 0.14)
        r2 = R * rng.uniform (0.24, 0.38)
        bendv = rng.normal (0, 0.12)
        s = np.linspace (0, 1, 10)
        rr = r1 + (r2 - r1) * s
        aa = a + bendv * s * s
        local = np.stack ([rr * np.cos (aa), rr * np.sin (aa)], axis=1)
        p = view (local, height=R * 0.22 * np.sin (s * 1.3))
        plate.stroke (p, np.linspace (0.45, 0.3, len (p)), 0.62)
        heads.append (p[-1])
    anthers (plate, heads, R * 0.018 + 0.6)
    # Stigmas crowd the middle as a little cushion of dots.
    cx, cy = view ([[0, 0]], height=R * 0.05)[0]
    pts = []
    for i in range (26):
        rr = R * 0.07 * math.sqrt (rng.random())
        a = rng.uniform (0, 2 * math.pi)
        pts.append ((cx + rr * math.cos (a), cy + rr * math.sin (a) * view.tilt))
    plate.dots (pts, 0.9, 0.8)


def flower (plate, view, spin0=0.0, petal_colour=ROSE):
    """A five-petalled open flower; far petals first, the near ones over the middle."""
    rng = plate.rng
    R = view.R
    petals = []
    for i in range (5):
        spin = spin0 + i * 2 * math.pi / 5 + rng.normal (0, 0.08)
        L = R * rng.uniform (0.86, 1.0)
        H = L * rng.uniform (0.52, 0.62)
        petals.append ((spin, L, H, petal_shape (rng, L, H)))
    if view.tilt < 0.99:
        far = [p for p in petals if view.depth (p[0]) < 0.15]
        near = [p for p in petals if view.depth (p[0]) >= 0.15]
        far.sort (key=lambda p: view.depth (p[0]))
        near.sort (key=lambda p: view.depth (p[0]))
    else:
        far, near = petals, []
    for p in far:
        petal (plate, view, *p, colour=petal_colour)
    stamens (plate, view, R)
    for p in near:
        petal (plate, view, *p, colour=petal_colour)


def petal (plate, view, spin, L, H, shape, colour=ROSE):
    rng = plate.rng
    off = view.R * 0.06
    P = view (shape, spin, off)
    reg = plate.region ([P], 6)
    m = plate.mask ([P], reg)
    plate.occlude (m, reg)
    gx, gy = plate.grid (reg)
    base = view ([[0.0, 0.0]], spin, off)[0]
    tip = view ([[L, 0.0]], spin, off)[0]
    ax = tip - base
    u = np.clip (((gx - base[0]) * ax[0] + (gy - base[1]) * ax[1]) / max (ax @ ax, 1.0), 0.0, 1.0)
    # A pale, yellowish heart; the rose deepest in a band beyond it, and the
    # colourist's highlight left near the rim.
    mix = smoothstep (0.12, 0.5, u)
    field = 0.5 + 0.45 * smoothstep (0.15, 0.55, u) - 0.22 * smoothstep (0.7, 1.0, u)
    plate.wash (m, reg, CREAM, colour2=colour, mix=mix, density=0.75, field=field, edge=0.55)
    # The petal is cupped: a second glaze along its sides.
    v = np.abs (((gx - base[0]) * -ax[1] + (gy - base[1]) * ax[0]) / max (ax @ ax, 1.0)) * L / H
    plate.wash (m, reg, ROSE_DEEP, density=0.28, field=smoothstep (0.35, 1.0, v) * smoothstep (0.1, 0.4, u), edge=0.1, soften=2.0)
    # Fine veins fanning out from the claw.
    nv = 11
    for j in range (nv):
        f = (j / (nv - 1) - 0.5) * 1.5
        end = np.array ([L * rng.uniform (0.7, 0.84), f * H * 0.95])
        ctrl = np.array ([L * 0.35, f * H * 0.45])
        local = wobble (rng, bezier ((L * 0.06, 0.0), ctrl, ctrl * 0.5 + end * 0.5, end, 26), 0.35, 3)
        plate.stroke (view (local, spin, off), np.linspace (0.45, 0.12, len (local)), 0.3)
    plate.hatch (reg, m * (1.0 - smoothstep (0.05, 0.3, u)) * 0.9, math.atan2 (ax[1], ax[0]) + 0.25,
                 spacing=1.8, width=0.4, opacity=0.55, wave=0.2)
    plate.outline (P, 0.85, shade=0.7, opacity=0.92)


def bud (plate, base, angle, size):
    """A closed bud in its sepals, pointing along 'angle'."""
    rng = plate.rng
    place = lambda pts: rotate (np.asarray (pts, np.float64), angle + math.pi / 2, base)
    s = size
    hip = place (ellipse (0, -0.16 * s, 0.17 * s, 0.2 * s, 0, 40))
    body_side = bezier ((0, -0.3 * s), (-0.42 * s, -0.4 * s), (-0.3 * s, -0.88 * s), (0.02 * s, -1.12 * s), 40)
    body_other = bezier ((0.02 * s, -1.12 * s), (0.28 * s, -0.86 * s), (0.4 * s, -0.42 * s), (0, -0.3 * s), 40)
    body = place (wobble (rng, chain (body_side, body_other), 0.4, 8))
    reg = plate.region ([hip, body], 6)
    m = plate.mask ([hip], reg)
    plate.occlude (m, reg)
    plate.wash (m, reg, STEM, density=0.8)
    plate.outline (hip, 0.7)
    m = plate.mask ([body], reg)
    plate.occlude (m, reg)
    gx, gy = plate.grid (reg)
    tipv = place ([[0, -1.1 * s]])[0]
    d = np.hypot (gx - tipv[0], gy - tipv[1]) / s
    plate.wash (m, reg, ROSE, colour2=ROSE_DEEP, mix=1.0 - smoothstep (0.1, 0.6, d), density=0.8)
    # The furled petals' edges spiral up to the tip.
    for k, f in enumerate ((-0.2, 0.12)):
        c = bezier ((f * s, -0.35 * s), (f * s - 0.3 * s, -0.6 * s), (f * 0.4 * s, -0.95 * s), (0.02 * s, -1.1 * s), 30)
        plate.stroke (place (c), np.linspace (0.4, 0.7, 30), 0.75)
    nx, ny = -math.sin (angle), math.cos (angle)
    lit = 1.0 if nx * math.cos (LIGHT) + ny * math.sin (LIGHT) > 0 else -1.0
    across = ((gx - base[0]) * nx + (gy - base[1]) * ny) / (0.3 * s) * -lit
    plate.hatch (reg, m * smoothstep (0.0, 0.9, across), angle + 0.6, spacing=1.8, width=0.4, opacity=0.6)
    plate.outline (body, 0.8)
    # Sepals clasp the bud, their tips free and curling away.
    for f, lean in ((-1.0, -1.0), (1.0, 1.0), (0.2, 0.35)):
        x0 = 0.13 * s * f
        path = catmull ([(x0, -0.26 * s), (x0 * 2.3, -0.58 * s), (x0 * 1.5, -0.95 * s), (lean * 0.16 * s, -1.2 * s),
                         (lean * 0.42 * s, -1.42 * s), (lean * 0.66 * s, -1.4 * s)], 12)
        t = np.linspace (0, 1, len (path))
        widths = s * (0.1 - 0.05 * t - 0.045 * smoothstep (0.6, 1.0, t))
        sep = place (wobble (rng, ribbon (path, widths), 0.25, 8))
        sreg = plate.region ([sep], 4)
        sm = plate.mask ([sep], sreg)
        plate.occlude (sm, sreg)
        plate.wash (sm, sreg, SEPAL, density=0.9)
        plate.outline (sep, 0.6)


def draw_plant (plate):
    rng = plate.rng
    # The branch to the side flower and the bud's stalk come off the main stem.
    stem (plate, [(404, 762), (360, 730), (300, 700), (252, 678)], 4.6, 3.4, prickles=1)
    stem (plate, [(406, 585), (462, 552), (530, 488), (558, 420), (566, 352)], 3.8, 2.8, prickles=1)
    main, wid = stem (plate, [(446, 1088), (438, 985), (420, 862), (404, 742), (400, 622), (403, 520), (399, 430)],
                      9.0, 5.2, prickles=6)
    # The sprig was cut from its plant: show the cut face at the foot.
    foot = main[0]
    cut = ellipse (foot[0], foot[1], wid[0] * 0.52, wid[0] * 0.2, -0.1, 30)
    reg = plate.region ([cut], 3)
    m = plate.mask ([cut], reg)
    plate.occlude (m, reg)
    plate.wash (m, reg, SECTION, density=0.7, shift=(0, 0))
    plate.outline (cut, 0.55)
    leaf (plate, (438, 990), (652, 1045), 40, bend=0.14, teeth=18, under=True)
    leaf (plate, (428, 960), (300, 1052), 34, bend=-0.1, teeth=15)
    leaf (plate, (420, 858), (628, 790), 44, bend=-0.1, teeth=19)
    leaf (plate, (406, 706), (612, 668), 38, bend=0.12, teeth=17)
    leaf (plate, (318, 708), (330, 826), 30, bend=-0.16, teeth=14)
    leaf (plate, (512, 512), (586, 566), 17, bend=0.1, teeth=9, veins=5)
    side = FlowerView ((222, 640), 90, tilt=0.58, angle=-0.55, cup=0.45)
    sepals (plate, side, 90, 0.3, 1.05, lift=-6.0)
    flower (plate, side, spin0=0.3)
    bud (plate, (566, 352), -1.45, 88)
    front = FlowerView ((398, 412), 128)
    sepals (plate, front, 128, -0.2, 1.08)
    flower (plate, front, spin0=-0.2)


def make_flora():
    plate = Plate (FLORA_SIZE, 1789)
    draw_plant (plate)
    draw_figures (plate)
    draw_lettering (plate)
    return plate.finish()


def section_flower (plate, cx, cy):
    """Fig. 1: the flower cut lengthwise through its urn-shaped receptacle."""
    rng = plate.rng
    o = np.array ([cx, cy], np.float64)
    mirror = lambda p: np.asarray (p, np.float64) * (-1, 1)

    # Petals behind the cut, seen from inside: broad, pale, veined.
    for sgn in (-1, 1):
        back = chain (bezier ((24, -24), (30, -70), (64, -118), (104, -112), 30),
                      bezier ((104, -112), (126, -104), (128, -70), (112, -52), 20),
                      bezier ((112, -52), (86, -58), (50, -46), (24, -24), 30))
        back = wobble (rng, back, 0.5, 10) * (sgn, 1) + o
        reg = plate.region ([back], 6)
        m = plate.mask ([back], reg)
        plate.occlude (m, reg)
        gx, gy = plate.grid (reg)
        d = np.hypot (gx - (cx + sgn * 24), gy - (cy - 24)) / 110.0
        plate.wash (m, reg, CREAM, colour2=ROSE, mix=smoothstep (0.1, 0.5, d), density=0.6,
                    field=0.6 + 0.3 * smoothstep (0.2, 0.7, d))
        for j in range (7):
            e = np.array ([rng.uniform (70, 112), rng.uniform (-112, -60)])
            line = bezier ((26, -28), (40, -50), e * 0.7 + (8, -6), e, 20) * (sgn, 1) + o
            plate.stroke (line, np.linspace (0.4, 0.12, 20), 0.3)
        plate.outline (back, 0.7)

    # Stamens rise from the rim.
    heads = []
    for sgn in (-1, 1):
        for j in range (8):
            foot = np.array ([rng.uniform (16, 25), -24 + rng.uniform (-2, 2)])
            head = np.array ([rng.uniform (26, 66), rng.uniform (-78, -48)])
            line = bezier (foot, foot + (2, -14), head - (6, -10), head, 16) * (sgn, 1) + o
            plate.stroke (line, 0.42, 0.7)
            heads.append (line[-1])
    anthers (plate, heads, 2.4)

    # Sepals turned back below the rim.
    for sgn in (-1, 1):
        sep = chain (bezier ((26, -22), (58, -26), (90, -10), (104, 24), 30),
                     bezier ((104, 24), (84, 0), (56, -12), (28, -13), 30))
        sep = wobble (rng, sep, 0.3, 6) * (sgn, 1) + o
        reg = plate.region ([sep], 4)
        m = plate.mask ([sep], reg)
        plate.occlude (m, reg)
        plate.wash (m, reg, SEPAL, density=0.85)
        plate.outline (sep, 0.6)

    # The stalk, cut across at its foot.
    stem (plate, [o + (0, 118), o + (1, 96), o + (0, 66)], 10, 11)
    cut = ellipse (cx, cy + 118, 5.2, 2.0, 0, 30)
    creg = plate.region ([cut], 3)
    cm = plate.mask ([cut], creg)
    plate.occlude (cm, creg)
    plate.wash (cm, creg, SECTION, density=0.6, shift=(0, 0))
    plate.outline (cut, 0.5)

    # The receptacle: wall cut through, hollow inside.
    outer_r = bezier ((6, 70), (46, 52), (46, 4), (20, -14), 40)
    lip_r = bezier ((20, -14), (26, -20), (32, -24), (30, -28), 10)
    inner_r = bezier ((0, 60), (34, 44), (34, 8), (14, -12), 40)
    inner_lip = bezier ((14, -12), (18, -18), (24, -24), (24, -28), 10)
    outer = np.vstack ([mirror (chain (outer_r, lip_r)), chain (outer_r, lip_r)[::-1]]) + o
    cavity = np.vstack ([mirror (chain (inner_r, inner_lip)), chain (inner_r, inner_lip)[::-1]]) + o
    reg = plate.region ([outer], 8)
    m_out = plate.mask ([outer], reg)
    m_in = plate.mask ([cavity], reg)
    wall = np.clip (m_out - m_in, 0, 1)
    plate.occlude (m_out, reg)
    plate.wash (wall, reg, SECTION, density=0.8, edge=0.2)
    plate.hatch (reg, wall * 0.9, math.radians (45), spacing=1.7, width=0.38, opacity=0.55, wave=0.1)
    gx, gy = plate.grid (reg)
    plate.wash (m_in, reg, rgb (232, 228, 196), density=0.7, edge=0.5, field=smoothstep (cy - 26, cy - 10, gy))
    plate.hatch (reg, m_in * smoothstep (10, 34, np.abs (gx - cx)) * 0.9, math.radians (100), spacing=2.0,
                 width=0.38, opacity=0.45)
    # The neck is open at the top: no line closes it.
    half = len (outer) // 2
    plate.outline (outer[:half][::-1], 0.8, closed=False, centre=o + (0, 20))
    plate.outline (np.vstack ([outer[half:], outer[:1]]), 0.8, closed=False, centre=o + (0, 20))
    half = len (cavity) // 2
    plate.stroke (cavity[:half], 0.55, 0.8)
    plate.stroke (np.vstack ([cavity[half:], cavity[:1]]), 0.55, 0.8)

    # Ovaries on the inner wall, their styles gathered up through the neck.
    spots = [(-22, 36, 0.5), (-14, 50, 0.2), (0, 54, 0.0), (14, 50, -0.2), (22, 36, -0.5),
             (-24, 16, 0.8), (24, 16, -0.8), (-8, 36, 0.1), (8, 36, -0.1)]
    ovs = [ellipse (cx + x, cy + y, 3.6, 6.0, a, 20) for x, y, a in spots]
    for (x, y, a), ov in zip (spots, ovs):
        top = np.array ([cx + x + 6 * math.sin (a), cy + y - 6 * math.cos (a)])
        style = bezier (top, top + (0, -12), (cx + x * 0.15, cy - 8), (cx + x * 0.12, cy - 32), 20)
        plate.stroke (style, 0.4, 0.65)
    oreg = plate.region (ovs, 3)
    om = plate.mask (ovs, oreg)
    plate.occlude (om, oreg)
    plate.wash (om, oreg, rgb (176, 186, 112), density=0.9, shift=(0, 0))
    for ov in ovs:
        plate.outline (ov, 0.5)
    tufts = [(cx + rng.normal (0, 3.5), cy - 33 + rng.normal (0, 2)) for i in range (14)]
    plate.dots (tufts, 1.0, 0.85)

    # Cut petal blades in profile, over everything at the rim.
    for sgn in (-1, 1):
        blade = chain (bezier ((22, -26), (46, -44), (78, -62), (114, -56), 30),
                       bezier ((114, -56), (80, -55), (48, -38), (27, -22), 30))
        blade = wobble (rng, blade, 0.25, 8) * (sgn, 1) + o
        reg = plate.region ([blade], 4)
        m = plate.mask ([blade], reg)
        plate.occlude (m, reg)
        plate.wash (m, reg, ROSE_DEEP, density=0.75)
        plate.outline (blade, 0.6)


def hip (plate, cx, cy, s=1.0):
    """Fig. 2: the ripe hip, crowned with its withered sepals."""
    rng = plate.rng
    o = np.array ([cx, cy], np.float64)
    stem (plate, [o + (0, 50 * s), o + (3 * s, 72 * s), o + (1 * s, 96 * s)], 3.4 * s, 2.8 * s)
    side = chain (bezier ((0, 56), (30, 54), (40, 18), (30, -14), 30),
                  bezier ((30, -14), (22, -36), (10, -42), (9, -50), 20),
                  bezier ((9, -50), (12, -54), (14, -56), (12, -58), 6))
    body = np.vstack ([side, (side * (-1, 1))[::-1]]) * s + o
    body = wobble (rng, body, 0.4, 10)
    reg = plate.region ([body], 8)
    m = plate.mask ([body], reg)
    plate.occlude (m, reg)
    gx, gy = plate.grid (reg)
    hl = np.hypot (gx - (cx - 12 * s), gy - (cy - 8 * s)) / (30 * s)
    plate.wash (m, reg, HIP_LIGHT, colour2=HIP, mix=smoothstep (0.15, 0.9, hl), density=0.9,
                field=0.55 + 0.5 * smoothstep (0.1, 1.0, hl))
    rel = (gx - cx) / (34 * s) + (gy - cy) / (90 * s)
    plate.hatch (reg, m * smoothstep (0.2, 0.95, rel), math.radians (75), spacing=1.8, width=0.42, opacity=0.7)
    freckles = [(rng.normal (0, 14), rng.normal (8, 16)) for i in range (40)]
    plate.dots ([(cx + x * s, cy + y * s) for x, y in freckles if (x / 28) ** 2 + ((y - 8) / 46) ** 2 < 0.8], 0.45, 0.5)
    plate.outline (body, 0.85)
    for j in range (5):
        a = -math.pi / 2 + (j - 2) * 0.55 + rng.normal (0, 0.08)
        start = o + np.array ([(j - 2) * 4.0, -56]) * s
        mid_p = start + np.array ([math.cos (a) * 16, math.sin (a) * 16]) * s
        end = mid_p + np.array ([math.cos (a + (j - 2) * 0.5) * 14, math.sin (a + (j - 2) * 0.5) * 10 + 8]) * s
        line = wobble (rng, bezier (start, start + (0, -6 * s), mid_p, end, 20), 0.3, 3)
        plate.stroke (line, np.linspace (1.8, 0.35, 20) * s, 0.85)


def hip_section (plate, cx, cy, r=42.0):
    """Fig. 3: the hip cut across: skin, flesh, and the hairy hollow full of seeds."""
    rng = plate.rng
    outer = wobble (rng, ellipse (cx, cy, r, r * 0.96, 0.2, 90), 0.5, 8)
    flesh_in = wobble (rng, ellipse (cx, cy, r * 0.58, r * 0.55, 0.3, 70), 0.6, 7)
    reg = plate.region ([outer], 8)
    m_out = plate.mask ([outer], reg)
    m_in = plate.mask ([flesh_in], reg)
    plate.occlude (m_out, reg)
    gx, gy = plate.grid (reg)
    rr = np.hypot (gx - cx, gy - cy) / r
    plate.wash (np.clip (m_out - m_in, 0, 1), reg, FLESH, colour2=HIP, mix=smoothstep (0.8, 0.98, rr), density=0.85,
                field=0.7 + 0.6 * smoothstep (0.85, 1.0, rr))
    plate.wash (m_in, reg, rgb (238, 228, 196), density=0.7)
    pts = []
    while len (pts) < 160:
        x, y = rng.uniform (-r, r, 2)
        d = math.hypot (x, y) / r
        if 0.62 < d < 0.9:
            pts.append ((cx + x, cy + y))
    plate.dots (pts, 0.42, 0.6)
    plate.outline (outer, 0.9)
    plate.stroke (np.vstack ([flesh_in, flesh_in[:1]]), 0.5, 0.75)
    # Fine hairs line the hollow.
    for i in range (70):
        a = rng.uniform (0, 2 * math.pi)
        r0 = r * 0.55
        p0 = np.array ([cx + r0 * math.cos (a), cy + r0 * math.sin (a)])
        p1 = p0 - np.array ([math.cos (a + rng.normal (0, 0.4)), math.sin (a + rng.normal (0, 0.4))]) * rng.uniform (3, 7)
        plate.stroke ([p0, p1], 0.3, 0.5)
    seeds = []
    for k in range (8):
        a = k * 2 * math.pi / 8 + rng.normal (0, 0.12)
        rad = r * rng.uniform (0.28, 0.36)
        seeds.append (wobble (rng, ellipse (cx + rad * math.cos (a), cy + rad * math.sin (a), 6.5, 4.2, a, 24), 0.5, 4))
    sreg = plate.region (seeds, 4)
    sm = plate.mask (seeds, sreg)
    plate.occlude (sm, sreg)
    plate.wash (sm, sreg, SEED, density=0.9, shift=(0, 0))
    sx, sy = plate.grid (sreg)
    plate.hatch (sreg, sm * smoothstep (-0.2, 0.8, ((sx - cx) + (sy - cy)) / r), math.radians (60),
                 spacing=1.5, width=0.35, opacity=0.6)
    for sd in seeds:
        plate.outline (sd, 0.6)


def leaf_section (plate, cx, cy, half=112.0):
    """Fig. 4: a leaf cut across: the blade's layers and the rib's vessel bundle."""
    rng = plate.rng
    x = np.linspace (-half, half, 160)
    centre = -0.0014 * x * x
    thick = 4.0 + 2.6 * (1.0 - (np.abs (x) / half) ** 2)
    under_rib = 17.0 * np.exp (-(x / 13.0) ** 2)
    over_rib = 3.5 * np.exp (-(x / 9.0) ** 2)
    top = np.stack ([x + cx, cy + centre - thick / 2 - over_rib], axis=1)
    bottom = np.stack ([x + cx, cy + centre + thick / 2 + under_rib], axis=1)
    body = np.vstack ([top, bottom[::-1]])
    reg = plate.region ([body], 6)
    m = plate.mask ([body], reg)
    plate.occlude (m, reg)
    plate.wash (m, reg, rgb (196, 212, 150), density=0.8, edge=0.3)
    # Upper skin, then the palisade's close upright cells.
    skin = top + (0, 1.3)
    plate.stroke (skin[6:-6], 0.35, 0.55)
    for i in range (6, 154, 1):
        if abs (x[i]) < 16:
            continue
        p = top[i] + (0, 1.4)
        q = p + (0, thick[i] * 0.45)
        plate.stroke ([p, q], 0.3, 0.55)
    pts = []
    for i in range (260):
        xi = rng.uniform (-half + 4, half - 4)
        if abs (xi) < 14:
            continue
        j = int ((xi + half) / (2 * half) * 159)
        yi = cy + centre[j] + thick[j] * rng.uniform (0.05, 0.38)
        pts.append ((cx + xi, yi))
    plate.dots (pts, 0.35, 0.5)
    bundle = ellipse (cx, cy + 7.0, 6.5, 5.5, 0, 30)
    breg = plate.region ([bundle], 3)
    bm = plate.mask ([bundle], breg)
    plate.wash (bm, breg, rgb (170, 150, 96), density=0.8, shift=(0, 0))
    plate.outline (bundle, 0.55)
    plate.dots ([(cx + 3 * math.cos (a), cy + 6 + 2.2 * math.sin (a)) for a in np.linspace (0, 2 * math.pi, 9)[:-1]], 0.6, 0.8)
    gx, gy = plate.grid (reg)
    plate.hatch (reg, m * smoothstep (0.3, 1.0, (gy - cy - centre.mean()) / 14.0) * (np.abs (gx - cx) < 14), math.radians (30),
                 spacing=1.6, width=0.35, opacity=0.55)
    plate.outline (body, 0.7, shade=0.5)


def stamen_figure (plate, cx, cy):
    """Fig. 5: one stamen, enlarged."""
    rng = plate.rng
    fil = wobble (rng, bezier ((cx, cy + 46), (cx - 4, cy + 28), (cx + 3, cy + 10), (cx, cy - 6), 30), 0.3, 3)
    body = np.vstack ([fil + (1.2, 0), (fil - (1.2, 0))[::-1]])
    reg = plate.region ([body], 4)
    m = plate.mask ([body], reg)
    plate.wash (m, reg, rgb (230, 216, 170), density=0.7, shift=(0, 0))
    plate.stroke (fil + (1.2, 0), 0.4, 0.8)
    plate.stroke (fil - (1.2, 0), 0.5, 0.8)
    lobes = [ellipse (cx - 4.5, cy - 16, 4.8, 11, -0.08, 40), ellipse (cx + 4.5, cy - 16, 4.8, 11, 0.08, 40)]
    reg = plate.region (lobes, 4)
    m = plate.mask (lobes, reg)
    plate.occlude (m, reg)
    gx, gy = plate.grid (reg)
    plate.wash (m, reg, OCHRE, density=0.9)
    plate.hatch (reg, m * smoothstep (-2, 8, gx - cx), math.radians (80), spacing=1.5, width=0.35, opacity=0.6)
    for lb in lobes:
        plate.outline (lb, 0.6)
    plate.stroke ([(cx, cy - 26), (cx, cy - 6)], 0.4, 0.7)


def seed_figure (plate, cx, cy):
    """Fig. 6: a single seed, enlarged, with its tuft of hairs."""
    rng = plate.rng
    side = bezier ((0, 18), (13, 14), (12, -8), (1, -18), 30)
    body = wobble (rng, np.vstack ([side, (side * (-1, 1))[::-1]]), 0.3, 6) + (cx, cy)
    reg = plate.region ([body], 4)
    m = plate.mask ([body], reg)
    plate.occlude (m, reg)
    gx, gy = plate.grid (reg)
    plate.wash (m, reg, SEED, density=0.9)
    plate.hatch (reg, m * smoothstep (-4, 10, (gx - cx) + 0.3 * (gy - cy)), math.radians (70), spacing=1.5, width=0.35, opacity=0.65)
    plate.outline (body, 0.7)
    for i in range (12):
        a = -math.pi / 2 + rng.normal (0, 0.45)
        p0 = np.array ([cx + rng.normal (0, 1.2), cy - 17])
        p1 = p0 + np.array ([math.cos (a), math.sin (a)]) * rng.uniform (6, 12)
        plate.stroke (bezier (p0, p0 + (0, -3), p1 - (0, -2), p1, 8), 0.3, 0.6)


def draw_figures (plate):
    section_flower (plate, 136, 300)
    stamen_figure (plate, 70, 130)
    seed_figure (plate, 196, 128)
    leaf_section (plate, 140, 784)
    hip (plate, 98, 905)
    hip_section (plate, 234, 935)


def draw_lettering (plate):
    for label, x, y in (("1.", 106, 412), ("2.", 40, 852), ("3.", 276, 884), ("4.", 22, 764),
                        ("5.", 44, 96), ("6.", 174, 100)):
        plate.text (x, y, label, 15)
    plate.text (678, 36, "Tab. XII.", 17, anchor="rm")
    plate.text (358, 1128, "Rosa silvestris.", 24)


def main():
    paper = encode_jpeg (make_paper())
    with open (os.path.join (PICTURES, "paper.jpg"), "wb") as f:
        f.write (paper)
    print ("paper.jpg: %d bytes" % len (paper))

    flora = encode_png (make_flora())
    with open (os.path.join (PICTURES, "flora.png"), "wb") as f:
        f.write (flora)
    print ("flora.png: %d bytes" % len (flora))


if __name__ == "__main__":
    main()
