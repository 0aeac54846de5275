// The offline demo: a small in-browser stand-in for the server's routes, keeping its data under
// the two demo keys of local storage. No request ever leaves the browser.
import type { Transport } from "../../lib/api";
import { readStorage, storageKeys, writeStorage } from "../../lib/storage";
import { handleAccessories } from "./accessories";
import { sampleAccessories } from "./accessorySample";
import type { AccessoryStore } from "./accessoryStore";
import type { DemoAnswer } from "./answer";
import { handleFilament, type FilamentStore } from "./filament";
import { sampleFilament } from "./filamentSample";

function load<T>(key: string, sample: () => T): T {
  const raw = readStorage(key);
  if (raw) {
    try {
      return JSON.parse(raw) as T;
    } catch {
      // broken demo data: start again from the samples
    }
  }
  const fresh = sample();
  writeStorage(key, JSON.stringify(fresh));
  return fresh;
}

export function resetDemoData(): void {
  writeStorage(storageKeys.filamentDemo, JSON.stringify(sampleFilament()));
  writeStorage(storageKeys.accessoryDemo, JSON.stringify(sampleAccessories()));
}

// Shaped like the server's runtime answer: a desktop without LAN access and without a port of its own.
const runtime = { runtime_mode: "desktop", lan_access_enabled: false, port: 0, local_url: "", lan_urls: null, data_dir: "" };

export const demoTransport: Transport = async (method, path, body) => {
  const route = path.split("?")[0];
  let answer: DemoAnswer | null = null;
  if (route.startsWith("/accessories")) {
    const store = load<AccessoryStore>(storageKeys.accessoryDemo, sampleAccessories);
    answer = handleAccessories(store, method, route, body);
    if (answer?.changed) writeStorage(storageKeys.accessoryDemo, JSON.stringify(store));
  } else if (method === "GET" && route === "/system/runtime") {
    answer = { status: 200, body: { code: 0, message: "ok", data: runtime }, changed: false };
  } else {
    const store = load<FilamentStore>(storageKeys.filamentDemo, sampleFilament);
    answer = handleFilament(store, method, route, body);
    if (answer?.changed) writeStorage(storageKeys.filamentDemo, JSON.stringify(store));
  }
  if (answer) return { status: answer.status, body: answer.body };
  // Everything else (catalogue, AI access, LAN switch) needs the real server.
  return { status: 503, body: { code: 50301, message: "离线演示中不可用，请连接服务后再试", data: null } };
};
