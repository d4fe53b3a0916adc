#!/usr/bin/env python3
"""Draws every picture of the setup window and writes them, with the two
embedded fonts, into one C++ unit of byte arrays.

Usage: generate_images.py OUT.cpp [--preview DIR] [--fonts-out FONTS.cpp]
                          [--font NAME=PATH ...]

The fonts go into FONTS.cpp when given (a unit of their own, so a build that
takes its fonts from elsewhere links none of their bytes), else into OUT.cpp.

Raw pictures are stored as RGBA bytes (rows top to bottom), the pictures of
one set one after another in one LZMA stream (the window decodes a set's
stream on the first use of one of its pictures); PNG and JPEG pictures as
complete files. Shapes are drawn four times larger and scaled down, which
gives anti-aliased edges. The output is deterministic: the same
inputs give the same bytes, so the build only recompiles when this script
changes.

Every window picture is drawn in three sets, for display scales of 100 %,
150 % and 200 %: NAME (the size the window lays out), NAME150 and NAME200
(1.5 and 2 times as many pixels each way); the window draws the sharpest set
that fits its screen (src/gui/images.cpp). The side artwork has the 100 %
and 200 % sets only; the window icon has one size.
"""

import io
import lzma
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SS = 4  # supersampling factor
SCALE = 1.0  # the set being drawn: pixels per unit of the window's layout
SCALES = ((1.0, ""), (1.5, "150"), (2.0, "200"))


def px(units):
    """A length of the window's layout in pixels of the set being drawn."""
    return int(units * SCALE + 0.5)


def rgb(value):
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def downscale(img, w, h):
    """img at w x h units of the set being drawn."""
    return img.resize((px(w), px(h)), Image.LANCZOS)


