import { describe, expect, it } from "vitest";
import { ApiError, setErrorLanguage, unwrap } from "./api";

describe("unwrap", () => {
  const cases: Array<{ name: string; status: number; body: unknown; lang?: "zh-CN" | "en"; data?: unknown; error?: { message: string; code: number } }> = [
    { name: "2xx with code 0 gives data", status: 200, body: { code: 0, message: "ok", data: { a: 1 } }, data: { a: 1 } },
    { name: "201 with code 0 gives data", status: 201, body: { code: 0, message: "", data: [1] }, data: [1] },
    { name: "2xx with non-zero code fails with its message", status: 200, body: { code: 40001, message: "名称不能为空", data: null }, error: { message: "名称不能为空", code: 40001 } },
    { name: "4xx carries the server message", status: 409, body: { code: 40901, message: "计划已过期", data: null }, error: { message: "计划已过期", code: 40901 } },
    { name: "4xx with code 0 still fails", status: 404, body: { code: 0, message: "", data: null }, error: { message: "请求失败，请稍后重试", code: 0 } },
    { name: "empty message falls back to the generic text", status: 500, body: { code: 50001, message: "  ", data: null }, error: { message: "请求失败，请稍后重试", code: 50001 } },
    { name: "generic text in English", status: 500, body: { code: 50001, message: "", data: null }, lang: "en", error: { message: "Request failed, please try again later", code: 50001 } },
    { name: "unreadable body", status: 502, body: null, error: { message: "请求失败，请稍后重试", code: -1 } },
    { name: "no answer at all", status: 0, body: null, error: { message: "请求失败，请稍后重试", code: -1 } },
  ];
  it.each(cases)("$name", (c) => {
    setErrorLanguage(c.lang ?? "zh-CN");
    if (c.error) {
      let caught: unknown;
      try {
        unwrap(c.status, c.body);
      } catch (e) {
        caught = e;
      }
      expect(caught).toBeInstanceOf(ApiError);
      const err = caught as ApiError;
      expect(err.message).toBe(c.error.message);
      expect(err.code).toBe(c.error.code);
      expect(err.status).toBe(c.status);
      expect(err.offline).toBe(c.status === 0);
    } else {
      expect(unwrap(c.status, c.body)).toEqual(c.data);
    }
  });
});
