import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';

// The build output is embedded, compressed, into the executable.
export default defineConfig({
  plugins: [tailwindcss(), svelte()],
  base: './',
  build: {
    outDir: 'build',
    emptyOutDir: true,
    assetsDir: '_app/immutable/assets',
    sourcemap: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: '_app/immutable/entry/[name]-[hash].js',
        chunkFileNames: '_app/immutable/chunks/[name]-[hash].js',
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
