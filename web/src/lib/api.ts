// The one way the client talks to the server: every call goes to /api/v1, every answer is the
// envelope {code, message, data}, and a failure becomes an ApiError carrying the server's words.
// The offline demo swaps the transport so that no request ever leaves the browser.

export interface Envelope<T = unknown> {
  code: number;
  message: string;
  data: T;
}

export class ApiError extends Error {
  readonly code: number;
  readonly status: number;
  constructor(message: string, code: number, status: number) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
  }
  /** No answer at all: the server is not reachable. */
  get offline(): boolean {
    return this.status === 0;
  }
}

export const genericErrorText = {
  "zh-CN": "请求失败，请稍后重试",
  en: "Request failed, please try again later",
} as const;

export type Method = "GET" | "POST" | "PUT" | "DELETE";

export interface RequestOptions {
  headers?: Record<string, string>;
  noCache?: boolean;
  signal?: AbortSignal;
}

/** A transport answers one call with an HTTP status and the parsed body (or null when unreadable). */
export type Transport = (
  method: Method,
  path: string,
  body: unknown,
  options: RequestOptions,
) => Promise<{ status: number; body: unknown }>;

export const fetchTransport: Transport = async (method, path, body, options) => {
  let res: Response;
  try {
    res = await fetch(`/api/v1${path}`, {
      method,
      headers: { "Content-Type": "application/json", ...options.headers },
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: options.noCache ? "no-store" : "default",
      signal: options.signal,
    });
  } catch (e) {
    if ((e as Error)?.name === "AbortError") throw e;
    return { status: 0, body: null };
  }
  let parsed: unknown = null;
  try {
    parsed = await res.json();
  } catch {
    parsed = null;
  }
  return { status: res.status, body: parsed };
};

let transport: Transport = fetchTransport;
let language: keyof typeof genericErrorText = "zh-CN";

export function setTransport(t: Transport): void {
  transport = t;
}
export function setErrorLanguage(lang: keyof typeof genericErrorText): void {
  language = lang;
}

function isEnvelope(v: unknown): v is Envelope {
  return typeof v === "object" && v !== null && "code" in v && typeof (v as Envelope).code === "number";
}

/** Applies the envelope rules to one answer: the data of a 2xx answer with code 0, else an ApiError. */
export function unwrap<T>(status: number, body: unknown): T {
  const env = isEnvelope(body) ? body : null;
  const ok = status >= 200 && status < 300 && env !== null && env.code === 0;
  if (ok) return env.data as T;
  const message = env && typeof env.message === "string" && env.message.trim() !== "" ? env.message : genericErrorText[language];
  const code = env ? env.code : -1;
  throw new ApiError(message, code, status);
}

export async function request<T>(method: Method, path: string, body?: unknown, options: RequestOptions = {}): Promise<T> {
  const { status, body: answer } = await transport(method, path, body, options);
  return unwrap<T>(status, answer);
}

export const api = {
  get: <T>(path: string, options?: RequestOptions) => request<T>("GET", path, undefined, options),
  post: <T>(path: string, body?: unknown, options?: RequestOptions) => request<T>("POST", path, body ?? {}, options),
  put: <T>(path: string, body?: unknown, options?: RequestOptions) => request<T>("PUT", path, body ?? {}, options),
  del: <T>(path: string, options?: RequestOptions) => request<T>("DELETE", path, undefined, options),
};

export function errorText(e: unknown): string {
  if (e instanceof ApiError) return e.message;
  return genericErrorText[language];
}
