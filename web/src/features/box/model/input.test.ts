import { describe, expect, it } from "vitest";
import { countSizes, pickedLines, priceValid } from "./input";

describe("pickedLines", () => {
  it("one line per picked length, shortest first, size then count", () => {
    expect(pickedLines("M3", [[10, 20], [6, 50], [8, 50]])).toBe("M3×6 50\nM3×8 50\nM3×10 20");
    expect(pickedLines("M2.5", [[4, 100]])).toBe("M2.5×4 100");
    expect(pickedLines("M3", [])).toBe("");
  });
});

describe("countSizes", () => {
  it.each([
    ["M3×6 50\nM3x8 50颗\nm4*10 20", 3],
    ["M3×10 50颗，M3×12 50颗", 2],
    ["M2.5 × 4", 1],
    ["hello", 0],
  ])("%j → %i", (text, n) => {
    expect(countSizes(text)).toBe(n);
  });
});

describe("priceValid", () => {
  it.each([
    ["", true],
    [" 29.90 ", true],
    ["30", true],
    ["0.5", true],
    ["1.234", false],
    ["-1", false],
    ["abc", false],
    ["1,5", false],
  ])("%j → %s", (text, ok) => {
    expect(priceValid(text)).toBe(ok);
  });
});
