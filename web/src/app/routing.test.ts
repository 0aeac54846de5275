import { describe, expect, it } from "vitest";
import { initialRoute } from "./routing";

describe("initialRoute", () => {
  it.each([
    { hash: "#library", stored: null, route: "library" },
    { hash: "#/overview", stored: "stats", route: "library" },
    { hash: "#/purchases", stored: null, route: "purchases" },
    { hash: "#accessories", stored: null, route: "accessories" },
    { hash: "#/settings", stored: "stats", route: "settings" },
    { hash: "", stored: "stats", route: "stats" },
    { hash: "#", stored: "purchases", route: "purchases" },
    { hash: "", stored: "nonsense", route: "library" },
    { hash: "", stored: null, route: "library" },
    { hash: "#/unknown", stored: "stats", route: "library" },
    { hash: "#//stats", stored: null, route: "library" },
    { hash: "#constructor", stored: null, route: "library" },
  ])("$hash with last tab $stored → $route", ({ hash, stored, route }) => {
    expect(initialRoute(hash, stored)).toBe(route);
  });
});
