// The phone layout: a bottom tab bar, no horizontal scrolling, touch targets of at least 44 px,
// selects that show their options in full, the detail and the dialogs inside the screen. With
// NORRIN_DOC_SHOTS=1 the test also writes the library and phone screenshots of the documentation.
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { test, expect, open } from "./fixtures";
import { seedFilament } from "./seed";

const phone = { width: 390, height: 844 };
const docShots = process.env.NORRIN_DOC_SHOTS === "1" ? fileURLToPath(new URL("../../docs/screenshots", import.meta.url)) : null;

/** Controls whose hit area (their own box, the box a stretched ::after covers, or their label) is under 44 px. */
function smallTargets(page: Page) {
  return page.evaluate(() => {
    const small: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>("main button, main a[href], main input, main select, main [role=button], nav a")) {
      let box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const after = getComputedStyle(el, "::after");
      if (after.position === "absolute" && after.content !== "none") {
        let holder = el.parentElement;
        while (holder && getComputedStyle(holder).position === "static") holder = holder.parentElement;
        const outer = holder?.getBoundingClientRect();
        if (outer && outer.height > box.height) box = outer;
      }
      // A tap anywhere on a control's label works the control, so the label is its hit area.
      for (const label of (el as HTMLInputElement).labels ?? []) {
        const area = label.getBoundingClientRect();
        if (area.width >= box.width && area.height >= box.height) box = area;
      }
      if (box.width < 44 || box.height < 44) {
        const name = el.getAttribute("aria-label") || el.textContent?.trim() || el.getAttribute("type") || el.tagName;
        small.push(`${name} ${Math.round(box.width)}×${Math.round(box.height)}`);
      }
    }
    return small;
  });
}

/**
 * Options of the screen's selects that are wider than the room inside their select, so that the
 * text would be cut off when picked. A select scrolls nothing, so the text is measured instead.
 */
function clippedSelects(page: Page) {
  return page.evaluate(() => {
    const pen = document.createElement("canvas").getContext("2d")!;
    const clipped: string[] = [];
    for (const el of document.querySelectorAll<HTMLSelectElement>("main select")) {
      if (el.getClientRects().length === 0) continue;
      const css = getComputedStyle(el);
      pen.font = `${css.fontStyle} ${css.fontWeight} ${css.fontSize} ${css.fontFamily}`;
      const room = el.clientWidth - parseFloat(css.paddingLeft) - parseFloat(css.paddingRight);
      for (const o of el.options) {
        const width = pen.measureText(o.text).width;
        if (width > room) clipped.push(`${el.getAttribute("aria-label")}: "${o.text}" ${Math.ceil(width)} px in ${Math.floor(room)} px`);
      }
    }
    return clipped;
  });
}

/** Waits until sheets have finished sliding in, so their boxes are where they come to rest. */
const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));

const horizontalOverflow = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

function inside(box: { x: number; y: number; width: number; height: number } | null) {
  expect(box).not.toBeNull();
  expect(box!.x).toBeGreaterThanOrEqual(0);
  expect(box!.y).toBeGreaterThanOrEqual(0);
  expect(box!.x + box!.width).toBeLessThanOrEqual(phone.width + 0.5);
  expect(box!.y + box!.height).toBeLessThanOrEqual(phone.height + 0.5);
}

for (const { locale, w } of [
  { locale: "zh-CN" as const, w: { tabs: ["耗材库", "配件库", "统计分析", "设置"], newSpec: "新增耗材", table: "表格", ledger: "采购记录" } },
  { locale: "en" as const, w: { tabs: ["Filament", "Accessories", "Statistics", "Settings"], newSpec: "New filament", table: "Table", ledger: "Purchases" } },
]) {
  test(`phone: bottom tab bar, no sideways scrolling, large targets, sheets inside the screen (${locale})`, async ({ page, server }) => {
    await seedFilament(server);
    await page.setViewportSize(phone);
    await open(page, server.url, { locale, theme: "light" });

    const nav = page.getByRole("navigation");
    const bar = await nav.boundingBox();
    expect(bar).not.toBeNull();
    expect(bar!.y + bar!.height).toBeCloseTo(phone.height, 0);
    expect(bar!.width).toBeCloseTo(phone.width, 0);
    await expect(page.getByTestId("spec-card").first()).toBeVisible();
    await page.evaluate(() => document.fonts.ready);
    expect(await clippedSelects(page), "library selects cut off").toEqual([]);
    if (docShots && locale === "zh-CN") {
      mkdirSync(docShots, { recursive: true });
      await page.screenshot({ path: `${docShots}/phone.png` });
    }

    // Every tab, reached through the bar itself.
    for (const name of w.tabs) {
      await nav.getByRole("link", { name }).click();
      await expect(nav.getByRole("link", { name })).toHaveAttribute("aria-current", "page");
      await page.waitForLoadState("networkidle");
      expect(await horizontalOverflow(page), `${name} scrolls sideways`).toBeLessThanOrEqual(0);
      expect(await smallTargets(page), `${name}: small touch targets`).toEqual([]);
    }

    // The library's other views stay inside the width too.
    await nav.getByRole("link", { name: w.tabs[0] }).click();
    for (const view of [w.table, w.ledger]) {
      await page.getByRole("button", { name: view, exact: true }).click();
      await expect(page.getByRole("button", { name: view, exact: true })).toHaveAttribute("aria-pressed", "true");
      expect(await horizontalOverflow(page), `${view} scrolls sideways`).toBeLessThanOrEqual(0);
      expect(await smallTargets(page), `${view}: small touch targets`).toEqual([]);
      expect(await clippedSelects(page), `${view}: selects cut off`).toEqual([]);
    }

    // The detail is a sheet over the list, and the new-spec dialog fits the screen.
    await page.getByRole("button", { name: w.tabs[0] === "耗材库" ? "卡片" : "Cards", exact: true }).click();
    await page.getByRole("button", { name: "Jade White" }).first().click();
    const detail = page.getByTestId("spec-detail");
    await expect(detail).toBeVisible();
    await settled(page);
    inside(await detail.boundingBox());
    // The floating new-spec button stays out of the sheet's way.
    await expect(page.locator(`button[aria-label="${w.newSpec}"]`)).toBeHidden();
    await page.keyboard.press("Escape");
    await expect(detail).toBeHidden();
    await page.getByRole("button", { name: w.newSpec }).last().click();
    const dialog = page.getByRole("dialog");
    await expect(dialog).toBeVisible();
    await settled(page);
    inside(await dialog.boundingBox());
    expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);

    // The dark theme lays the library out alike.
    await page.keyboard.press("Escape");
    await page.evaluate(() => localStorage.setItem("norrin-theme", "dark"));
    await page.reload();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    await expect(page.getByTestId("spec-card").first()).toBeVisible();
    await page.evaluate(() => document.fonts.ready);
    expect(await clippedSelects(page), "library selects cut off in the dark theme").toEqual([]);
  });
}

test("desktop library screenshot for the documentation", async ({ page, server }) => {
  test.skip(!docShots, "written only with NORRIN_DOC_SHOTS=1");
  await seedFilament(server);
  await page.setViewportSize({ width: 1440, height: 900 });
  await open(page, server.url, { locale: "zh-CN", theme: "light" });
  await page.getByRole("button", { name: "Jade White" }).first().click();
  await expect(page.getByTestId("spec-detail")).toBeVisible();
  await page.waitForLoadState("networkidle");
  mkdirSync(docShots!, { recursive: true });
  await page.screenshot({ path: `${docShots}/library.png` });
});
