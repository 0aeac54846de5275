import { describe, expect, it } from "vitest";
import { showExamples } from "./visibility";

describe("AI examples", () => {
  it.each([
    ["desktop", true],
    ["docker", false],
    [undefined, false],
    ["", false],
  ] as const)("runtime mode %s shows them: %s", (mode, shown) => {
    expect(showExamples(mode)).toBe(shown);
  });
});
