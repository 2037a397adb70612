/// <reference types="vitest/config" />
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// Static multi-page build into out/, embedded into the program by tools/embed.
// Absolute asset paths: the pages are served from the root of the app scheme.
export default defineConfig({
  base: "/",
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
  test: { environment: "jsdom", globals: true, include: ["test/**/*.test.ts", "test/**/*.test.tsx"] },
});
