#!/usr/bin/env python3
"""Draws the three ensemble pictures (900 x 450, 8-bit RGB, no alpha) of the hub's artwork.

Each picture is a made-up instrument panel: knobs, faders, a display and printed labels. The
drawing is written as ImageMagick MVG commands and rendered by ImageMagick's `convert`
(Debian: imagemagick, fonts-dejavu-core). Output is deterministic (fixed noise seed, no time
chunks), so running the script again reproduces the committed files byte for byte on the
same ImageMagick version.

    python3 resources/make-artwork.py            # writes next to this script
    python3 resources/make-artwork.py OUTDIR

The SVG logos beside the pictures are written by hand and are not produced here.
"""

import math
import os
import shutil
import subprocess
import sys

WIDTH, HEIGHT = 900, 450
SANS = "DejaVu-Sans"
SANS_BOLD = "DejaVu-Sans-Bold"
MONO = "DejaVu-Sans-Mono"

# Knob sweep: 0 at seven o'clock, 1 at five o'clock (screen angles, degrees, y down).
SWEEP_START, SWEEP = 135.0, 270.0


def q(text):
    return "'" + text.replace("'", "\\'") + "'"


def polar(cx, cy, r, degrees):
    a = math.radians(degrees)
    return cx + r * math.cos(a), cy + r * math.sin(a)


class Panel:
    def __init__(self):
        self.cmds = []

    def add(self, *parts):
        self.cmds.append(" ".join(str(p) for p in parts))

    # primitives -----------------------------------------------------------------------------

    def style(self, fill="none", stroke="none", width=1.0):
        self.add("fill", q(fill), "stroke", q(stroke), "stroke-width", width)

    def rect(self, x, y, w, h, fill, radius=0, stroke="none", width=1.0):
        self.style(fill, stroke, width)
        if radius:
            self.add("roundrectangle", f"{x},{y} {x + w},{y + h} {radius},{radius}")
        else:
            self.add("rectangle", f"{x},{y} {x + w},{y + h}")

    def circle(self, cx, cy, r, fill, stroke="none", width=1.0):
        self.style(fill, stroke, width)
        self.add("circle", f"{cx:.2f},{cy:.2f} {cx + r:.2f},{cy:.2f}")

    def line(self, x0, y0, x1, y1, colour, width=1.0):
        self.style("none", colour, width)
        self.add("line", f"{x0:.2f},{y0:.2f} {x1:.2f},{y1:.2f}")

    def polyline(self, points, colour, width=1.0):
        # a path, not a polyline: ImageMagick closes polylines
        self.style("none", colour, width)
        self.add("stroke-linejoin round")
        self.add("path", q("M " + " L ".join(f"{x:.2f},{y:.2f}" for x, y in points)))
        self.add("stroke-linejoin miter")

    def arc(self, cx, cy, r, a0, a1, colour, width):
        if a1 - a0 < 0.5:
            return
        x0, y0 = polar(cx, cy, r, a0)
        x1, y1 = polar(cx, cy, r, a1)
        large = 1 if a1 - a0 > 180 else 0
        self.style("none", colour, width)
        self.add("stroke-linecap round")
        self.add("path", q(f"M {x0:.2f},{y0:.2f} A {r},{r} 0 {large} 1 {x1:.2f},{y1:.2f}"))
        self.add("stroke-linecap butt")

    def text(self, x, y, s, colour, size, font=SANS_BOLD, anchor="start", kerning=0.0):
        self.add("stroke none fill", q(colour), "font", font, "font-size", size,
                 "kerning", kerning, "text-anchor", anchor, "text", f"{x},{y}", q(s))

    # parts ----------------------------------------------------------------------------------

    def screw(self, cx, cy):
        self.circle(cx + 0.6, cy + 0.8, 5.2, "rgba(0,0,0,0.45)")
        self.circle(cx, cy, 5, "#9a9ca2")
        self.circle(cx + 0.5, cy + 0.5, 4, "#7b7e85")
        self.line(cx - 3.2, cy - 1.4, cx + 3.2, cy + 1.4, "#45474c", 1.4)

    def knob(self, cx, cy, r, value, label, skirt, cap, pointer, ticks, label_colour,
             accent=None, size=10):
        for i in range(11):
            a = SWEEP_START + SWEEP * i / 10
            x0, y0 = polar(cx, cy, r + 5, a)
            x1, y1 = polar(cx, cy, r + (10 if i in (0, 5, 10) else 8), a)
            self.line(x0, y0, x1, y1, ticks, 1.2)
        if accent:
            self.arc(cx, cy, r + 5, SWEEP_START, SWEEP_START + SWEEP * value, accent, 2.4)
        self.circle(cx + 2, cy + 3.5, r + 1, "rgba(0,0,0,0.42)")
        self.circle(cx, cy, r, skirt)
        self.circle(cx - 0.8, cy - 1.0, r * 0.78, lighten(cap, 0.35))
        self.circle(cx + 0.4, cy + 0.6, r * 0.76, cap)
        self.circle(cx - r * 0.22, cy - r * 0.26, r * 0.32, "rgba(255,255,255,0.06)")
        a = SWEEP_START + SWEEP * value
        x0, y0 = polar(cx, cy, r * 0.28, a)
        x1, y1 = polar(cx, cy, r * 0.72, a)
        self.add("stroke-linecap round")
        self.line(x0, y0, x1, y1, pointer, max(2.0, r * 0.12))
        self.add("stroke-linecap butt")
        if label:
            self.text(cx, cy + r + 24, label, label_colour, size, anchor="middle", kerning=1.2)

    def fader(self, x, top, height, value, label, slot, cap, mark, ticks, label_colour):
        for i in range(9):
            y = top + height * i / 8
            self.line(x - 16, y, x - (9 if i % 4 else 6), y, ticks, 1.0)
            self.line(x + 9 if i % 4 else x + 6, y, x + 16, y, ticks, 1.0)
        self.rect(x - 3, top - 4, 6, height + 8, slot, 3)
        y = top + height * (1 - value)
        self.rect(x - 13 + 1.5, y - 9 + 2.5, 26, 18, "rgba(0,0,0,0.45)", 3)
        self.rect(x - 13, y - 9, 26, 18, cap, 3)
        self.rect(x - 13, y - 9, 26, 6, lighten(cap, 0.18), 3)
        self.line(x - 11, y, x + 11, y, mark, 2)
        self.text(x, top + height + 30, label, label_colour, 10, anchor="middle", kerning=1.2)

    def led(self, cx, cy, on, colour, off="#2a2c31"):
        if on:
            self.circle(cx, cy, 7, with_alpha(colour, 0.18))
            self.circle(cx, cy, 3.6, colour)
            self.circle(cx - 1, cy - 1, 1.3, "rgba(255,255,255,0.7)")
        else:
            self.circle(cx, cy, 3.6, off)

    def glow_line(self, points, colour):
        self.polyline(points, with_alpha(colour, 0.16), 7)
        self.polyline(points, with_alpha(colour, 0.35), 3.5)
        self.polyline(points, colour, 1.6)


