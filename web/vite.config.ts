/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The Latin face of the web font is asked for with the page: found only while the library is first
// laid out, it came after the first paint, and every line of text was shaped and laid out again.
function preloadLatinFont(): Plugin {
  return {
    name: "norrin-preload-latin-font",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const font = Object.keys(ctx.bundle ?? {}).find((f) => /\/inter-latin-wght-normal-[^/]*\.woff2$/.test(f));
        return font ? [{ tag: "link", attrs: { rel: "preload", href: `/${font}`, as: "font", type: "font/woff2", crossorigin: "" }, injectTo: "head" }] : [];
      },
    },
  };
}

// Most of the first script runs before the library's first paint. Marked so, the engine compiles
// its functions while the file streams in, off the main thread, instead of one by one as the
// first render calls them (a third of that render, cold). The mark counts only as the file's first
// line, so it goes in once the bundler has written everything else; parts loaded later keep the
// lazy default.
function compileFirstScriptEagerly(): Plugin {
  const mark = "//# allFunctionsCalledOnLoad\n";
  return {
    name: "norrin-compile-first-script-eagerly",
    enforce: "post",
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        for (const chunk of Object.values(bundle)) {
          if (chunk.type === "chunk" && chunk.isEntry && !chunk.code.startsWith(mark)) chunk.code = mark + chunk.code;
        }
      },
    },
  };
}

// The built tree is embedded into the server; `--outDir` is given by the CMake build.
export default defineConfig({
  plugins: [react(), preloadLatinFont(), compileFirstScriptEagerly()],
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
  },
  server: {
    // `npm run dev` talks to a server started with `make run`.
    proxy: { "/api": process.env.NORRIN_API ?? "http://127.0.0.1:8080" },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    css: { modules: { classNameStrategy: "non-scoped" } },
    // Screens rendered in jsdom take seconds on a busy two-core machine; the limit only stops a
    // test that hangs, it measures nothing.
    testTimeout: 30_000,
  },
});
