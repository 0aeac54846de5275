// Number, money and date display shared by every screen.

/** Today as YYYY-MM-DD in the browser's time zone. */
export function today(now: Date = new Date()): string {
  const y = now.getFullYear();
  const m = String(now.getMonth() + 1).padStart(2, "0");
  const d = String(now.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

/** A money amount with the chosen symbol; unknown amounts show "—". */
export function money(symbol: string, amount: number | null | undefined): string {
  if (amount === null || amount === undefined || !Number.isFinite(amount)) return "—";
  const fixed = Math.abs(amount) >= 1000 ? amount.toFixed(0) : amount.toFixed(2);
  const [int, frac] = fixed.split(".");
  const grouped = int.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${symbol}${frac ? `${grouped}.${frac}` : grouped}`;
}

/** The date part of an RFC 3339 time or a YYYY-MM-DD date. */
export function day(value: string | null | undefined): string {
  if (!value) return "—";
  return value.slice(0, 10);
}
