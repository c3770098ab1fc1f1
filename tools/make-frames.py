#!/usr/bin/env python3
"""Writes the seventeen 32 x 32 animation frames (a disc turning) as SVG files.

Frame 0 is also the window icon. Run from the repository root:
    python3 tools/make-frames.py
The output is committed in resources/icons/, so the build never runs this.
"""
import math
import pathlib

FRAMES = 17
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "icons"

# Coloured sectors of the disc's recorded area: start angle, span, colour.
SECTORS = [(0, 50, "#e8453c"), (50, 40, "#f6b53d"), (180, 50, "#3d8fe8"), (230, 40, "#46b96b")]


def point(angle, radius):
    a = math.radians(angle - 90)  # 0 degrees at twelve o'clock, clockwise
    return 16 + radius * math.cos(a), 16 + radius * math.sin(a)


def sector(start, span, inner, outer, colour):
    x1, y1 = point(start, outer)
    x2, y2 = point(start + span, outer)
    x3, y3 = point(start + span, inner)
    x4, y4 = point(start, inner)
    return (f'    <path d="M{x1:.2f} {y1:.2f} A{outer} {outer} 0 0 1 {x2:.2f} {y2:.2f} '
            f'L{x3:.2f} {y3:.2f} A{inner} {inner} 0 0 0 {x4:.2f} {y4:.2f} Z" '
            f'fill="{colour}" fill-opacity="0.8"/>')


def frame(n):
    angle = n * 360.0 / FRAMES
    paths = "\n".join(sector(s, w, 5.5, 13.8, c) for s, w, c in SECTORS)
    hx, hy = point(angle + 300, 9.5)
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <defs>
    <radialGradient id="silver" cx="16" cy="16" r="15" gradientUnits="userSpaceOnUse">
      <stop offset="0.3" stop-color="#f7f9fb"/>
      <stop offset="1" stop-color="#a9b3be"/>
    </radialGradient>
  </defs>
  <circle cx="16" cy="16" r="14.5" fill="url(#silver)" stroke="#4d5660" stroke-width="1"/>
  <g transform="rotate({angle:.3f} 16 16)">
{paths}
  </g>
  <circle cx="{hx:.2f}" cy="{hy:.2f}" r="1.6" fill="#ffffff" fill-opacity="0.9"/>
  <circle cx="16" cy="16" r="5.5" fill="#dde3ea" stroke="#4d5660" stroke-width="0.8"/>
  <circle cx="16" cy="16" r="2.2" fill="#ffffff" stroke="#4d5660" stroke-width="0.8"/>
</svg>
'''


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for n in range(FRAMES):
        (OUT / f"frame{n:02d}.svg").write_text(frame(n))


if __name__ == "__main__":
    main()
