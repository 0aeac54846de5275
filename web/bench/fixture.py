#!/usr/bin/env python3
"""Fills a migrated Norrin database with the benchmark's filament store: 1,000 specs and 3,000
purchase batches (the same shape as bench/filament's fixture, seeded so every run is alike)."""
import random
import sqlite3
import sys

BRANDS = ["Bambu Lab", "R3D", "eSUN / 易生", "Polymaker", "SUNLU / 三绿"]
MATERIALS = ["PLA", "PETG", "ABS", "ASA", "TPU", "PA"]
FAMILIES = ["红色", "蓝色", "绿色", "黑色", "白色", "透明", "其他"]
APPEARANCES = ["solid", "silk", "matte", "multicolor", "transparent"]
CHANNELS = ["拓竹官方商城", "京东", "淘宝", "抖音", ""]


def main(path: str, specs: int = 1000, batches: int = 3000) -> None:
    rng = random.Random(42)
    db = sqlite3.connect(path)
    with db:
        for i in range(specs):
            db.execute(
                "INSERT INTO filament_specs (brand, material, series, color_name, official_code, color_hex,"
                " color_family, color_appearance, nominal_weight_g, notes, created_at, updated_at)"
                " VALUES (?, ?, 'Basic', ?, ?, ?, ?, ?, ?, '', '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z')",
                (rng.choice(BRANDS), rng.choice(MATERIALS), f"颜色 {i}", str(10000 + i), f"#{rng.randrange(1 << 24):06X}",
                 rng.choice(FAMILIES), rng.choice(APPEARANCES), 750 if i % 4 == 0 else 1000),
            )
        for i in range(batches):
            quantity = 1 + rng.randrange(6)
            depleted = rng.randrange(quantity + 1)
            opened = rng.randrange(quantity - depleted + 1)
            date = "" if i % 7 == 0 else f"2025-{1 + rng.randrange(12):02d}-{1 + rng.randrange(28):02d}"
            price = None if i % 5 == 0 else 39.9 + rng.randrange(600) / 10
            db.execute(
                "INSERT INTO purchase_batches (spec_id, purchase_date, channel, quantity, unit_price, currency,"
                " packaging, unopened_count, opened_count, depleted_count, notes, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, 'CNY', '带盘装', ?, ?, ?, '', '2026-01-01T00:00:00Z', '2026-01-03T00:00:00Z')",
                (1 + i % specs, date, rng.choice(CHANNELS), quantity, price, quantity - depleted - opened, opened, depleted),
            )
    db.close()


if __name__ == "__main__":
    main(sys.argv[1])
