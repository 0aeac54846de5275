#!/usr/bin/env python3
"""Fills a running Norrin server with the accessory benchmark store through its API: 500 items
(400 created one by one with a purchase each, 100 by 10 box imports of which half are priced)
and 500 stock adjustments.

    accessory_fixture.py http://127.0.0.1:PORT
"""
import json
import sys
import urllib.request

ITEMS = 400
ADJUSTMENTS = 500
BOXES = 10


def call(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + "/api/v1" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req) as resp:
        answer = json.load(resp)
    if answer.get("code") != 0:
        raise SystemExit(f"{method} {path}: {answer}")
    return answer.get("data")


def main():
    base = sys.argv[1]
    categories = ["螺丝与紧固件", "热熔螺母", "磁铁", "轴承", "喷嘴"]
    ids = []
    for i in range(ITEMS):
        data = call(base, "POST", "/accessories", {
            "category": categories[i % len(categories)],
            "name": "沉头螺丝" if i % 2 else "内六角杯头螺丝",
            "spec_size": f"M{2 + i % 4}×{4 + i % 40}",
            "material_finish": "304不锈钢" if i % 3 else "12.9级发黑",
            "quantity": 50 + i % 200,
            "low_stock_threshold": 20 if i % 4 == 0 else 0,
            "location": f"抽屉 {1 + i % 12}",
            "purchase_url": f"https://shop.example/item/{i}",
            "notes": "批量测试数据" if i % 5 == 0 else "",
            "record_purchase": True,
            "purchase_date": f"2026-{1 + i % 12:02d}-{1 + i % 28:02d}",
            "channel": "淘宝" if i % 2 else "京东",
            "total_price": None if i % 7 == 0 else round(3.5 + (i % 50) * 0.37, 2),
        })
        ids.append(data["created_item_id"])
    for i in range(ADJUSTMENTS):
        item = ids[(i * 7) % len(ids)]
        call(base, "POST", f"/accessories/{item}/adjust-stock", {"mode": "delta", "delta": -1 - i % 5})
    for b in range(BOXES):
        lines = "\n".join(f"M{3 + b % 2}×{n} 20颗" for n in range(6 + b, 26 + b, 2))
        plan = call(base, "POST", "/accessories/boxes/preview", {
            "name": f"盒装螺丝 {b}",
            "material_finish": "304不锈钢",
            "location": f"盒 {b}",
            "lines": lines,
            "total_price": f"{19 + b}.90" if b % 2 else "",
        })
        call(base, "POST", "/accessories/boxes/commit", plan)
    snap = call(base, "GET", "/accessories/snapshot")
    print(f"accessory fixture: {len(snap['items'])} items, {len(snap['batches'])} purchases, "
          f"{len(snap['stock_events'])} adjustments, {len(snap['boxes'])} priced and "
          f"{len(snap['stock_boxes'])} unpriced boxes")


if __name__ == "__main__":
    main()