def rounded(w, h, radius, fill, outline=None, width=1):
    """A rounded rectangle covering the whole picture, anti-aliased."""
    img = Image.new("RGBA", (px(w) * SS, px(h) * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    k = SS * SCALE
    box = (0, 0, px(w) * SS - 1, px(h) * SS - 1)
    if outline is not None:
        d.rounded_rectangle(box, radius * k, fill=outline)
        b = width * k
        inner = (b, b, px(w) * SS - 1 - b, px(h) * SS - 1 - b)
        d.rounded_rectangle(inner, max(0, (radius - width)) * k, fill=fill or (0, 0, 0, 0))
    else:
        d.rounded_rectangle(box, radius * k, fill=fill)
    return downscale(img, w, h)


def vertical_gradient(w, h, top, bottom):
    w, h = px(w), px(h)
    img = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(1, h - 1)
        d.line([(0, y), (w, y)], fill=mix(top, bottom, t) + (255,))
    return img


def masked(img, mask_img):
    """img with the alpha of mask_img."""
    out = img.copy()
    out.putalpha(mask_img.getchannel("A"))
    return out


# --------------------------------------------------------------------------
# Window chrome

BG = rgb(0x27273F)


def background():
    w, h = 692, 423
    img = rounded(w, h, 6, BG + (255,))
    return img


def primary_button(hover):
    w, h = 212, 40
    top, bottom = (rgb(0x5FC495), rgb(0x3E9A72)) if not hover else (rgb(0x52B286), rgb(0x338663))
    grad = vertical_gradient(w, h, top, bottom)
    # A faint light edge at the top gives the button some body.
    d = ImageDraw.Draw(grad)
    edge = mix(top, (255, 255, 255), 0.25) + (255,)
    for y in range(px(1), px(2)):
        d.line([(0, y), (px(w), y)], fill=edge)
    return masked(grad, rounded(w, h, 6, (255, 255, 255, 255)))


def disabled_button():
    return rounded(212, 40, 6, rgb(0x3F5A52) + (255,))


def secondary_button(hover):
    if hover:
        return rounded(212, 40, 6, rgb(0x837FFF) + (255,))
    return rounded(212, 40, 6, (0, 0, 0, 0), outline=rgb(0x837FFF) + (255,), width=1)


def folder_button(hover):
    color = rgb(0x3C3C58) if not hover else rgb(0x545275)
    return rounded(116, 32, 5, color + (255,))


def path_field():
    return rounded(384, 32, 5, rgb(0x323248) + (255,))


def progress_track():
    return rounded(380, 20, 10, rgb(0x1D1D30) + (255,))


def glyph_canvas(size):
    """A supersampled canvas of size x size units, its drawing, and the
    canvas pixels per unit."""
    img = Image.new("RGBA", (px(size) * SS, px(size) * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img), SS * SCALE


def folder_icon():
    img, d, s = glyph_canvas(24)
    white = (255, 255, 255, 255)
    # tab and body of a folder
    d.rounded_rectangle((2 * s, 5 * s, 11 * s, 9 * s), 1.5 * s, fill=white)
    d.rounded_rectangle((2 * s, 7 * s, 22 * s, 20 * s), 2 * s, fill=white)
    d.rectangle((3.5 * s, 9.5 * s, 20.5 * s, 10.5 * s), fill=(255, 255, 255, 0))
    return downscale(img, 24, 24)


def gear_icon():
    img, d, s = glyph_canvas(24)
    c = 12 * s
    white = (255, 255, 255, 255)
    teeth = 8
    for i in range(teeth):
        a = 2 * math.pi * i / teeth
        ca, sa = math.cos(a), math.sin(a)
        pts = []
        for dx, dy in ((-1.6, 6.0), (1.6, 6.0), (1.6, 10.4), (-1.6, 10.4)):
            # rotate the tooth rectangle around the centre
            x = dx * ca - dy * sa
            y = dx * sa + dy * ca
            pts.append((c + x * s, c + y * s))
        d.polygon(pts, fill=white)
    d.ellipse((c - 7.6 * s, c - 7.6 * s, c + 7.6 * s, c + 7.6 * s), fill=white)
    d.ellipse((c - 3.2 * s, c - 3.2 * s, c + 3.2 * s, c + 3.2 * s), fill=(0, 0, 0, 0))
    return downscale(img, 24, 24)


def warning_icon():
    img, d, s = glyph_canvas(16)
    d.ellipse((0.5 * s, 0.5 * s, 15.5 * s, 15.5 * s), fill=rgb(0xF14E6E) + (255,))
    hole = (0, 0, 0, 0)
    d.rounded_rectangle((7 * s, 3.5 * s, 9 * s, 9.8 * s), 1 * s, fill=hole)
    d.ellipse((7 * s, 11 * s, 9 * s, 13 * s), fill=hole)
    return downscale(img, 16, 16)


def close_icon(color):
    img, d, s = glyph_canvas(16)
    d.line((3 * s, 3 * s, 13 * s, 13 * s), fill=rgb(color) + (255,), width=int(1.6 * s))
    d.line((13 * s, 3 * s, 3 * s, 13 * s), fill=rgb(color) + (255,), width=int(1.6 * s))
    return downscale(img, 16, 16)


def minimise_icon(color):
    img = Image.new("RGBA", (px(16), px(16)), (0, 0, 0, 0))
    ImageDraw.Draw(img).rectangle((px(3), px(8), px(13) - 1, px(10) - 1), fill=rgb(color) + (255,))
    return img


# --------------------------------------------------------------------------
# Progress pieces and check boxes (PNG files)

GREEN_TOP = rgb(0x5CBF93)
GREEN_BOTTOM = rgb(0x429373)


def progress_bar(width):
    grad = vertical_gradient(width, 20, GREEN_TOP, GREEN_BOTTOM)
    return masked(grad, rounded(width, 20, 10, (255, 255, 255, 255)))


def progress_pieces():
    bar = progress_bar(24)
    left = bar.crop((0, 0, px(10), px(20)))
    right = bar.crop((px(14), 0, px(24), px(20)))
    centre = vertical_gradient(4, 20, GREEN_TOP, GREEN_BOTTOM)
    return left, centre, right


def checkbox(kind):
    size = 16
    img, d, s = glyph_canvas(size)
    box = (0.5 * s, 0.5 * s, 15.5 * s, 15.5 * s)
    if kind in ("active", "active_hover"):
        fill = rgb(0x4EA783) if kind == "active" else rgb(0x62BD97)
        d.rounded_rectangle(box, 3 * s, fill=fill + (255,))
        d.line([(4 * s, 8.2 * s), (6.8 * s, 11 * s), (12 * s, 5.2 * s)],
               fill=(255, 255, 255, 255), width=int(1.8 * s), joint="curve")
    elif kind in ("normal", "normal_hover"):
        edge = rgb(0x5A5A78) if kind == "normal" else rgb(0x7A78A0)
        inner = rgb(0x2F2F48) if kind == "normal" else rgb(0x38385A)
        d.rounded_rectangle(box, 3 * s, fill=edge + (255,))
        d.rounded_rectangle((1.8 * s, 1.8 * s, 14.2 * s, 14.2 * s), 2 * s, fill=inner + (255,))
    else:  # disabled
        d.rounded_rectangle(box, 3 * s, fill=rgb(0x5A5A78) + (90,))
        d.rounded_rectangle((1.8 * s, 1.8 * s, 14.2 * s, 14.2 * s), 2 * s, fill=rgb(0x2F2F48) + (90,))
    return downscale(img, size, size)


# --------------------------------------------------------------------------
# The side artwork: an amber-lit valley at dusk.

def smooth_noise(rng, width, octaves, base_period, roughness):
    """A smooth random line: summed sine waves, halving period per octave."""
    waves = []
    amp = 1.0
    period = base_period
    for _ in range(octaves):
        waves.append((amp, 2 * math.pi / period, rng.uniform(0, 2 * math.pi)))
        amp *= roughness
        period /= 2.2
    total = sum(a for a, _, _ in waves)
    return [sum(a * math.sin(f * x + p) for a, f, p in waves) / total for x in range(width)]


def hill_layer(w, h, heights, top_color, bottom_color, rim_alpha, rim_color=(255, 190, 120), rim_below=None):
    """A hill: filled below its ridge line, shaded from ridge to foot, with a
    thin rim of light along the ridge."""
    top = int(min(heights))
    grad = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(grad)
    for y in range(top, h):
        t = (y - top) / max(1, h - top)
        d.line([(0, y), (w, y)], fill=mix(top_color, bottom_color, min(1.0, t * 1.6)) + (255,))
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).polygon([(x, heights[x]) for x in range(w)] + [(w - 1, h), (0, h)], fill=255)
    grad.putalpha(mask)
    if rim_alpha > 0:
        rim = Image.new("L", (w, h), 0)
        limit = h if rim_below is None else rim_below
        pts = [(x, heights[x] + 1) for x in range(w) if heights[x] < limit]
        if len(pts) > 1:
            ImageDraw.Draw(rim).line(pts, fill=int(255 * rim_alpha), width=3)
        rim = ImageChops.multiply(rim.filter(ImageFilter.GaussianBlur(1.5)), mask)
        glow = Image.new("RGBA", (w, h), rim_color + (0,))
        glow.putalpha(rim)
        grad = Image.alpha_composite(grad, glow)
    return grad


def pine(draw, x, base, height, color):
    """A fir tree silhouette standing on (x, base)."""
    tiers = 5
    for i in range(tiers):
        t = i / (tiers - 1)
        top = base - height + t * height * 0.62
        half = height * (0.10 + 0.20 * t)
        draw.polygon([(x, top), (x - half, top + height * 0.34), (x + half, top + height * 0.34)], fill=color)
    draw.rectangle((x - height * 0.035, base - height * 0.12, x + height * 0.035, base), fill=color)


def blurred(img, radius):
    return img.filter(ImageFilter.GaussianBlur(radius))


def splash():
    """The artwork at the set being drawn, with a fine grain of its own."""
    W, H = 200, 423
    scene = splash_scene().resize((px(W), px(H)), Image.LANCZOS)
    noise = Image.effect_noise((px(W), px(H)), 3).convert("RGB")
    return ImageChops.add(scene, noise, scale=1.0, offset=-128)


_scene = []


def splash_scene():
    """The artwork painted once at twice its size (400 x 846), for every set."""
    if not _scene:
        _scene.append(paint_splash())
    return _scene[0]


def paint_splash():
    rng = random.Random(77)
    W, H = 200, 423
    k = 2                      # painted at twice the size
    w, h = W * k, H * k
    horizon = int(h * 0.56)
    sun_x, sun_y = w * 0.60, horizon - h * 0.004

    # Sky: deep indigo overhead through violet and rose to amber at the horizon.
    stops = [(0.00, (10, 11, 34)), (0.20, (27, 25, 70)), (0.36, (62, 42, 104)),
             (0.47, (140, 70, 118)), (0.53, (222, 120, 92)), (0.565, (255, 184, 104)),
             (0.60, (255, 214, 150))]
    sky = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(sky)
    for y in range(h):
        t = y / h
        c = stops[-1][1]
        for i in range(len(stops) - 1):
            if stops[i][0] <= t <= stops[i + 1][0]:
                u = (t - stops[i][0]) / (stops[i + 1][0] - stops[i][0])
                c = mix(stops[i][1], stops[i + 1][1], u * u * (3 - 2 * u))
                break
        d.line([(0, y), (w, y)], fill=c + (255,))

    # Stars: many faint ones, a few bright ones with a halo, fading toward
    # the glow of the horizon.
    stars = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(stars)
    limit = horizon * 0.62
    for _ in range(230):
        x = rng.uniform(0, w)
        y = (rng.random() ** 1.5) * limit
        fade = (1 - y / limit) ** 0.8
        a = int(255 * fade * rng.uniform(0.25, 0.95))
        r = rng.choice((0.45, 0.55, 0.7, 0.9, 1.1))
        tint = rng.choice(((255, 255, 255), (255, 238, 214), (214, 224, 255)))
        sd.ellipse((x - r, y - r, x + r, y + r), fill=tint + (a,))
    for _ in range(7):
        x = rng.uniform(w * 0.08, w * 0.92)
        y = rng.uniform(h * 0.03, limit * 0.7)
        sd.ellipse((x - 1.7, y - 1.7, x + 1.7, y + 1.7), fill=(255, 250, 238, 255))
        sd.line((x - 6, y, x + 6, y), fill=(255, 244, 225, 120))
        sd.line((x, y - 6, x, y + 6), fill=(255, 244, 225, 120))
    # A thin crescent moon high on the right.
    moon = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    md = ImageDraw.Draw(moon)
    mx, my, mr = w * 0.76, h * 0.105, 11
    md.ellipse((mx - mr, my - mr, mx + mr, my + mr), fill=(255, 240, 210, 255))
    md.ellipse((mx - mr + 6, my - mr - 3, mx + mr + 6, my + mr - 3), fill=(0, 0, 0, 0))
    sky = Image.alpha_composite(sky, blurred(moon, 8))
    sky = Image.alpha_composite(sky, blurred(moon, 0.6))
    sky = Image.alpha_composite(sky, blurred(stars, 2.2))
    sky = Image.alpha_composite(sky, stars)

    # The setting sun's glow, wide and soft, with a bright core.
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    for radius, alpha, col, blur in ((300, 45, (255, 140, 80), 60), (150, 70, (255, 170, 96), 35),
                                     (60, 140, (255, 210, 140), 16), (16, 255, (255, 246, 220), 5)):
        layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(layer).ellipse((sun_x - radius, sun_y - radius * 0.55, sun_x + radius, sun_y + radius * 0.55),
                                      fill=col + (alpha,))
        glow = Image.alpha_composite(glow, blurred(layer, blur))
    sky = Image.alpha_composite(sky, glow)

    # Long thin clouds lit from below.
    clouds = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    cd = ImageDraw.Draw(clouds)
    for _ in range(12):
        cy = horizon - rng.uniform(0.03, 0.17) * h
        cx = rng.uniform(-0.1, 1.1) * w
        cw = rng.uniform(0.4, 0.9) * w
        ch = rng.uniform(2.0, 4.5)
        t = (horizon - cy) / (0.17 * h)
        col = mix((255, 176, 120), (150, 80, 130), t)
        cd.ellipse((cx - cw / 2, cy - ch, cx + cw / 2, cy + ch), fill=col + (int(110 - 50 * t),))
    sky = Image.alpha_composite(sky, blurred(clouds, 2.5))
    # High, faint veils of cloud catching the last violet light.
    veils = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    vd = ImageDraw.Draw(veils)
    for _ in range(10):
        cy = rng.uniform(0.18, 0.40) * h
        cx = rng.uniform(-0.2, 1.2) * w
        cw = rng.uniform(0.5, 1.2) * w
        ch = rng.uniform(5, 14)
        vd.ellipse((cx - cw / 2, cy - ch, cx + cw / 2, cy + ch), fill=(150, 110, 190, 26))
    sky = Image.alpha_composite(sky, blurred(veils, 9))
    scene = sky

    def mist(y, strength, spread=14):
        band = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        bd = ImageDraw.Draw(band)
        for _ in range(7):
            mx = rng.uniform(-0.2, 1.2) * w
            mw = rng.uniform(0.5, 1.1) * w
            mh = rng.uniform(4, 9)
            my = y + rng.uniform(-spread, spread) * 0.4
            bd.ellipse((mx - mw / 2, my - mh, mx + mw / 2, my + mh), fill=(255, 206, 176, int(150 * strength)))
        return blurred(band, 10)

    # Far mountains: peaks across the width, hazy in the warm light, with a
    # saddle where the sun goes down.
    n = smooth_noise(rng, w, 5, w * 0.9, 0.55)
    far = []
    for x in range(w):
        u = (x - sun_x) / (w * 0.22)
        far.append(horizon - h * 0.055 - n[x] * h * 0.045 + math.exp(-u * u) * h * 0.035)
    scene = Image.alpha_composite(scene, hill_layer(w, h, far, (168, 100, 124), (196, 128, 118), 0.8))
    scene = Image.alpha_composite(scene, mist(horizon - h * 0.01, 0.7))

    # Middle ridges sloping from the sides down into the valley.
    n = smooth_noise(rng, w, 4, w * 0.8, 0.45)
    mid = []
    for x in range(w):
        side = abs(x - sun_x) / w
        mid.append(horizon + h * 0.01 - side * h * 0.12 - n[x] * h * 0.02)
    scene = Image.alpha_composite(scene, hill_layer(w, h, mid, (106, 62, 104), (122, 74, 104), 0.55))

    # The valley floor: a dusky plain that takes the light near the horizon.
    floor = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    fd = ImageDraw.Draw(floor)
    floor_top = horizon + h * 0.012
    for y in range(int(floor_top), h):
        t = max(0.0, (y - floor_top) / (h - floor_top))
        fd.line([(0, y), (w, y)], fill=mix((128, 72, 98), (30, 22, 48), min(1.0, t ** 0.5)) + (255,))
    floor_mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(floor_mask).polygon([(x, max(mid[x], floor_top)) for x in range(w)] + [(w - 1, h), (0, h)],
                                       fill=255)
    floor.putalpha(ImageChops.multiply(floor.getchannel("A"), floor_mask))
    scene = Image.alpha_composite(scene, floor)
    scene = Image.alpha_composite(scene, mist(floor_top + h * 0.015, 0.55))
    # Low rolling hills on the valley floor, one each side of the river.
    for centre, spread, top_y in ((0.12, 0.30, 0.615), (0.95, 0.28, 0.60)):
        n = smooth_noise(rng, w, 3, w * 0.5, 0.4)
        roll = []
        for x in range(w):
            u = (x / w - centre) / spread
            roll.append(h * top_y + h * 0.05 * min(4.0, u * u) + n[x] * h * 0.006)
        scene = Image.alpha_composite(scene, hill_layer(w, h, roll, (84, 48, 84), (52, 34, 68), 0.2,
                                                        rim_below=h * 0.64))
    scene = Image.alpha_composite(scene, mist(h * 0.64, 0.35))

    # The river of light: it leaves the sun's notch as a thread and winds
    # toward the viewer, widening with the perspective.
    def river_centre(t):
        return sun_x + math.sin(t * 7.0 + 0.3) * w * 0.24 * t ** 0.8 - t * w * 0.10

    river = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    rd = ImageDraw.Draw(river)
    left, right = [], []
    steps = 400
    for i in range(steps + 1):
        t = i / steps
        y = floor_top + (h - floor_top) * (t ** 1.35)
        half = 1.0 + 46 * t ** 1.7
        c = river_centre(t)
        left.append((c - half, y))
        right.append((c + half, y))
    rd.polygon(left + right[::-1], fill=(255, 255, 255, 255))
    river_mask = blurred(river, 0.8).getchannel("A")
    water = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    wd = ImageDraw.Draw(water)
    for y in range(int(floor_top), h):
        t = max(0.0, (y - floor_top) / (h - floor_top))
        wd.line([(0, y), (w, y)], fill=mix((255, 226, 160), (214, 120, 82), t ** 0.8) + (255,))
    # Ripples: short darker and lighter strokes across the water.
    for _ in range(320):
        t = rng.random()
        y = floor_top + (h - floor_top) * (t ** 1.35)
        half = 1.0 + 46 * t ** 1.7
        x = river_centre(t) + rng.uniform(-0.9, 0.9) * half
        ln = rng.uniform(0.08, 0.3) * half + 0.5
        col = (170, 84, 66, 70) if rng.random() < 0.55 else (255, 246, 214, 110)
        wd.line((x - ln, y, x + ln, y), fill=col, width=1)
    water = blurred(water, 0.6)
    water.putalpha(river_mask)
    shine = blurred(water, 9)
    shine.putalpha(shine.getchannel("A").point(lambda v: int(v * 0.55)))
    scene = Image.alpha_composite(scene, shine)
    scene = Image.alpha_composite(scene, water)

    # Warm windows of a hamlet beside the river's first bends.
    lamps = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ld = ImageDraw.Draw(lamps)
    for _ in range(11):
        t = rng.uniform(0.10, 0.40)
        y = floor_top + (h - floor_top) * (t ** 1.35) + rng.uniform(-3, 3)
        half = 1.0 + 46 * t ** 1.7
        x = river_centre(t) + rng.choice((-1, 1)) * (half + rng.uniform(8, 40))
        r = rng.uniform(0.7, 1.2)
        ld.ellipse((x - r, y - r, x + r, y + r), fill=(255, 214, 140, 255))
    scene = Image.alpha_composite(scene, blurred(lamps, 3))
    scene = Image.alpha_composite(scene, lamps)

    # Near hills framing the valley on both sides, dark against the light,
    # crowned with firs.
    for side in (0, 1):
        n = smooth_noise(rng, w, 4, w * 0.7, 0.4)
        near = []
        reach = 0.42 if side == 0 else 0.36
        for x in range(w):
            u = (x / w if side == 0 else 1 - x / w) / reach
            near.append(h * (0.70 + (0.0 if side == 0 else 0.04)) + h * 0.32 * u ** 1.6 + n[x] * h * 0.015)
        layer = hill_layer(w, h, near, (40, 28, 60), (18, 14, 34), 0.35, rim_below=h * 0.95)
        pd = ImageDraw.Draw(layer)
        x = rng.uniform(0, 4)
        while x < w:
            u = (x / w if side == 0 else 1 - x / w) / reach
            if u < 0.75:
                hx = int(min(w - 1, max(0, x)))
                size = rng.uniform(22, 46) * (1.15 - u * 0.6)
                pine(pd, x, near[hx] + 3, size, (16, 12, 30, 255))
            x += rng.uniform(4, 9)
        scene = Image.alpha_composite(scene, layer)

    # Warm light across the valley, and a cool vignette around the edges.
    light = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(light).ellipse((sun_x - 0.9 * w, sun_y - 0.10 * h, sun_x + 0.9 * w, sun_y + 0.14 * h),
                                  fill=(255, 170, 90, 55))
    scene = Image.alpha_composite(scene, blurred(light, 30))
    vignette = Image.new("L", (w, h), 0)
    ImageDraw.Draw(vignette).ellipse((-0.5 * w, -0.2 * h, 1.5 * w, 1.1 * h), fill=255)
    scene = Image.composite(scene, Image.new("RGBA", (w, h), (10, 9, 24, 255)), blurred(vignette, 50))

    # The foot and the right edge melt into the window's own colour.
    fade_alpha = Image.new("L", (w, h), 0)
    fd = ImageDraw.Draw(fade_alpha)
    for y in range(h):
        t = (y - 0.84 * h) / (0.16 * h)
        fd.line([(0, y), (w, y)], fill=int(240 * (0 if t <= 0 else min(1.0, t) ** 1.3)))
    edge = Image.new("L", (w, h), 0)
    ed = ImageDraw.Draw(edge)
    for x in range(w):
        t = (x - 0.90 * w) / (0.10 * w)
        ed.line([(x, 0), (x, h)], fill=int(150 * (0 if t <= 0 else min(1.0, t) ** 1.6)))
    fade = Image.new("RGBA", (w, h), BG + (0,))
    fade.putalpha(ImageChops.lighter(fade_alpha, edge))
    scene = Image.alpha_composite(scene, fade)

    return scene.convert("RGB")


# --------------------------------------------------------------------------
# Window icon: a small amber emblem for window managers that show one.

def window_icon():
    size = 48
    img, d, s = glyph_canvas(size)
    d.rounded_rectangle((1 * s, 1 * s, 47 * s, 47 * s), 10 * s, fill=rgb(0x27273F) + (255,))
    d.ellipse((12 * s, 10 * s, 36 * s, 34 * s), fill=(255, 196, 110, 255))
    d.polygon([(3 * s, 40 * s), (16 * s, 22 * s), (26 * s, 33 * s), (33 * s, 26 * s), (45 * s, 40 * s)],
              fill=(60, 40, 90, 255))
    d.rounded_rectangle((1 * s, 36 * s, 47 * s, 47 * s), 10 * s, fill=(40, 30, 70, 255))
    d.rectangle((1 * s, 36 * s, 47 * s, 40 * s), fill=(40, 30, 70, 255))
    return downscale(img, size, size)


# --------------------------------------------------------------------------
# Output

def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    return buf.getvalue()


# The artwork's JPEG size per set: more pixels hide more of the compression,
# so the 200 % set takes a lower quality. The artwork is the largest picture
# by far: it has no 150 % set of its own, the window scales the 200 % set
# down there (the setup's size is bounded).
SPLASH_BYTES = {"": 43762, "200": 80000}


def jpeg_bytes(img, target):
    best = None
    for q in range(60, 97):
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=q, optimize=True, progressive=False, subsampling=0)
        data = buf.getvalue()
        if best is None or abs(len(data) - target) < abs(len(best) - target):
            best = data
    return best


def c_array(name, data):
    lines = ["alignas(4) const unsigned char %s[%d] = {" % (name, len(data))]
    for i in range(0, len(data), 24):
        lines.append("  " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    return "\n".join(lines)


def dictionary_size(size):
    """The smallest dictionary of 2^n or 2^n + 2^(n-1) bytes holding `size`
    bytes: the decoder allocates the whole dictionary the header names."""
    n = 12
    while True:
        for d in (1 << n, (1 << n) + (1 << (n - 1))):
            if d >= size:
                return d
        n += 1


def lzma_bytes(data):
    """data as one .lzma ("alone") stream. lc=0 lp=2 pb=2: the pixels are
    four-byte units, whose position within the unit predicts them best."""
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME,
                "dict_size": dictionary_size(len(data)), "lc": 0, "lp": 2, "pb": 2}]
    return lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters)


