// What a demo route answers, and the helpers both the filament and the accessory routes build
// their answers with.
export interface DemoAnswer {
  status: number;
  body: unknown;
  changed: boolean;
}

export type Body = Record<string, unknown>;

export const ok = (data: unknown): DemoAnswer => ({ status: 200, body: { code: 0, message: "ok", data }, changed: true });
export const fail = (status: number, code: number, message: string): DemoAnswer => ({ status, body: { code, message, data: null }, changed: false });

/** The server's timestamp format: UTC with whole seconds. */
export const now = () => new Date().toISOString().replace(/\.\d{3}Z$/, "Z");

export function localToday(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
