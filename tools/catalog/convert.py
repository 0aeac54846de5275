#!/usr/bin/env python3
"""Turns the open filament data set (data/open-filament-data) into the colour catalogue bundle
that the server embeds (data/catalog): manifest.json, one brand file per maker, and the data set's
licence beside them.

Run by hand after the data set changes:
    tools/catalog/convert.py                 # rewrite data/catalog from data/open-filament-data
    tools/catalog/convert.py --check         # exit 1 when data/catalog is not what it would write
    tools/catalog/convert.py --source DIR --out DIR [--check]

The output depends on nothing but the source files, so a rerun writes the same bytes.
"""

import argparse
import colorsys
import json
import os
import re
import sys

BUNDLE_VERSION = "2026.12.04.1"
BUNDLE_UPDATED_AT = "2026-12-04T08:37:30Z"

# Manifest order, slugs, display names, file names and brand file versions.
BRANDS = [
    ("bambulab.json", "bambu-lab", "Bambu Lab", "2026.12.04.1"),
    ("r3d.json", "r3d", "R3D", "2026.12.04"),
    ("esun.json", "esun", "eSUN / 易生", "2026.12.04.1"),
    ("polymaker.json", "polymaker", "Polymaker", "2026.12.04.1"),
    ("sunlu.json", "sunlu", "SUNLU / 三绿", "2026.12.04.1"),
    ("tinmorry.json", "tinmorry", "TINMORRY / 天瑞", "2026.12.04.1"),
]

# The brand whose series holds colour families instead of product lines.
FAMILY_SERIES_SLUG = "r3d"

# Base colour words: (Chinese on their own, Chinese inside a compound such as 深蓝).
BASE_COLORS = {
    "red": ("红色", "红"), "blue": ("蓝色", "蓝"), "green": ("绿色", "绿"),
    "yellow": ("黄色", "黄"), "orange": ("橙色", "橙"), "purple": ("紫色", "紫"),
    "violet": ("紫罗兰色", "紫罗兰"), "pink": ("粉色", "粉"), "black": ("黑色", "黑"),
    "white": ("白色", "白"), "grey": ("灰色", "灰"), "gray": ("灰色", "灰"),
    "brown": ("棕色", "棕"), "gold": ("金色", "金"), "silver": ("银色", "银"),
    "beige": ("米色", "米"), "cyan": ("青色", "青"), "teal": ("青绿色", "青绿"),
    "magenta": ("品红色", "品红"), "olive": ("橄榄绿", "橄榄绿"), "navy": ("藏青色", "藏青"),
    "lime": ("青柠绿", "青柠绿"), "mint": ("薄荷绿", "薄荷绿"), "bronze": ("青铜色", "青铜"),
    "copper": ("铜色", "铜"), "ivory": ("象牙白", "象牙白"), "cream": ("奶油色", "奶油"),
    "khaki": ("卡其色", "卡其"), "lavender": ("薰衣草紫", "薰衣草紫"), "turquoise": ("绿松石色", "绿松石"),
    "coral": ("珊瑚色", "珊瑚"), "maroon": ("栗色", "栗"), "burgundy": ("酒红色", "酒红"),
    "indigo": ("靛蓝色", "靛蓝"), "aqua": ("水蓝色", "水蓝"), "azure": ("天蓝色", "天蓝"),
    "charcoal": ("炭灰色", "炭灰"), "transparent": ("透明", "透明"), "clear": ("透明", "透明"),
    "natural": ("原色", "原色"), "tan": ("棕褐色", "棕褐"), "peach": ("桃色", "桃"),
    "rose": ("玫瑰色", "玫瑰"), "crimson": ("深红色", "深红"), "scarlet": ("猩红色", "猩红"),
    "lilac": ("淡紫色", "淡紫"), "plum": ("梅子色", "梅子"), "emerald": ("祖母绿", "祖母绿"),
    "wood": ("木色", "木"), "skin": ("肤色", "肤"),
}

