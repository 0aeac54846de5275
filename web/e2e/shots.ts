// Not a test: takes screenshots of the screens in both themes at phone and desktop widths, for
// looking at them (NORRIN_SHOTS=<dir> npx playwright test).
import { test, open } from "./fixtures";
import { seedFilament } from "./seed";

const dir = process.env.NORRIN_SHOTS ?? "shots";
const screens = (process.env.NORRIN_SHOT_SCREENS ?? "library,table,purchases,stats,settings,accessories,detail").split(",");

for (const theme of ["light", "dark"] as const) {
  for (const width of [390, 1440]) {
    test(`${theme} ${width}`, async ({ page, server }) => {
      await seedFilament(server);
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { theme, locale: (process.env.NORRIN_SHOT_LOCALE as "en") ?? "zh-CN" });
      for (const name of screens) {
        const hash = name === "table" || name === "detail" ? "library" : name.startsWith("box") ? "accessories" : name;
        await page.goto(`${server.url}/#/${hash}`);
        await page.waitForTimeout(300);
        if (name === "table") await page.getByRole("button", { name: /表格|Table/ }).click();
        if (name === "detail") await page.getByRole("button", { name: "Jade White" }).first().click();
        if (name.startsWith("box")) await page.getByRole("button", { name: /整盒入库|Import a box/ }).click();
        if (name === "boxreview") await page.getByRole("dialog").getByRole("button", { name: /预览|Preview/ }).click();
        await page.waitForTimeout(250);
        await page.screenshot({ path: `${dir}/${name}-${theme}-${width}.png`, fullPage: width < 640 ? false : true });
        await page.keyboard.press("Escape");
      }
    });
  }
}
