import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { fetchTransport, setTransport, type Transport } from "../../../lib/api";
import { NotifyProvider } from "../../../lib/notify";
import { PrefsProvider } from "../../../lib/prefs";
import { LibraryPage } from "./LibraryPage";

const snapshot = {
  specs: [{ id: 1, brand: "B", material: "PLA", series: "", color_name: "Signal Red", official_code: "", color_hex: "#FF0000", color_family: "红色", color_appearance: "solid", nominal_weight_g: 1000, notes: "", created_at: "", updated_at: "" }],
  batches: [{ id: 2, spec_id: 1, quantity: 1, unopened_count: 1, opened_count: 0, depleted_count: 0, unit_price: 30, purchase_date: "2026-10-01", channel: "", currency: "CNY", packaging: "", notes: "", created_at: "", updated_at: "" }],
  options: [],
};

describe("library screen", () => {
  afterEach(() => setTransport(fetchTransport));

  it("a failed first load shows the server's message and a retry, then the shelf", async () => {
    let calls = 0;
    const transport: Transport = async () => {
      calls++;
      return calls === 1 ? { status: 503, body: { code: 50301, message: "数据库忙，请稍后重试", data: null } } : { status: 200, body: { code: 0, message: "ok", data: snapshot } };
    };
    setTransport(transport);
    window.localStorage.setItem("norrin-locale", "zh-CN");
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <PrefsProvider>
        <QueryClientProvider client={client}>
          <NotifyProvider errorText={(e) => String(e)}>
            <LibraryPage onLedgerChange={() => {}} />
          </NotifyProvider>
        </QueryClientProvider>
      </PrefsProvider>,
    );
    expect(await screen.findByText("数据库忙，请稍后重试")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "重试" }));
    expect((await screen.findAllByText("Signal Red")).length).toBeGreaterThan(0);
  });
});
