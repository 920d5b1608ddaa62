// Bundles interface modules into one script for the real page. The page's
// policy refuses eval, so the bundle travels as the WebDriver script itself.
import { build } from 'vite';

import { ROOT } from './harness.mjs';

/** The IIFE text of `entry`, exposing its exports as `globalName`. */
export async function bundlePage(entry, globalName) {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: ROOT,
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: ['iife'], name: globalName },
    },
  });
  return (Array.isArray(result) ? result[0] : result).output[0].code;
}
