// Not a test: takes screenshots of the screens in both themes at phone and desktop widths, for
// looking at them (NORRIN_SHOTS=<dir> npx playwright test).
import { test, open } from "./fixtures";
import { seedAccessories, seedFilament } from "./seed";

const dir = process.env.NORRIN_SHOTS ?? "shots";
const screens = (process.env.NORRIN_SHOT_SCREENS ?? "library,table,purchases,stats,settings,accessories,detail").split(",");

for (const theme of ["light", "dark"] as const) {
  for (const width of (process.env.NORRIN_SHOT_WIDTHS ?? "390,1440").split(",").map(Number)) {
    test(`${theme} ${width}`, async ({ page, server, watch }) => {
      test.setTimeout(120_000);
      // The offline screens are made by refusing the API on purpose.
      watch.allow(/\/api\/v1\//);
      await seedFilament(server);
      await seedAccessories(server);
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { theme, locale: (process.env.NORRIN_SHOT_LOCALE as "en") ?? "zh-CN" });
      for (const name of screens) {
        if (name === "offline" || name === "demo") {
          // The server seems away: the offline screen, and the demo entered from it.
          await page.route("**/api/v1/**", (route) => route.abort("connectionrefused"));
          await page.goto(`${server.url}/#/library`);
          await page.reload();
          if (name === "demo") await page.getByRole("button", { name: /进入离线演示|Try the offline demo/ }).click();
          else await page.getByRole("button", { name: /重试|Retry/ }).waitFor();
          await page.waitForTimeout(300);
          await page.screenshot({ path: `${dir}/${name}-${theme}-${width}.png` });
          await page.unroute("**/api/v1/**");
          continue;
        }
        const hash = name === "table" || name === "detail" || name === "specform" ? "library" : name.startsWith("box") || name.startsWith("acc") ? "accessories" : name;
        await page.goto(`${server.url}/#/${hash}`);
        await page.waitForTimeout(300);
        if (name === "table") await page.getByRole("button", { name: /表格|Table/ }).click();
        if (name === "specform") await page.getByRole("button", { name: /新增耗材|New filament/ }).last().click();
        if (name === "detail") await page.getByRole("button", { name: "Jade White" }).first().click();
        if (name === "acccards") await page.getByRole("button", { name: /卡片|Cards/ }).click();
        if (name === "accledger") await page.getByRole("button", { name: /采购账本|Purchases/ }).click();
        if (name === "accdetail") await page.getByRole("button", { name: /表格|Table/ }).click();
        if (name === "accdetail") await page.getByRole("button", { name: /查看详情：内六角杯头螺丝|Show details of 内六角杯头螺丝/ }).first().click();
        if (name === "acchistory") await page.getByRole("button", { name: /^(库存记录|Stock history)$/ }).click();
        if (name === "accgroup") await page.getByLabel(/^(分组|Group)/).selectOption("box").catch(() => undefined);
        if (name === "accspend") await page.getByRole("button", { name: /^(累计花费|Total spent) / }).click();
        if (name === "accform") await page.getByRole("button", { name: /新增配件|Add accessory/ }).first().click();
        if (name.startsWith("box")) await page.getByRole("button", { name: /整盒入库|Import a box/ }).click();
        if (name === "boxreview") await page.getByRole("dialog").getByRole("button", { name: /预览|Preview/ }).click();
        await page.waitForTimeout(250);
        if (name === "settings" && width < 640) {
          // A long page on a phone: one screenful at a time, as a phone shows it.
          const height = await page.evaluate(() => document.documentElement.scrollHeight);
          for (let y = 0, n = 1; y < height; y += 760, n++) {
            await page.evaluate((top) => window.scrollTo(0, top), y);
            await page.waitForTimeout(100);
            await page.screenshot({ path: `${dir}/${name}-${theme}-${width}-${n}.png` });
          }
        } else {
          await page.screenshot({ path: `${dir}/${name}-${theme}-${width}.png`, fullPage: width >= 640 });
        }
        await page.keyboard.press("Escape");
      }
    });
  }
}