def lighten(colour, amount):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    mix = lambda c: int(c + (255 - c) * amount)
    return f"#{mix(r):02x}{mix(g):02x}{mix(b):02x}"


def with_alpha(colour, alpha):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return f"rgba({r},{g},{b},{alpha})"


def wave(x, y, w, h, fn, steps=220):
    return [(x + w * i / steps, y + h * 0.5 - h * 0.42 * fn(i / steps)) for i in range(steps + 1)]


# The three panels -------------------------------------------------------------------------------

def mirel_cax(p):
    """Charcoal metal between walnut cheeks, amber display, two oscillator rows, a step row."""
    amber = "#ffb23e"
    ink = "#d9dbe0"
    dim = "#8d919b"

    for x in (0, WIDTH - 38):
        p.rect(x, 0, 38, HEIGHT, "#3a2417")
        for i in range(13):
            gx = x + 3 + i * 2.7 + (i % 3)
            p.line(gx, 0, gx + (1.5 if i % 2 else -1.5), HEIGHT, "rgba(0,0,0,0.18)", 1.0)
        p.line(x + (37 if x == 0 else 0.5), 0, x + (37 if x == 0 else 0.5), HEIGHT, "rgba(0,0,0,0.6)", 1.5)

    for sx, sy in ((52, 14), (WIDTH - 52, 14), (52, HEIGHT - 14), (WIDTH - 52, HEIGHT - 14)):
        p.screw(sx, sy)

    # Names stay clear of the top corners: the hub lays its badge on the left one and the
    # detail panel its close button on the right one.
    p.text(770, 52, "MIREL CAX", ink, 26, anchor="end", kerning=5)
    p.text(766, 72, "DUAL CHAOS OSCILLATOR  /  SEQUENCER", dim, 10, anchor="end", kerning=2)
    p.line(70, 86, WIDTH - 70, 86, "rgba(255,255,255,0.10)", 1)

    # display
    dx, dy, dw, dh = 70, 104, 300, 170
    p.rect(dx - 6, dy - 6, dw + 12, dh + 12, "#111215", 10)
    p.rect(dx, dy, dw, dh, "#1e1608", 6)
    for i in range(1, 6):
        p.line(dx + dw * i / 6, dy + 6, dx + dw * i / 6, dy + dh - 6, "rgba(255,178,62,0.08)")
    for i in range(1, 4):
        p.line(dx + 6, dy + dh * i / 4, dx + dw - 6, dy + dh * i / 4, "rgba(255,178,62,0.08)")
    p.glow_line(wave(dx + 10, dy + 18, dw - 20, dh * 0.55,
                     lambda t: math.sin(t * 13) * 0.7 + math.sin(t * 31 + 1) * 0.25), amber)
    p.glow_line(wave(dx + 10, dy + dh * 0.45, dw - 20, dh * 0.5,
                     lambda t: (2 * ((t * 6) % 1) - 1) * 0.8 * (1 - 0.5 * t)), "#ffd890")
    p.text(dx + 12, dy + dh - 12, "A  2.41 Hz   B  0.73", amber, 11, font=MONO)
    p.text(dx + dw - 12, dy + 20, "LORENZ", amber, 11, font=MONO, anchor="end")

    # oscillator rows
    p.text(420, 118, "OSC A", amber, 11, kerning=2)
    p.text(420, 218, "OSC B", amber, 11, kerning=2)
    labels = (("RATE", "SHAPE", "FOLD", "LEVEL"), ("RATE", "SKEW", "CROSS", "LEVEL"))
    values = ((0.62, 0.30, 0.75, 0.55), (0.25, 0.58, 0.42, 0.70))
    for row in range(2):
        for col in range(4):
            p.knob(505 + col * 95, 148 + row * 100, 22, values[row][col], labels[row][col],
                   "#17181b", "#3b3e45", ink, "#5d616b", dim)

    # step row
    p.line(70, 304, WIDTH - 70, 304, "rgba(255,255,255,0.10)", 1)
    p.text(70, 330, "STEPS", dim, 10, kerning=2)
    lit = {0, 3, 4, 7, 8, 10, 12, 15}
    for i in range(16):
        x = 70 + i * 48
        p.led(x + 19, 350, i in lit, amber)
        p.rect(x + 1.5, 364 + 2.5, 36, 40, "rgba(0,0,0,0.45)", 5)
        p.rect(x, 364, 36, 40, "#34363c" if i % 4 else "#44474e", 5)
        p.rect(x, 364, 36, 10, "rgba(255,255,255,0.06)", 5)
        p.text(x + 18, 424, str(i + 1), dim, 9, anchor="middle")


