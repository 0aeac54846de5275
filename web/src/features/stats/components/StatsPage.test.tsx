import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { fetchTransport, setTransport, type Transport } from "../../../lib/api";
import { PrefsProvider } from "../../../lib/prefs";
import { StatsPage } from "./StatsPage";

const snapshot = {
  specs: [{ id: 1, brand: "B", material: "PLA", series: "", color_name: "Red", color_hex: "#FF0000", color_family: "红色" }],
  batches: [{ id: 2, spec_id: 1, quantity: 2, unopened_count: 1, opened_count: 1, depleted_count: 0, unit_price: 30, purchase_date: "2026-10-01" }],
  options: [],
};

function mount() {
  window.localStorage.setItem("norrin-locale", "zh-CN");
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <PrefsProvider>
      <QueryClientProvider client={client}>
        <StatsPage />
      </QueryClientProvider>
    </PrefsProvider>,
  );
}

describe("statistics screen", () => {
  afterEach(() => setTransport(fetchTransport));

  it("shows the server's message with a retry instead of a spinner, then the figures", async () => {
    let calls = 0;
    const transport: Transport = async () => {
      calls++;
      return calls === 1 ? { status: 500, body: { code: 50001, message: "读取耗材库失败", data: null } } : { status: 200, body: { code: 0, message: "ok", data: snapshot } };
    };
    setTransport(transport);
    mount();
    expect(await screen.findByText("读取耗材库失败")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "重试" }));
    expect((await screen.findAllByText("¥60.00")).length).toBeGreaterThan(0);
    expect(screen.getByText("2 卷")).toBeTruthy();
    expect(calls).toBe(2);
  });
});