def write_unit(out, streams, files):
    """streams: (stream name, [(picture name, image)]), each stream's pictures
    kept one after another in it."""
    parts = ["// Generated by tools/images/generate_images.py. Do not edit.",
             '#include "embedded/embedded_data.h"', "",
             "namespace lzelvo_setup {", "namespace embedded {", "namespace {"]
    pictures = []
    sizes = []
    for stream, raw in streams:
        pixels = b""
        for name, img in raw:
            data = img.convert("RGBA").tobytes()
            pictures.append((name, stream, len(pixels), img))
            pixels += data
        sizes.append((stream, len(pixels)))
        parts.append(c_array(stream + "Data", lzma_bytes(pixels)))
    for name, _, data in files:
        parts.append(c_array(name + "Data", data))
    parts.append("}  // namespace")
    for stream, size in sizes:
        parts.append("const PictureStream %s = {%sData, sizeof %sData, %d};" % (stream, stream, stream, size))
    for name, stream, offset, img in pictures:
        parts.append("const RawPicture %s = {&%s, %d, %d, %d};" % (name, stream, offset, img.width, img.height))
    for name, fname, data in files:
        parts.append('const EmbeddedFile %s = {"%s", %sData, %d};' % (name, fname, name, len(data)))
    parts += ["}  // namespace embedded", "}  // namespace lzelvo_setup", ""]
    text = "\n".join(parts)
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, out)


