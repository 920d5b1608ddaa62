import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

const ignored = ['**/node_modules/**', '**/build/**'];
// Widgets and views are mounted into a simulated DOM.
const uiTests = ['packages/ui/**/*.test.ts', 'apps/desktop/test/**/*.test.ts'];
// A busy machine can take seconds to load a large module graph the first time
// (the token table, the chat client): time-outs only catch a hang. Speed is
// measured in bench/.
const timeouts = { testTimeout: 30_000, hookTimeout: 60_000 };

export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: 'logic',
          ...timeouts,
          include: ['packages/**/*.test.ts', 'apps/**/*.test.ts'],
          exclude: [...ignored, ...uiTests],
        },
      },
      {
        // Widgets are compiled for the browser and mounted into a simulated DOM.
        plugins: [svelte({ compilerOptions: { dev: false } })],
        resolve: { conditions: ['browser'] },
        test: {
          name: 'ui',
          ...timeouts,
          include: uiTests,
          exclude: ignored,
          environment: 'happy-dom',
          setupFiles: ['packages/ui/test/setup.ts'],
        },
      },
    ],
  },
});
