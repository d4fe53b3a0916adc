#!/usr/bin/env python3
"""Draws every picture of the setup window and writes them, with the two
embedded fonts, into one C++ unit of byte arrays.

Usage: generate_images.py OUT.cpp [--preview DIR] [--font NAME=PATH ...]

Raw pictures are stored as RGBA bytes (rows top to bottom), PNG and JPEG
pictures as complete files. Shapes are drawn four times larger and scaled
down, which gives anti-aliased edges. The output is deterministic: the same
inputs give the same bytes, so the build only recompiles when this script
changes.
"""

import io
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SS = 4  # supersampling factor


def rgb(value):
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def downscale(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def rounded(w, h, radius, fill, outline=None, width=1):
    """A rounded rectangle covering the whole picture, anti-aliased."""
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    box = (0, 0, w * SS - 1, h * SS - 1)
    if outline is not None:
        d.rounded_rectangle(box, radius * SS, fill=outline)
        inner = (width * SS, width * SS, w * SS - 1 - width * SS, h * SS - 1 - width * SS)
        d.rounded_rectangle(inner, max(0, (radius - width)) * SS, fill=fill or (0, 0, 0, 0))
    else:
        d.rounded_rectangle(box, radius * SS, fill=fill)
    return downscale(img, w, h)


def vertical_gradient(w, h, top, bottom):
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
    d.line([(0, 1), (w, 1)], fill=mix(top, (255, 255, 255), 0.25) + (255,))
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
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def folder_icon():
    img, d = glyph_canvas(24)
    s = SS
    white = (255, 255, 255, 255)
    # tab and body of a folder
    d.rounded_rectangle((2 * s, 5 * s, 11 * s, 9 * s), 1.5 * s, fill=white)
    d.rounded_rectangle((2 * s, 7 * s, 22 * s, 20 * s), 2 * s, fill=white)
    d.rectangle((3.5 * s, 9.5 * s, 20.5 * s, 10.5 * s), fill=(255, 255, 255, 0))
    return downscale(img, 24, 24)


def gear_icon():
    img, d = glyph_canvas(24)
    s = SS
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
    img, d = glyph_canvas(16)
    s = SS
    d.ellipse((0.5 * s, 0.5 * s, 15.5 * s, 15.5 * s), fill=rgb(0xF14E6E) + (255,))
    hole = (0, 0, 0, 0)
    d.rounded_rectangle((7 * s, 3.5 * s, 9 * s, 9.8 * s), 1 * s, fill=hole)
    d.ellipse((7 * s, 11 * s, 9 * s, 13 * s), fill=hole)
    return downscale(img, 16, 16)


def close_icon(color):
    img, d = glyph_canvas(16)
    s = SS
    d.line((3 * s, 3 * s, 13 * s, 13 * s), fill=rgb(color) + (255,), width=int(1.6 * s))
    d.line((13 * s, 3 * s, 3 * s, 13 * s), fill=rgb(color) + (255,), width=int(1.6 * s))
    return downscale(img, 16, 16)


def minimise_icon(color):
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    ImageDraw.Draw(img).rectangle((3, 8, 12, 9), fill=rgb(color) + (255,))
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
    left = bar.crop((0, 0, 10, 20))
    right = bar.crop((14, 0, 24, 20))
    centre = vertical_gradient(4, 20, GREEN_TOP, GREEN_BOTTOM)
    return left, centre, right


def checkbox(kind):
    size = 16
    img, d = glyph_canvas(size)
    s = SS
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

def ridge(rng, width, base, amplitude, roughness, octaves=5):
    """Heights of a hill line (one per column), from summed random waves."""
    waves = []
    amp = amplitude
    freq = 1.0 / width
    for _ in range(octaves):
        waves.append((amp, freq * rng.uniform(0.8, 1.3), rng.uniform(0, 2 * math.pi)))
        amp *= roughness
        freq *= 2.1
    heights = []
    for x in range(width):
        hgt = base
        for a, f, p in waves:
            hgt += a * math.sin(2 * math.pi * f * x * 1.7 + p)
        heights.append(hgt)
    return heights


def layer_from_heights(w, h, heights, top_color, bottom_color, depth):
    """A hill layer: filled below its ridge, shaded from ridge to foot."""
    grad = vertical_gradient(w, h, top_color, bottom_color)
    mask = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(mask)
    pts = [(x, heights[x]) for x in range(w)] + [(w - 1, h), (0, h)]
    d.polygon(pts, fill=255)
    # The ridge line catches the light from the west.
    rim = Image.new("L", (w, h), 0)
    ImageDraw.Draw(rim).line([(x, heights[x]) for x in range(w)], fill=int(160 * depth), width=SS)
    rim = rim.filter(ImageFilter.GaussianBlur(SS * 0.8))
    layer = grad.copy()
    layer.putalpha(mask)
    glow = Image.new("RGBA", (w, h), (255, 196, 120, 0))
    glow.putalpha(ImageChops.multiply(rim, mask))
    return Image.alpha_composite(layer, glow)


def pine(draw, x, base, height, color):
    w = height * 0.32
    steps = 4
    for i in range(steps):
        top = base - height + i * height * 0.18
        bottom = base - height * (0.55 - i * 0.15)
        half = w * (0.45 + i * 0.2) / 1.2
        draw.polygon([(x, top), (x - half, bottom), (x + half, bottom)], fill=color)
    draw.rectangle((x - height * 0.03, base - height * 0.2, x + height * 0.03, base), fill=color)


def splash():
    rng = random.Random(20261216)
    W, H = 200, 423
    w, h = W * SS // 2, H * SS // 2  # painted at twice the size
    s = w / W
    horizon = int(h * 0.50)

    # Sky: deep indigo overhead, violet, rose and then amber at the horizon.
    stops = [(0.0, (14, 14, 38)), (0.22, (36, 30, 78)), (0.40, (104, 58, 112)),
             (0.52, (214, 112, 88)), (0.60, (248, 178, 96)), (0.66, (255, 214, 140))]
    sky = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(sky)
    for y in range(h):
        t = y / h
        for i in range(len(stops) - 1):
            if stops[i][0] <= t <= stops[i + 1][0]:
                u = (t - stops[i][0]) / (stops[i + 1][0] - stops[i][0])
                u = u * u * (3 - 2 * u)
                c = mix(stops[i][1], stops[i + 1][1], u)
                break
        else:
            c = stops[-1][1]
        d.line([(0, y), (w, y)], fill=c + (255,))

    # Stars, brighter and more of them higher up.
    stars = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(stars)
    for _ in range(170):
        x = rng.uniform(0, w)
        y = (rng.random() ** 1.8) * horizon * 0.75
        fade = 1 - y / (horizon * 0.75)
        a = int(255 * fade * rng.uniform(0.35, 1.0))
        r = rng.choice((0.5, 0.6, 0.8, 1.0, 1.3)) * s
        tint = rng.choice(((255, 255, 255), (255, 236, 210), (210, 220, 255)))
        sd.ellipse((x - r, y - r, x + r, y + r), fill=tint + (a,))
    glowing = stars.filter(ImageFilter.GaussianBlur(1.5 * s))
    sky = Image.alpha_composite(sky, glowing)
    sky = Image.alpha_composite(sky, stars)
    # A few bright stars with a soft cross.
    for _ in range(5):
        x = rng.uniform(w * 0.1, w * 0.9)
        y = rng.uniform(h * 0.03, horizon * 0.45)
        star = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        st = ImageDraw.Draw(star)
        arm = rng.uniform(4, 7) * s
        st.line((x - arm, y, x + arm, y), fill=(255, 244, 225, 150), width=1)
        st.line((x, y - arm, x, y + arm), fill=(255, 244, 225, 150), width=1)
        st.ellipse((x - 1.3 * s, y - 1.3 * s, x + 1.3 * s, y + 1.3 * s), fill=(255, 250, 240, 255))
        sky = Image.alpha_composite(sky, star.filter(ImageFilter.GaussianBlur(0.5 * s)))

    # The setting sun: a soft glow in the notch of the valley.
    sun_x, sun_y = w * 0.56, horizon + h * 0.035
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    for radius, alpha, col in ((95, 70, (255, 150, 70)), (55, 110, (255, 190, 110)),
                               (26, 200, (255, 226, 160)), (11, 255, (255, 246, 214))):
        rr = radius * s
        gd.ellipse((sun_x - rr, sun_y - rr, sun_x + rr, sun_y + rr), fill=col + (alpha,))
    glow = glow.filter(ImageFilter.GaussianBlur(9 * s))
    sky = Image.alpha_composite(sky, glow)

    # Thin clouds lit from below.
    clouds = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    cd = ImageDraw.Draw(clouds)
    for i in range(9):
        cy = horizon - rng.uniform(0.06, 0.22) * h
        cx = rng.uniform(-0.1, 1.1) * w
        cw = rng.uniform(0.35, 0.8) * w
        chh = rng.uniform(2.5, 5) * s
        col = mix((255, 170, 120), (170, 90, 130), (horizon - cy) / (0.22 * h))
        cd.ellipse((cx - cw / 2, cy - chh, cx + cw / 2, cy + chh), fill=col + (70,))
    sky = Image.alpha_composite(sky, clouds.filter(ImageFilter.GaussianBlur(3 * s)))

    scene = sky
    # Hill layers from far to near: hazy violet to near-black blue.
    layers = [
        # base height, amplitude, roughness, ridge colour, foot colour, rim, mist
        (0.470, 0.050, 0.45, (150, 92, 120), (190, 120, 110), 0.9, 0.60),
        (0.520, 0.060, 0.50, (104, 62, 100), (150, 92, 100), 0.8, 0.50),
        (0.585, 0.070, 0.50, (66, 42, 82), (98, 60, 86), 0.65, 0.42),
        (0.665, 0.080, 0.55, (40, 28, 62), (54, 36, 66), 0.5, 0.30),
        (0.770, 0.090, 0.55, (24, 20, 44), (30, 24, 48), 0.35, 0.0),
    ]
    river_top = horizon + h * 0.035
    for idx, (base, amp, rough, ctop, cbot, rim, mist) in enumerate(layers):
        heights = ridge(rng, w, base * h, amp * h, rough)
        # Open a valley in the middle so the river can be seen winding away.
        for x in range(w):
            u = (x / w - 0.56) / 0.30
            dip = math.exp(-u * u) * amp * h * (1.4 if idx < 3 else 0.6)
            heights[x] += dip
        layer = layer_from_heights(w, h, heights, ctop, cbot, rim)
        if idx == 4:
            # Pines on the nearest ridge.
            pd = ImageDraw.Draw(layer)
            x = rng.uniform(0, 6) * s
            while x < w:
                hx = int(min(w - 1, max(0, x)))
                if abs(x / w - 0.56) > 0.2:
                    pine(pd, x, heights[hx] + 2 * s, rng.uniform(16, 30) * s, (16, 14, 30, 255))
                x += rng.uniform(5, 11) * s
        scene = Image.alpha_composite(scene, layer)
        if mist > 0:
            band = Image.new("RGBA", (w, h), (0, 0, 0, 0))
            bd = ImageDraw.Draw(band)
            my = base * h + amp * h * 1.2
            for _ in range(6):
                mx = rng.uniform(-0.2, 1.2) * w
                mw = rng.uniform(0.5, 1.0) * w
                mh = rng.uniform(3, 7) * s
                bd.ellipse((mx - mw / 2, my - mh, mx + mw / 2, my + mh),
                           fill=(255, 206, 170, int(120 * mist)))
            scene = Image.alpha_composite(scene, band.filter(ImageFilter.GaussianBlur(6 * s)))
        if idx == 2:
            # The river of light, painted between the middle layers so the
            # near hills hide parts of its bends.
            river = Image.new("RGBA", (w, h), (0, 0, 0, 0))
            rd = ImageDraw.Draw(river)
            left, right = [], []
            y = river_top
            while y <= h:
                t = (y - river_top) / (h - river_top)
                centre = w * 0.56 + math.sin(t * 5.2 + 0.4) * w * 0.22 * t
                half = (1.5 + 52 * t ** 1.5) * s
                left.append((centre - half, y))
                right.append((centre + half, y))
                y += s
            rd.polygon(left + right[::-1], fill=(255, 214, 150, 255))
            river = river.filter(ImageFilter.GaussianBlur(0.6 * s))
            shine = river.filter(ImageFilter.GaussianBlur(7 * s))
            shine.putalpha(shine.getchannel("A").point(lambda v: v * 0.7))
            scene = Image.alpha_composite(scene, shine)
            scene = Image.alpha_composite(scene, river)
            # Ripples: darker strokes across the water.
            rip = Image.new("RGBA", (w, h), (0, 0, 0, 0))
            rpd = ImageDraw.Draw(rip)
            for _ in range(120):
                t = rng.random() ** 0.7
                yy = river_top + t * (h - river_top)
                centre = w * 0.56 + math.sin(t * 5.2 + 0.4) * w * 0.22 * t
                half = (1.5 + 52 * t ** 1.5) * s
                xx = centre + rng.uniform(-0.8, 0.8) * half
                ln = rng.uniform(0.2, 0.5) * half
                rpd.line((xx - ln, yy, xx + ln, yy), fill=(200, 120, 70, 110), width=max(1, int(s * 0.6)))
            rip_mask = river.getchannel("A")
            rip.putalpha(ImageChops.multiply(rip.getchannel("A"), rip_mask))
            scene = Image.alpha_composite(scene, rip)

    # Warm light spilling across the valley floor and a cool vignette.
    light = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ld = ImageDraw.Draw(light)
    ld.ellipse((sun_x - 0.9 * w, sun_y - 0.12 * h, sun_x + 0.9 * w, sun_y + 0.18 * h), fill=(255, 170, 90, 60))
    scene = Image.alpha_composite(scene, light.filter(ImageFilter.GaussianBlur(20 * s)))

    vignette = Image.new("L", (w, h), 0)
    vd = ImageDraw.Draw(vignette)
    vd.ellipse((-0.45 * w, -0.15 * h, 1.45 * w, 1.05 * h), fill=255)
    vignette = vignette.filter(ImageFilter.GaussianBlur(30 * s))
    dark = Image.new("RGBA", (w, h), (12, 10, 26, 255))
    scene = Image.composite(scene, dark, vignette)

    # The foot of the picture melts into the window's own colour, so the
    # artwork has no hard bottom or right edge against the pages.
    fade = Image.new("RGBA", (w, h), BG + (0,))
    fade_alpha = Image.new("L", (w, h), 0)
    fd = ImageDraw.Draw(fade_alpha)
    for y in range(h):
        t = (y - 0.86 * h) / (0.14 * h)
        a = 0 if t <= 0 else min(1.0, t) ** 1.4
        fd.line([(0, y), (w, y)], fill=int(235 * a))
    edge = Image.new("L", (w, h), 0)
    ed = ImageDraw.Draw(edge)
    for x in range(w):
        t = (x - 0.93 * w) / (0.07 * w)
        a = 0 if t <= 0 else min(1.0, t) ** 1.5
        ed.line([(x, 0), (x, h)], fill=int(170 * a))
    fade.putalpha(ImageChops.lighter(fade_alpha, edge))
    scene = Image.alpha_composite(scene, fade)

    # A painter's touch: soften, then add a little grain.
    scene = scene.convert("RGB").filter(ImageFilter.SMOOTH_MORE)
    scene = scene.resize((W, H), Image.LANCZOS)
    noise = Image.effect_noise((W, H), 6).convert("RGB")
    scene = ImageChops.add(scene, noise, scale=1.0, offset=-128)
    return scene


# --------------------------------------------------------------------------
# Window icon: a small amber emblem for window managers that show one.

def window_icon():
    size = 48
    img, d = glyph_canvas(size)
    s = SS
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


def jpeg_bytes(img, target=43762):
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


def main(argv):
    out = argv[1]
    preview = None
    fonts = []
    i = 2
    while i < len(argv):
        if argv[i] == "--preview":
            preview = argv[i + 1]
            i += 2
        elif argv[i] == "--font":
            name, path = argv[i + 1].split("=", 1)
            fonts.append((name, path))
            i += 2
        else:
            raise SystemExit("unknown argument " + argv[i])

    raw = [
        ("kBackground", background()),
        ("kPrimaryButton", primary_button(False)),
        ("kPrimaryButtonHover", primary_button(True)),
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
        ("kWindowIcon", window_icon()),
    ]
    left, centre, right = progress_pieces()
    files = [
        ("kButtonDisabledPng", "image_button_disabled.png", png_bytes(disabled_button())),
        ("kProgressLeftPng", "image_progress_left.png", png_bytes(left)),
        ("kProgressCenterPng", "image_progress_center.png", png_bytes(centre)),
        ("kProgressRightPng", "image_progress_right.png", png_bytes(right)),
        ("kCheckboxActivePng", "image_checkbox_active.png", png_bytes(checkbox("active"))),
        ("kCheckboxActiveHoverPng", "image_checkbox_active_hover.png", png_bytes(checkbox("active_hover"))),
        ("kCheckboxNormalPng", "image_checkbox_normal.png", png_bytes(checkbox("normal"))),
        ("kCheckboxNormalHoverPng", "image_checkbox_normal_hover.png", png_bytes(checkbox("normal_hover"))),
        ("kCheckboxDisabledPng", "image_checkbox_disabled.png", png_bytes(checkbox("disabled"))),
        ("kSplashJpg", "splash.jpg", jpeg_bytes(splash())),
    ]
    for name, path in fonts:
        with open(path, "rb") as f:
            files.append((name, os.path.basename(path), f.read()))

    parts = ["// Generated by tools/images/generate_images.py. Do not edit.",
             '#include "gui/embedded_data.h"', "",
             "namespace lzelvo_setup {", "namespace embedded {", "namespace {"]
    for name, img in raw:
        parts.append(c_array(name + "Data", img.convert("RGBA").tobytes()))
    for name, _, data in files:
        parts.append(c_array(name + "Data", data))
    parts.append("}  // namespace")
    for name, img in raw:
        parts.append("const RawPicture %s = {%sData, %d, %d};" % (name, name, img.width, img.height))
    for name, fname, data in files:
        parts.append('const EmbeddedFile %s = {"%s", %sData, %d};' % (name, fname, name, len(data)))
    parts += ["}  // namespace embedded", "}  // namespace lzelvo_setup", ""]
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(parts))
    os.replace(tmp, out)

    if preview:
        os.makedirs(preview, exist_ok=True)
        for name, img in raw:
            img.save(os.path.join(preview, name + ".png"))
        for name, fname, data in files:
            if fname.endswith((".png", ".jpg")):
                with open(os.path.join(preview, fname), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main(sys.argv)
