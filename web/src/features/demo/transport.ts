// The offline demo: a small in-browser stand-in for the server's routes, keeping its data under
// the two demo keys of local storage. No request ever leaves the browser.
import type { Transport } from "../../lib/api";
import { readStorage, storageKeys, writeStorage } from "../../lib/storage";
import { handleFilament, sampleFilament, type FilamentStore } from "./filament";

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
}

export const demoTransport: Transport = async (method, path, body) => {
  const filament = load<FilamentStore>(storageKeys.filamentDemo, sampleFilament);
  const answer = handleFilament(filament, method, path, body);
  if (answer) {
    if (answer.changed) writeStorage(storageKeys.filamentDemo, JSON.stringify(filament));
    return { status: answer.status, body: answer.body };
  }
  return { status: 404, body: { code: 40401, message: "接口不存在", data: null } };
};