def orlune(p):
    """Pale aluminium, a round night-blue scope, six faders and four large knobs."""
    ink = "#23262d"
    dim = "#5c626e"
    teal = "#33d1c4"
    orange = "#f0782d"

    for sx, sy in ((16, 16), (WIDTH - 16, 16), (16, HEIGHT - 16), (WIDTH - 16, HEIGHT - 16)):
        p.screw(sx, sy)

    p.rect(0, 0, WIDTH, 6, orange)
    p.text(770, 58, "orlune", ink, 34, font=SANS_BOLD, anchor="end", kerning=2)
    p.text(768, 80, "SPECTRAL  DRONE  ENGINE", dim, 10, anchor="end", kerning=3)

    # round scope
    cx, cy, r = 190, 262, 128
    p.circle(cx + 2, cy + 4, r + 10, "rgba(0,0,0,0.25)")
    p.circle(cx, cy, r + 10, "#8d939d")
    p.circle(cx, cy, r + 4, "#1c2233")
    p.circle(cx, cy, r - 2, "#0d1322")
    for k in (0.33, 0.66):
        p.circle(cx, cy, r * k, "none", "rgba(51,209,196,0.12)", 1)
    p.line(cx - r + 8, cy, cx + r - 8, cy, "rgba(51,209,196,0.12)")
    p.line(cx, cy - r + 8, cx, cy + r - 8, "rgba(51,209,196,0.12)")
    pts = []
    for i in range(721):
        t = 2 * math.pi * i / 720
        pts.append((cx + r * 0.74 * math.sin(3 * t + 0.5), cy + r * 0.74 * math.sin(4 * t)))
    p.glow_line(pts, teal)
    p.circle(cx + r * 0.6, cy - r * 0.62, 5, orange)

    # faders
    labels = ("ATK", "DEC", "SUS", "REL", "DRFT", "AIR")
    values = (0.2, 0.55, 0.72, 0.45, 0.3, 0.85)
    p.rect(368, 120, 248, 290, "rgba(0,0,0,0.06)", 8)
    p.text(384, 142, "CONTOUR", dim, 10, kerning=2)
    for i, (label, value) in enumerate(zip(labels, values)):
        p.fader(397 + i * 38, 170, 190, value, label, "#2b2f37",
                "#f4f5f7" if i < 4 else orange, ink if i < 4 else "#ffffff", "#7d838e", dim)

    # big knobs
    labels = ("PARTIALS", "SPREAD", "TILT", "SPACE")
    values = (0.68, 0.35, 0.5, 0.8)
    for i, (label, value) in enumerate(zip(labels, values)):
        kx = 690 + (i % 2) * 130
        ky = 176 + (i // 2) * 150
        p.knob(kx, ky, 36, value, label, "#2a2e36", "#e9ebef", orange, "#7d838e", dim,
               accent=orange if i == 0 else None, size=10)
    p.led(618, 46, True, orange)


def plim_varo(p):
    """Deep indigo, a bar-graph display, a 4 x 4 pad grid and a row of coloured knobs."""
    ink = "#e6e8f5"
    dim = "#8c90b4"
    pink = "#ff5fa2"
    mint = "#5ff2c2"
    violet = "#9b7bff"

    p.rect(20, 20, WIDTH - 40, HEIGHT - 40, "none", 12, "rgba(255,255,255,0.07)", 1.5)
    p.text(470, 64, "PLIM", ink, 28, kerning=4)
    p.text(572, 64, "VARO", pink, 28, kerning=4)
    p.text(472, 84, "GRANULAR PAD SAMPLER", dim, 10, kerning=2.5)

    # display
    dx, dy, dw, dh = 470, 104, 390, 110
    p.rect(dx - 5, dy - 5, dw + 10, dh + 10, "#0a0b18", 10)
    p.rect(dx, dy, dw, dh, "#070812", 6)
    for i in range(32):
        h = (0.5 + 0.45 * math.sin(i * 0.55) * math.cos(i * 0.21)) * (dh - 40)
        x = dx + 14 + i * 11.5
        colour = mint if i % 8 else pink
        p.rect(x, dy + dh - 16 - h, 7, h, with_alpha(colour, 0.85), 1.5)
    p.text(dx + 14, dy + 22, "GRAIN 48 ms   DENS 72", mint, 11, font=MONO)
    p.text(dx + dw - 14, dy + 22, "P-07", pink, 11, font=MONO, anchor="end")

    # pads
    colours = {1: pink, 6: mint, 7: mint, 10: violet, 12: pink, 15: mint}
    for i in range(16):
        x = 46 + (i % 4) * 92
        y = 40 + (i // 4) * 94
        p.rect(x + 2, y + 3, 80, 80, "rgba(0,0,0,0.5)", 8)
        if i in colours:
            p.rect(x - 3, y - 3, 86, 86, with_alpha(colours[i], 0.22), 10)
            p.rect(x, y, 80, 80, colours[i], 8)
            p.rect(x + 6, y + 6, 68, 28, "rgba(255,255,255,0.22)", 5)
        else:
            p.rect(x, y, 80, 80, "#262a4a", 8)
            p.rect(x + 6, y + 6, 68, 28, "rgba(255,255,255,0.05)", 5)
        p.text(x + 10, y + 72, f"{i + 1:02d}", "#0b0c18" if i in colours else dim, 10, font=MONO)

    # knobs
    labels = ("PITCH", "START", "SIZE", "SPRAY", "MIX")
    values = (0.5, 0.22, 0.64, 0.4, 0.78)
    caps = (pink, "#d8dbef", mint, "#d8dbef", violet)
    for i, (label, value) in enumerate(zip(labels, values)):
        p.knob(500 + i * 82, 266, 24, value, label, "#0f1126", caps[i], "#0b0c18", "#4b4f7a", dim,
               accent=caps[i] if i in (0, 2, 4) else None)

    # mode switches
    p.text(470, 362, "MODE", dim, 10, kerning=2)
    for i, name in enumerate(("ONE", "LOOP", "HOLD", "REV")):
        x = 470 + i * 98
        on = i == 1
        p.rect(x, 374, 86, 34, violet if on else "#262a4a", 6)
        p.text(x + 43, 396, name, "#0b0c18" if on else ink, 10, anchor="middle", kerning=1.5)


PANELS = (
    ("mirel-cax.png", mirel_cax, "gradient:#2d3036-#1a1b1f", 0.35),
    ("orlune.png", orlune, "gradient:#d6dae0-#b7bcc5", 0.25),
    ("plim-varo.png", plim_varo, "gradient:#1d2142-#0f1126", 0.25),
)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    convert = shutil.which("convert")
    if convert is None:
        sys.exit("ImageMagick's convert is needed (apt-get install imagemagick)")

    for name, draw, backdrop, noise in PANELS:
        panel = Panel()
        draw(panel)
        subprocess.run([convert, "-size", f"{WIDTH}x{HEIGHT}", backdrop,
                        "-seed", "17", "-attenuate", str(noise), "+noise", "Gaussian",
                        "-motion-blur", "0x6+0",
                        "-draw", " ".join(panel.cmds),
                        "-alpha", "off", "-depth", "8", "-strip",
                        "-define", "png:exclude-chunks=date,time",
                        "PNG24:" + os.path.join(out_dir, name)], check=True)


if __name__ == "__main__":
    main()
