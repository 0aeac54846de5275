#!/usr/bin/env python3
"""The catalogue converter on a small fixture in the open data set's format: ids, product lines,
codes, names, hex codes, appearances, the colour families of R3D, and a whole run with --check."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "catalog", "convert.py")
sys.path.insert(0, os.path.dirname(TOOL))
import convert  # noqa: E402


def filament(name, material, colors, **extra):
    return dict(name=name, material=material, density=1.24, weights=[], diameters=[1.75],
                colors=colors, **extra)


FIXTURE = {
    "manufacturer": "Acme",
    "filaments": [
        filament("PLA Basic {color_name}", "PLA", [
            {"name": "Red", "hex": "c12e1f", "codes": ["10200", " 402 "]},
            {"name": "Jade White", "hex": "FFFFFFCC"},
            {"name": "Cherry Pink", "hex": "F55A74"},
            {"name": "Mistletoe", "hex": "3F8E43"},
            {"name": "Red", "hex": "C12E20"},
            {"name": "Nightglow Blue", "hex": "FFFFFF", "glow": True},
        ]),
        filament("Silk {color_name}", "PLA", [
            {"name": "Gold", "hexes": ["E4BD68", "FFFFFF"]},
            {"name": "Blue", "hex": "0000FF", "translucent": True},
        ]),
        filament("PETG-Basic {color_name}", "PETG", [{"name": "Grey", "hex": "8E9089"}],
                 finish="matte"),
        filament("Matte PLA {color_name}", "PLA", [{"name": "", "hex": "000000"},
                                                   {"name": "Black", "hex": "12"}]),
        filament("Support for ABS {color_name}", "ABS", [{"name": "White", "hex": "FFFFFF"}]),
    ],
}


class ConvertBrand(unittest.TestCase):
    def setUp(self):
        self.out = convert.convert_brand(FIXTURE, "acme", "Acme", "v1")
        self.by_id = {c["id"]: c for c in self.out["colors"]}

    def test_header_and_materials(self):
        self.assertEqual((self.out["slug"], self.out["brand"], self.out["version"]),
                         ("acme", "Acme", "v1"))
        self.assertEqual(self.out["materials"], ["PLA", "PETG", "ABS"])

    def test_colours(self):
        cases = [
            # id, series, official_code, name, hex, appearance
            ("PLA-pla-basic-red", "Basic", "10200/402", "红色 (Red)", "#C12E1F", "solid"),
            ("PLA-pla-basic-jade-white", "Basic", None, "玉白 (Jade White)", "#FFFFFF", "solid"),
            ("PLA-pla-basic-cherry-pink", "Basic", None, "樱桃粉 (Cherry Pink)", "#F55A74",
             "solid"),
            ("PLA-pla-basic-mistletoe", "Basic", None, "Mistletoe", "#3F8E43", "solid"),
            ("PLA-pla-basic-red-2", "Basic", None, "红色 (Red)", "#C12E20", "solid"),
            ("PLA-pla-basic-nightglow-blue", "Basic", None, "蓝色 (Nightglow Blue)", "#FFFFFF",
             "solid"),
            ("PLA-silk-gold", "Silk", None, "金色 (Gold)", "#E4BD68", "multicolor"),
            ("PLA-silk-blue", "Silk", None, "蓝色 (Blue)", "#0000FF", "transparent"),
            ("PETG-petg-basic-grey", "Basic", None, "灰色 (Grey)", "#8E9089", "matte"),
            ("ABS-support-for-abs-white", "Support for ABS", None, "白色 (White)", "#FFFFFF",
             "solid"),
        ]
        for cid, series, code, name, hex_code, appearance in cases:
            with self.subTest(cid):
                c = self.by_id[cid]
                self.assertEqual(c.get("series"), series)
                self.assertEqual(c.get("official_code"), code)
                self.assertEqual(c["name"], name)
                self.assertEqual(c["hex"], hex_code)
                self.assertEqual(c["appearance"], appearance)
        # A colour without a name or a usable hex is left out.
        self.assertEqual(len(self.out["colors"]), len(cases))

    def test_family_series(self):
        out = convert.convert_brand(FIXTURE, "r3d", "R3D", "v1")
        got = {c["id"]: (c["series"], c.get("finish")) for c in out["colors"]}
        self.assertEqual(got["PLA-pla-basic-red"], ("红色", None))
        self.assertEqual(got["PLA-pla-basic-mistletoe"], ("绿色", None))  # from the hex
        self.assertEqual(got["PLA-silk-blue"], ("透明", "丝绸"))
        self.assertEqual(got["PETG-petg-basic-grey"], ("黑灰白", "哑光"))
        self.assertEqual(got["PLA-pla-basic-nightglow-blue"], ("蓝色", "荧光"))  # the glow flag


class Names(unittest.TestCase):
    def test_chinese_names(self):
        cases = [
            ("Red", "红色 (Red)"),
            ("Jade White", "玉白 (Jade White)"),
            ("Concrete Grey", "灰色 (Concrete Grey)"),  # the colour word of an unknown name
            ("Mistletoe", "Mistletoe"),
            # A colour change names both colours, or neither.
            ("Purple to Red", "紫色变红色 (Purple to Red)"),
            ("White To Glow Blue", "白色变夜光蓝 (White To Glow Blue)"),
            ("Uv Shift Natural To Orange", "Uv Shift Natural To Orange"),
        ]
        for english, want in cases:
            with self.subTest(english):
                self.assertEqual(convert.chinese_name(english), want)

    def test_family_of_a_colour_change_is_its_first_colour(self):
        self.assertEqual(convert.family_of("Purple to Red", "#942192", False), "紫色")
        self.assertEqual(convert.family_of("Blue to Pink", "#FF80C0", False), "蓝色")


class WholeRun(unittest.TestCase):
    def test_writes_then_checks(self):
        with tempfile.TemporaryDirectory() as src, tempfile.TemporaryDirectory() as out:
            for source, *_ in convert.BRANDS:
                with open(os.path.join(src, source), "w", encoding="utf-8") as f:
                    json.dump(FIXTURE, f)
            with open(os.path.join(src, "LICENSE"), "w", encoding="utf-8") as f:
                f.write("licence text\n")
            run = [sys.executable, TOOL, "--source", src, "--out", out]
            subprocess.run(run, check=True)
            self.assertEqual(subprocess.run(run + ["--check"]).returncode, 0)
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            self.assertEqual([b["slug"] for b in manifest["brands"]],
                             ["bambu-lab", "r3d", "esun", "polymaker", "sunlu", "tinmorry"])
            self.assertEqual(manifest["brands"][0]["count"], 10)
            # A hand edit of the bundle is caught.
            with open(os.path.join(out, "brands", "esun.json"), "a", encoding="utf-8") as f:
                f.write(" ")
            self.assertEqual(subprocess.run(run + ["--check"], stderr=subprocess.DEVNULL)
                             .returncode, 1)


if __name__ == "__main__":
    unittest.main()
