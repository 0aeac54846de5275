#!/usr/bin/env python3
"""Writes Norrin's own artwork as SVG sources (web/art/svg/) and the two SVGs served as they are.

Everything is drawn here from plain geometry: monoline lettermarks and line drawings, so the
pictures belong to this project and render the same everywhere (no fonts involved).
Run render.sh afterwards to turn the sources into the committed PNG and WebP files.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "svg")
PUBLIC = os.path.join(HERE, "..", "public")

# Monoline glyphs on a cap height of 100, drawn as strokes: (advance width, path).
GLYPHS = {
    "B": (62, "M0,50 H30 A25,25 0 0 0 30,0 H0 V100 H35 A25,25 0 0 0 35,50 H30"),
    "D": (68, "M0,0 H20 A48,50 0 0 1 20,100 H0 Z"),
    "E": (56, "M56,0 H0 V100 H56 M0,50 H46"),
    "J": (52, "M52,0 V70 C52,90 42,100 26,100 C11,100 2,91 0,78"),
    "L": (54, "M0,0 V100 H54"),
    "M": (82, "M0,100 V0 L41,66 L82,0 V100"),
    "N": (64, "M0,100 V0 L64,100 V0"),
    "P": (58, "M0,100 V0 H33 A25,25 0 0 1 33,50 H0"),
    "R": (60, "M0,100 V0 H33 A25,25 0 0 1 33,50 H0 M28,50 L60,100"),
    "S": (60, "M57,16 C50,5 40,0 29,0 C13,0 3,11 3,25 C3,41 17,46 30,50 C46,54 60,59 60,76 "
               "C60,91 47,100 30,100 C17,100 6,94 0,83"),
    "T": (70, "M0,0 H70 M35,0 V100"),
    "Y": (70, "M0,0 L35,52 L70,0 M35,52 V100"),
    "3": (58, "M2,12 C9,4 18,0 29,0 C45,0 55,10 55,25 C55,40 44,50 26,50 C45,50 58,60 58,76 "
               "C58,91 46,100 29,100 C17,100 7,96 0,87"),
}
GAP = 24


def word(text, cx, cy, height, stroke, colour):
    """Centres a monoline word at (cx, cy) with the given cap height."""
    width = sum(GLYPHS[c][0] for c in text) + GAP * (len(text) - 1)
    scale = height / 100.0
    x = -width / 2.0
    parts = []
    for c in text:
        adv, d = GLYPHS[c]
        parts.append(f'<path transform="translate({x:.1f} -50)" d="{d}"/>')
        x += adv + GAP
    sw = stroke / scale
    return (f'<g transform="translate({cx} {cy}) scale({scale:.4f})" fill="none" stroke="{colour}" '
            f'stroke-width="{sw:.1f}" stroke-linecap="round" stroke-linejoin="round">'
            + "".join(parts) + "</g>")


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>\n')


def write(name, content, public=False):
    path = os.path.join(PUBLIC if public else OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


# --- The Norrin mark: a spool seen from the side, its strand running off to the right. ---
def mark(size):
    s = size / 64.0
    body = (f'<g transform="scale({s:.4f})">'
            '<rect width="64" height="64" rx="14" fill="#0F766E"/>'
            '<g fill="none" stroke="#FFFFFF" stroke-linecap="round" stroke-linejoin="round">'
            '<circle cx="27" cy="34" r="17" stroke-width="4.5"/>'
            '<circle cx="27" cy="34" r="10.5" stroke-width="2" stroke-opacity="0.55"/>'
            '<circle cx="27" cy="34" r="4" stroke-width="3.5"/>'
            '<path d="M27,17 H44 C48,17 50,19 50,23 V52" stroke-width="3.5"/>'
            '<circle cx="50" cy="53" r="1.2" stroke-width="3.5"/>'
            '</g></g>')
    return svg(size, size, body)


write("favicon.svg", mark(64))
write("apple-touch-icon.svg", mark(180))
write("logo.svg", mark(512))

# --- Maker lettermarks: a round badge with initials. Colours are our own, not the makers'. ---
BRANDS = {
    "bambulab": ("BL", "#475569"),
    "r3d": ("R3D", "#9A3412"),
    "esun": ("ES", "#0E7490"),
    "polymaker": ("PM", "#6D28D9"),
    "sunlu": ("SL", "#A16207"),
}
for name, (letters, colour) in BRANDS.items():
    height = 26 if len(letters) < 3 else 20
    body = (f'<circle cx="32" cy="32" r="31" fill="{colour}"/>'
            + word(letters, 32, 32, height, 5.5, "#FFFFFF"))
    content = svg(64, 64, body)
    write(f"brands/{name}.svg", content, public=name in ("bambulab", "polymaker"))
    if name in ("bambulab", "polymaker"):
        write(f"brands/{name}.svg", content)

# Drawn in black on nothing, so the client can invert it in the dark theme.
write("brands/tinmorry.svg", svg(64, 64,
      '<circle cx="32" cy="32" r="29" fill="none" stroke="#111111" stroke-width="4"/>'
      + word("TM", 32, 32, 24, 5.5, "#111111")))

# --- Shopping channel tiles. ---
CHANNELS = {
    "taobao": ("TB", "#C2410C"),
    "jd": ("JD", "#B91C1C"),
    "pdd": ("PDD", "#BE123C"),
    "douyin": ("DY", "#27272A"),
}
for name, (letters, colour) in CHANNELS.items():
    height = 26 if len(letters) < 3 else 19
    write(f"channels/{name}.svg", svg(64, 64,
          f'<rect x="1" y="1" width="62" height="62" rx="13" fill="{colour}" stroke="#FFFFFF" stroke-opacity="0.18" stroke-width="2"/>'
          + word(letters, 32, 32, height, 5.5, "#FFFFFF")))

# --- Accessory kinds: line drawings on a tinted tile, 96 px cells, in the client's fixed order. ---
TINTS = [("#CCFBF1", "#115E59"), ("#FEF3C7", "#92400E"), ("#E0E7FF", "#3730A3"),
         ("#FFE4E6", "#9F1239"), ("#E2E8F0", "#334155")]


def ring(cx, cy, r, n, rr):
    return "".join(
        f'<circle cx="{cx + r * math.cos(2 * math.pi * i / n):.1f}" '
        f'cy="{cy + r * math.sin(2 * math.pi * i / n):.1f}" r="{rr}"/>' for i in range(n))


def hexagon(cx, cy, r):
    pts = " ".join(f"{cx + r * math.cos(math.pi / 6 + i * math.pi / 3):.1f},"
                   f"{cy + r * math.sin(math.pi / 6 + i * math.pi / 3):.1f}" for i in range(6))
    return f'<polygon points="{pts}"/>'


ACCESSORIES = [
    ("screw", '<rect x="28" y="14" width="40" height="13" rx="4"/>'
              '<path d="M40,27 V70 L48,84 L56,70 V27"/>'
              '<path d="M40,37 L56,33 M40,47 L56,43 M40,57 L56,53 M40,67 L56,63"/>'),
    ("nut", hexagon(48, 48, 32) + '<circle cx="48" cy="48" r="13"/>'),
    ("washer", '<circle cx="48" cy="48" r="31"/><circle cx="48" cy="48" r="12"/>'
               '<path d="M27,30 A27,27 0 0 1 40,22" stroke-opacity="0.5"/>'),
    ("spring", '<path d="M30,16 H66 L30,28 L66,40 L30,52 L66,64 L30,76 H66"/>'),
    ("key", '<path d="M34,16 V66 Q34,78 46,78 H74" stroke-width="9"/>'
            '<path d="M34,16 V66 Q34,78 46,78 H74" stroke="#FFFFFF" stroke-width="2" stroke-opacity="0.7"/>'),
    ("bearing", '<circle cx="48" cy="48" r="33"/><circle cx="48" cy="48" r="13"/>'
                + ring(48, 48, 23, 8, 4.5)),
    ("insert", '<rect x="30" y="20" width="36" height="56" rx="5"/>'
               '<path d="M30,34 L44,20 M30,50 L58,20 M30,66 L66,30 M38,76 L66,46 M54,76 L66,62"/>'
               '<path d="M30,34 L44,20" stroke-opacity="0"/>'),
    ("magnet", '<path d="M28,18 V52 A20,20 0 0 0 68,52 V18" stroke-width="12"/>'
               '<path d="M22,26 H34 M62,26 H74" stroke-width="4"/>'),
    ("board", '<rect x="14" y="22" width="68" height="52" rx="5"/>'
              '<rect x="38" y="36" width="20" height="20" rx="2"/>'
              '<path d="M42,36 V30 M48,36 V30 M54,36 V30 M42,56 V62 M48,56 V62 M54,56 V62"/>'
              '<path d="M22,32 H30 V48 M74,64 H66 V52"/><circle cx="22" cy="64" r="3"/>'),
    ("hotend", '<rect x="22" y="16" width="52" height="24" rx="4"/>'
               + hexagon(48, 50, 12) + '<path d="M40,58 L46,78 H50 L56,58"/>'
               '<path d="M30,28 H42" stroke-opacity="0.6"/>'),
    ("plate", '<path d="M24,30 H84 L72,70 H12 Z"/>'
              '<path d="M39,30 L30,70 M54,30 L45,70 M69,30 L60,70 M20,43 H80 M16,57 H76" stroke-opacity="0.5"/>'),
    ("glue", '<rect x="34" y="34" width="28" height="46" rx="4"/>'
             '<rect x="36" y="16" width="24" height="18" rx="4"/><path d="M34,66 H62"/>'),
    ("sensor", '<rect x="36" y="38" width="24" height="40" rx="4"/><path d="M42,78 V84 M54,78 V84"/>'
               '<path d="M36,26 A16,16 0 0 1 60,26 M28,18 A28,28 0 0 1 68,18"/>'),
    ("dry", '<path d="M48,14 C40,28 28,40 28,56 A20,20 0 0 0 68,56 C68,40 56,28 48,14 Z"/>'
            '<path d="M38,58 A10,10 0 0 0 48,68"/>'),
    ("box", '<path d="M48,14 L80,30 V66 L48,82 L16,66 V30 Z"/><path d="M16,30 L48,46 L80,30 M48,46 V82"/>'),
    ("file", '<path d="M24,74 L62,24" stroke-width="12"/>'
             '<path d="M24,74 L16,84" stroke-width="7"/>'
             '<path d="M36,62 L42,66 M44,52 L50,56 M52,42 L58,46" stroke="#FFFFFF" stroke-width="2.5"/>'),
    ("cloth", '<path d="M18,28 H78 V56 C70,62 62,50 54,56 C46,62 38,50 30,56 C26,59 22,60 18,58 Z"/>'
              '<path d="M18,42 H78" stroke-opacity="0.5"/><path d="M30,68 H66" />'),
    ("needle", '<path d="M22,76 L70,24"/><ellipse cx="72" cy="22" rx="6" ry="3.5" transform="rotate(-47 72 22)"/>'
               '<path d="M18,80 L24,74" stroke-width="2"/>'),
    ("kit", '<rect x="14" y="36" width="68" height="42" rx="5"/><path d="M36,36 V26 H60 V36"/>'
            '<path d="M14,52 H82"/><rect x="42" y="48" width="12" height="8" rx="2"/>'),
    ("jar", '<rect x="30" y="14" width="36" height="12" rx="3"/>'
            '<path d="M34,26 V30 C24,34 24,38 24,46 V76 Q24,82 30,82 H66 Q72,82 72,76 V46 C72,38 72,34 62,30 V26"/>'
            '<path d="M24,54 H72" stroke-opacity="0.5"/>'),
]
assert len(ACCESSORIES) == 20


def accessory_cell(i, body):
    bg, fg = TINTS[i % len(TINTS)]
    return (f'<g transform="translate({i * 96} 0)"><rect x="2" y="2" width="92" height="92" rx="20" fill="{bg}"/>'
            f'<g fill="none" stroke="{fg}" stroke-width="5" stroke-linecap="round" stroke-linejoin="round">'
            f'{body}</g></g>')


for i, (name, body) in enumerate(ACCESSORIES):
    write(f"accessories/{name}.svg", svg(96, 96, accessory_cell(0, body).replace(
        f'fill="{TINTS[0][0]}"', f'fill="{TINTS[i % 5][0]}"').replace(
        f'stroke="{TINTS[0][1]}"', f'stroke="{TINTS[i % 5][1]}"')))
write("accessory-icons.svg", svg(96 * 20, 96,
      "".join(accessory_cell(i, body) for i, (_, body) in enumerate(ACCESSORIES))))


# --- Illustrations of the AI example cards, 800 × 450. ---
def scene(top, bottom, content):
    return svg(800, 450,
               '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
               f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
               '</linearGradient></defs><rect width="800" height="450" fill="url(#g)"/>' + content)


def bubble(x, y, w, lines, fill, fg):
    h = 26 + 22 * len(lines)
    bars = "".join(f'<rect x="{x + 20}" y="{y + 20 + 22 * i}" width="{lw}" height="10" rx="5" fill="{fg}"/>'
                   for i, lw in enumerate(lines))
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="18" fill="{fg if False else fill}"/>'
            + bars)


def screw_at(x, y, s, colour):
    return (f'<g transform="translate({x} {y}) scale({s})" fill="none" stroke="{colour}" stroke-width="5" '
            'stroke-linecap="round" stroke-linejoin="round">' + ACCESSORIES[0][1] + "</g>")


screws = "".join(screw_at(x, 262 + (i % 2) * 20, 0.8, "#115E59")
                 for i, x in enumerate((62, 132, 228, 298)))
drawer = ('<rect x="50" y="230" width="500" height="170" rx="22" fill="#FFFFFF" fill-opacity="0.55" '
          'stroke="#0F766E" stroke-width="4"/><path d="M215,230 V400 M380,230 V400" stroke="#0F766E" '
          'stroke-width="3" stroke-opacity="0.5"/>')
nut_group = ('<g fill="none" stroke="#92400E" stroke-width="5" stroke-linejoin="round">'
             + "".join(f'<g transform="translate({398 + 70 * (i % 2)} {246 + 74 * (i // 2)}) scale(0.6)">'
                       + ACCESSORIES[1][1] + "</g>" for i in range(4)) + "</g>")
write("ai-screws.svg", scene("#ECFDF5", "#CCFBF1",
      drawer + screws + nut_group
      + bubble(470, 40, 280, [200, 150, 230], "#FFFFFF", "#99F6E4")
      + bubble(90, 70, 240, [180, 120], "#0F766E", "#5EEAD4")))

inserts = "".join(f'<g transform="translate({90 + 80 * i} {270}) scale(0.9)" fill="none" stroke="#3730A3" '
                  'stroke-width="5" stroke-linecap="round" stroke-linejoin="round">' + ACCESSORIES[6][1] + "</g>"
                  for i in range(5))
iron = ('<g transform="translate(-100 40)"><g fill="none" stroke="#9F1239" stroke-width="6" stroke-linecap="round" stroke-linejoin="round">'
        '<path d="M690,60 L560,210 L548,240 L575,222 L705,75"/><path d="M705,75 L745,30" stroke-width="18"/></g>'
        '<path d="M544,250 C540,262 552,268 556,256" fill="none" stroke="#F59E0B" stroke-width="4" stroke-linecap="round"/></g>')
write("ai-inserts.svg", scene("#EEF2FF", "#E0E7FF",
      '<rect x="60" y="360" width="480" height="26" rx="8" fill="#C7D2FE"/>' + inserts + iron
      + bubble(70, 50, 300, [240, 180, 210], "#FFFFFF", "#C7D2FE")))

spokes = "".join(f'<path d="M{400 + 60 * math.cos(a):.1f},{220 + 60 * math.sin(a):.1f} '
                 f'L{400 + 120 * math.cos(a):.1f},{220 + 120 * math.sin(a):.1f}"/>'
                 for a in [i * math.pi / 3 for i in range(6)])
reel = ('<g fill="none" stroke="#92400E" stroke-linecap="round" stroke-linejoin="round">'
        '<circle cx="400" cy="220" r="170" stroke-width="10"/>'
        '<circle cx="400" cy="220" r="150" stroke-width="26" stroke="#F59E0B"/>'
        '<circle cx="400" cy="220" r="128" stroke-width="4" stroke-opacity="0.5"/>'
        '<circle cx="400" cy="220" r="60" stroke-width="8"/><circle cx="400" cy="220" r="24" stroke-width="8"/>'
        f'<g stroke-width="6">{spokes}</g>'
        '<path d="M545,300 C600,340 640,300 690,340 C720,364 740,400 760,420" stroke="#F59E0B" stroke-width="8"/>'
        '</g>')
write("ai-reel.svg", scene("#FFFBEB", "#FEF3C7",
      reel + bubble(40, 40, 220, [160, 110], "#FFFFFF", "#FDE68A")
      + bubble(560, 40, 200, [140, 100, 120], "#92400E", "#FCD34D")))