def main(argv):
    out = argv[1]
    preview = None
    fonts_out = None
    fonts = []
    i = 2
    while i < len(argv):
        if argv[i] == "--preview":
            preview = argv[i + 1]
            i += 2
        elif argv[i] == "--fonts-out":
            fonts_out = argv[i + 1]
            i += 2
        elif argv[i] == "--font":
            name, path = argv[i + 1].split("=", 1)
            fonts.append((name, path))
            i += 2
        else:
            raise SystemExit("unknown argument " + argv[i])

    global SCALE
    streams = []
    files = []
    for SCALE, suffix in SCALES:
        left, centre, right = progress_pieces()
        streams.append(("kPictures%d" % int(SCALE * 100), [(name + suffix, img) for name, img in [
            ("kBackground", background()),
            ("kPrimaryButton", primary_button(False)),
            ("kPrimaryButtonHover", primary_button(True)),
            ("kButtonDisabled", disabled_button()),
            ("kSecondaryButton", secondary_button(False)),
            ("kSecondaryButtonHover", secondary_button(True)),
            ("kFolderButton", folder_button(False)),
            ("kFolderButtonHover", folder_button(True)),
            ("kPathField", path_field()),
            ("kFolderIcon", folder_icon()),
            ("kGearIcon", gear_icon()),
            ("kWarningIcon", warning_icon()),
            ("kProgressTrack", progress_track()),
            ("kCloseIcon", close_icon(0xC8C8E0)),
            ("kCloseIconHover", close_icon(0x9797BB)),
            ("kMinimizeIcon", minimise_icon(0xC8C8E0)),
            ("kMinimizeIconHover", minimise_icon(0x9797BB)),
            ("kProgressLeft", left),
            ("kProgressCenter", centre),
            ("kProgressRight", right),
            ("kCheckboxActive", checkbox("active")),
            ("kCheckboxActiveHover", checkbox("active_hover")),
            ("kCheckboxNormal", checkbox("normal")),
            ("kCheckboxNormalHover", checkbox("normal_hover")),
            ("kCheckboxDisabled", checkbox("disabled")),
        ]]))
        if suffix in SPLASH_BYTES:
            files.append(("kSplashJpg" + suffix, "splash%s.jpg" % suffix,
                          jpeg_bytes(splash(), SPLASH_BYTES[suffix])))
    SCALE = 1.0
    streams.append(("kIconPictures", [("kWindowIcon", window_icon())]))
    font_files = []
    for name, path in fonts:
        with open(path, "rb") as f:
            font_files.append((name, os.path.basename(path), f.read()))
    if fonts_out:
        write_unit(fonts_out, [], font_files)
        write_unit(out, streams, files)
    else:
        write_unit(out, streams, files + font_files)

    if preview:
        os.makedirs(preview, exist_ok=True)
        for name, img in [picture for _, raw in streams for picture in raw]:
            img.save(os.path.join(preview, name + ".png"))
        for name, fname, data in files:
            if fname.endswith((".png", ".jpg")):
                with open(os.path.join(preview, fname), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main(sys.argv)
