import { describe, expect, it } from "vitest";
import { firstScreenful, withinBudget } from "./reveal";

const groups = [
  { key: "a", rows: [1, 2, 3] },
  { key: "b", rows: [4, 5] },
  { key: "c", rows: [6] },
];
const cut = (limit: number) => withinBudget(groups, (g) => g.rows, limit).map((x) => [x.group.key, x.items, x.hidden]);

describe("withinBudget", () => {
  it.each([
    [0, []],
    [1, [["a", [1], 2]]],
    [3, [["a", [1, 2, 3], 0]]],
    [4, [["a", [1, 2, 3], 0], ["b", [4], 1]]],
    [6, [["a", [1, 2, 3], 0], ["b", [4, 5], 0], ["c", [6], 0]]],
    [100, [["a", [1, 2, 3], 0], ["b", [4, 5], 0], ["c", [6], 0]]],
  ])("a budget of %i", (limit, expected) => {
    expect(cut(limit)).toEqual(expected);
  });
});

describe("firstScreenful", () => {
  it.each([
    // a phone still gets eight, a laptop its five columns of five rows, a large screen one step
    [390, 844, 8],
    [1440, 900, 25],
    [1920, 1080, 42],
    [3840, 2160, 60],
  ])("%i × %i → %i", (w, h, n) => {
    expect(firstScreenful(w, h)).toBe(n);
  });

  it("never exceeds a smaller step", () => {
    expect(firstScreenful(1440, 900, 20)).toBe(20);
  });
});
