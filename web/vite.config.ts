/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// Static multi-page build into out/, embedded into the program by tools/embed.
// Absolute asset paths: the pages are served from the root of the app scheme.
// Build settings shared with the program (the service's default address, the
// website and the mail addresses the legal page offers).
const context = JSON.parse(readFileSync(resolve(__dirname, "../config/app_context.json"), "utf8"));

export default defineConfig({
  base: "/",
  define: {
    __QV_DEFAULT_BACKEND_URL__: JSON.stringify(context.api_base_url),
    __QV_WEBSITE_URL__: JSON.stringify(context.website_url),
    __QV_CONTACT_EMAIL__: JSON.stringify(context.contact_email),
    __QV_SUPPORT_EMAIL__: JSON.stringify(context.support_email),
  },
  plugins: [react()],
  build: {
    outDir: "out",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(__dirname, "index.html"),
        overlay: resolve(__dirname, "overlay/index.html"),
        notFound: resolve(__dirname, "404.html"),
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    setupFiles: ["test/support/setup.ts"],
    testTimeout: 20000,
  },
});