# Words in front of a base colour: Chinese prefix of the compound.
MODIFIERS = {
    "dark": "深", "light": "浅", "sky": "天", "deep": "深", "bright": "亮", "pale": "淡",
    "jade": "玉", "army": "军", "forest": "森林", "grass": "草", "lemon": "柠檬",
    "cherry": "樱桃", "coffee": "咖啡", "chocolate": "巧克力", "ice": "冰", "baby": "浅",
    "royal": "宝", "klein": "克莱因", "neon": "荧光", "pastel": "马卡龙", "wine": "酒",
    "brick": "砖", "fluorescent": "荧光", "cold": "冷", "warm": "暖", "milky": "乳",
    "apple": "苹果", "ash": "烟", "sakura": "樱花", "candy": "糖果", "lake": "湖",
    "ocean": "海洋", "fire": "火焰", "sunny": "阳光", "space": "太空", "snow": "雪",
    "steel": "钢", "slate": "石板", "stone": "石", "mud": "泥", "earth": "大地",
    "pure": "纯", "bone": "骨", "olive": "橄榄", "mint": "薄荷", "rose": "玫瑰",
    "lime": "青柠", "peach": "桃", "matte": "哑光", "silk": "丝绸", "metallic": "金属",
    "transparent": "透明", "translucent": "半透明", "clear": "透明", "solid": "",
    "cobalt": "钴", "midnight": "午夜", "hot": "艳", "vivid": "鲜", "iron": "铁",
    "titan": "钛", "jungle": "丛林", "electric": "电光", "marine": "海军", "arctic": "极地",
    "lotus": "莲花", "mustard": "芥末", "blood": "血", "pine": "松", "cotton": "棉",
    "glacier": "冰川", "champagne": "香槟", "caramel": "焦糖", "glow": "夜光",
}

# The ten colour families a family-series brand uses.
FAMILY_WORDS = {
    "black": "黑灰白", "white": "黑灰白", "grey": "黑灰白", "gray": "黑灰白", "silver": "黑灰白",
    "charcoal": "黑灰白", "ash": "黑灰白", "red": "红色", "pink": "红色", "magenta": "紫色",
    "burgundy": "红色", "wine": "红色", "cherry": "红色", "coral": "红色", "rose": "红色",
    "green": "绿色", "olive": "绿色", "mint": "绿色", "lime": "绿色", "teal": "绿色",
    "blue": "蓝色", "navy": "蓝色", "cyan": "蓝色", "sky": "蓝色", "azure": "蓝色",
    "yellow": "黄色", "orange": "黄色", "gold": "黄色", "lemon": "黄色",
    "purple": "紫色", "violet": "紫色", "lavender": "紫色", "lilac": "紫色",
    "brown": "棕色", "coffee": "棕色", "chocolate": "棕色", "bronze": "棕色", "copper": "棕色",
    "skin": "肤色", "beige": "肤色", "peach": "肤色", "cream": "肤色", "khaki": "肤色",
    "wood": "木色", "transparent": "透明", "clear": "透明",
}

# Surface words of the filament line, in the order they are tested.
FINISH_WORDS = [
    ("silk", "丝绸"), ("marble", "大理石"), ("fluorescent", "荧光"), ("glow", "荧光"),
    ("sparkle", "闪耀"), ("galaxy", "闪光"), ("glitter", "闪光"), ("translucent", "透明"),
    ("transparent", "透明"), ("matte", "哑光"), ("gf", "玻璃纤维"),
]


def words(text):
    return [w for w in re.split(r"[^0-9a-z]+", text.lower()) if w]


def slugify(text):
    return "-".join(words(text))


def clean_text(text):
    text = text.replace("\u00a0", " ").replace("™", "")
    text = re.sub(r"\(\s*Formerly[^)]*\)", "", text)
    text = re.sub(r"\s+", " ", text).strip()
    return text.strip(" -")


