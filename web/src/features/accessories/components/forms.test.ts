import { describe, expect, it } from "vitest";
import { en, zhCN } from "../../../i18n/accessories";
import { categoryLabel, price, wholeNumber } from "./forms";

describe("categoryLabel", () => {
  it.each([
    ["螺丝与紧固件", "螺丝与紧固件", "Screws and fasteners"],
    ["热熔螺母", "热熔螺母", "Heat-set inserts"],
    ["辅助耗材与工具", "辅助耗材与工具", "Supplies and tools"],
    // A category of the user's own is shown as written, in both languages.
    ["喷头配件", "喷头配件", "喷头配件"],
    [" 磁铁", " 磁铁", " 磁铁"],
  ])("%s", (category, zh, english) => {
    expect(categoryLabel(category, zhCN.categories)).toBe(zh);
    expect(categoryLabel(category, en.categories)).toBe(english);
  });
});

describe("form numbers", () => {
  it.each([
    ["", 0, null],
    ["12", 0, 12],
    [" 7 ", 1, 7],
    ["0", 1, null],
    ["1.5", 0, null],
    ["-1", 0, null],
  ])("wholeNumber(%j, min %d)", (text, min, want) => {
    expect(wholeNumber(text, min)).toBe(want);
  });
  it.each([
    ["", null],
    ["12.50", 12.5],
    ["¥3", 3],
    ["1,200", 1200],
    ["1.234", undefined],
    ["-2", undefined],
  ])("price(%j)", (text, want) => {
    expect(price(text)).toBe(want);
  });
});
