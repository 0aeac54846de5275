// The folder rule of the client: a feature never imports another feature.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const features = resolve(__dirname, "../features");

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : /\.(ts|tsx)$/.test(name) ? [p] : [];
  });
}

describe("feature folders", () => {
  it("no feature imports another feature", () => {
    const crossings: string[] = [];
    for (const file of files(features)) {
      const own = relative(features, file).split(/[\\/]/)[0];
      for (const m of readFileSync(file, "utf8").matchAll(/(?:from|import)\s*\(?\s*["'](\.[^"']+)["']/g)) {
        const target = relative(features, resolve(dirname(file), m[1]));
        if (target.startsWith("..")) continue;
        const area = target.split(/[\\/]/)[0];
        if (area !== own) crossings.push(`${relative(features, file)} → ${m[1]}`);
      }
    }
    expect(crossings).toEqual([]);
  });
});