def series_of(template, material):
    """The product line: the filament's name without the colour placeholder and the material."""
    line = clean_text(template.replace("{color_name}", " "))
    if not material:
        return line
    variants = {material.lower(), material.lower().replace("-", " ")}
    tokens = line.split(" ")
    # Drop the material where it stands as a word, or as the head of a hyphenated word
    # ("PETG-Basic" is the Basic line of PETG).
    kept = []
    for i, token in enumerate(tokens):
        low = token.lower()
        # "Support for ABS" keeps the material it names.
        if low in variants and not (i > 0 and tokens[i - 1].lower() == "for"):
            continue
        head, sep, rest = token.partition("-")
        if sep and head.lower() in variants and rest:
            kept.append(rest)
            continue
        kept.append(token)
    joined = " ".join(kept)
    for v in variants:
        if " " in v:
            joined = re.sub(r"(?i)\b" + re.escape(v) + r"\b", " ", joined)
    return re.sub(r"\s+", " ", joined).strip(" -")


def translate(english):
    """The Chinese for a plain colour (a base colour word, maybe after modifier words), or None."""
    ws = words(english)
    if len(ws) == 1 and ws[0] in BASE_COLORS:
        return BASE_COLORS[ws[0]][0]
    if ws and ws[-1] in BASE_COLORS and all(w in MODIFIERS for w in ws[:-1]):
        chinese = "".join(MODIFIERS[w] for w in ws[:-1]) + BASE_COLORS[ws[-1]][1]
        if chinese:
            return chinese
    return None


def colour_change(english):
    """The two sides of a colour-changing filament's name ("Purple to Red"), or None."""
    parts = re.split(r"(?i)\s+to\s+", english)
    return (parts[0], parts[1]) if len(parts) == 2 else None


def chinese_name(english):
    """The Chinese colour name with the English one in brackets, or the English name alone."""
    ws = words(english)
    if not ws:
        return english
    change = colour_change(english)
    if change:
        # Both colours or none: one of them alone would name a colour the spool does not show.
        start, end = (translate(side) for side in change)
        return f"{start}变{end} ({english})" if start and end else english
    chinese = translate(english)
    if chinese:
        return f"{chinese} ({english})"
    # Otherwise the last colour word the name holds gives at least its colour.
    for w in reversed(ws):
        if w in BASE_COLORS:
            return f"{BASE_COLORS[w][0]} ({english})"
    return english


def hex_of(color):
    raw = color.get("hex")
    if not raw:
        hexes = color.get("hexes") or []
        raw = hexes[0] if hexes else ""
    raw = raw.strip().lstrip("#")
    if len(raw) == 8:  # RRGGBBAA: the alpha byte does not show on a swatch
        raw = raw[:6]
    return "#" + raw.upper() if len(raw) == 6 else ""


def appearance_of(filament, color, line):
    line_words = set(words(line))
    name_words = set(words(color.get("name", "")))
    if color.get("translucent") or filament.get("translucent"):
        return "transparent"
    if len(color.get("hexes") or []) > 1:
        return "multicolor"
    if "silk" in line_words or "silk" in name_words:
        return "silk"
    finish = color.get("finish") or filament.get("finish")
    if finish == "matte" or "matte" in line_words:
        return "matte"
    return "solid"


def family_of(name, hex_code, transparent):
    """One of the ten colour families, from the colour's name and, failing that, its hex."""
    if transparent:
        return "透明"
    # A colour-changing filament shows its first colour on the spool (and its hex is that one).
    change = colour_change(name)
    for w in reversed(words(change[0] if change else name)):
        if w in FAMILY_WORDS:
            return FAMILY_WORDS[w]
    r, g, b = (int(hex_code[i:i + 2], 16) / 255 for i in (1, 3, 5))
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    if s < 0.18 or v < 0.15:
        return "黑灰白"
    deg = h * 360
    if deg < 15 or deg >= 330:
        return "红色"
    if deg < 50:
        return "棕色" if v < 0.6 else "黄色"
    if deg < 70:
        return "黄色"
    if deg < 170:
        return "绿色"
    if deg < 255:
        return "蓝色"
    return "紫色"


def finish_of(filament, color, line):
    ws = set(words(line)) | set(words(color.get("name", "")))
    pattern = color.get("pattern") or filament.get("pattern")
    if pattern == "marble":
        ws.add("marble")
    if pattern == "sparkle":
        ws.add("sparkle")
    if color.get("translucent") or filament.get("translucent"):
        ws.add("translucent")
    if color.get("glow") or filament.get("glow"):
        ws.add("glow")
    if (color.get("finish") or filament.get("finish")) == "matte":
        ws.add("matte")
    for word, finish in FINISH_WORDS:
        if word in ws:
            return finish
    if "gf" in words(filament.get("material", "")):
        return "玻璃纤维"
    return ""


def convert_brand(data, slug, brand, version):
    colors = []
    materials = []
    used = {}
    for filament in data.get("filaments", []):
        material = (filament.get("material") or "").strip()
        template = filament.get("name") or "{color_name}"
        line = series_of(template, material)
        for color in filament.get("colors", []):
            english = clean_text(color.get("name") or "")
            hex_code = hex_of(color)
            if not english or not hex_code:
                continue
            full = clean_text(template.replace("{color_name}", " " + english + " "))
            base_id = f"{material}-{slugify(full)}".strip("-")
            n = used.get(base_id, 0) + 1
            used[base_id] = n
            color_id = base_id if n == 1 else f"{base_id}-{n}"
            appearance = appearance_of(filament, color, line)
            entry = {"id": color_id, "material": material}
            if slug == FAMILY_SERIES_SLUG:
                entry["series"] = family_of(english, hex_code, appearance == "transparent")
                finish = finish_of(filament, color, line)
                if finish:
                    entry["finish"] = finish
            elif line:
                entry["series"] = line
            codes = [c.strip() for c in color.get("codes") or [] if c.strip()]
            if codes:
                entry["official_code"] = "/".join(codes)
            entry["name"] = chinese_name(english)
            entry["hex"] = hex_code
            entry["appearance"] = appearance
            colors.append(entry)
            if material and material not in materials:
                materials.append(material)
    # An id may still collide with a numbered one ("x-2" named so in the data): number again.
    seen = set()
    for entry in colors:
        base, n = entry["id"], 1
        while entry["id"] in seen:
            n += 1
            entry["id"] = f"{base}-{n}"
        seen.add(entry["id"])
    out = {"slug": slug, "brand": brand, "version": version}
    if materials:
        out["materials"] = materials
    out["colors"] = colors
    return out


def render(value):
    return json.dumps(value, ensure_ascii=False, indent=2) + "\n"


def build(source_dir):
    """The bundle's files as {relative path: text}."""
    files = {}
    manifest_brands = []
    for source, slug, brand, version in BRANDS:
        with open(os.path.join(source_dir, source), encoding="utf-8") as f:
            data = json.load(f)
        brand_file = convert_brand(data, slug, brand, version)
        path = f"brands/{slug}.json"
        files[path] = render(brand_file)
        manifest_brands.append({"slug": slug, "brand": brand, "file": path,
                                "count": len(brand_file["colors"]), "version": version})
    files["manifest.json"] = render({"schema_version": 1, "version": BUNDLE_VERSION,
                                     "updated_at": BUNDLE_UPDATED_AT, "brands": manifest_brands})
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
        files["LICENSE"] = f.read()
    return files


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=os.path.join(root, "data", "open-filament-data"))
    parser.add_argument("--out", default=os.path.join(root, "data", "catalog"))
    parser.add_argument("--check", action="store_true",
                        help="compare with the bundle on disk instead of writing it")
    args = parser.parse_args(argv)

    files = build(args.source)
    if args.check:
        stale = []
        for rel, text in sorted(files.items()):
            try:
                with open(os.path.join(args.out, rel), "rb") as f:
                    if f.read() != text.encode("utf-8"):
                        stale.append(rel)
            except FileNotFoundError:
                stale.append(rel)
        for dirpath, _, names in os.walk(args.out):
            for name in names:
                rel = os.path.relpath(os.path.join(dirpath, name), args.out).replace(os.sep, "/")
                if rel not in files:
                    stale.append(rel + " (not written by the converter)")
        if stale:
            print("catalogue bundle out of date; rerun tools/catalog/convert.py:", file=sys.stderr)
            for rel in stale:
                print("  " + rel, file=sys.stderr)
            return 1
        return 0

    for rel, text in files.items():
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
