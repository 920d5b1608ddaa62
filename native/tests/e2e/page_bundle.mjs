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

/**
 * Runs `body` through `app` in the page with the `Road` bundle (`page`)
 * loaded and its native library installed as the handler; `body` sees
 * `args` and ends by calling done(value).
 */
export const inRoadPage = (app, page, body, args = []) =>
  app.executeAsync(
    page +
      `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const lib = new Road.NativeLib();
      await lib.initialize();
      Road.setHandler(lib);
      ${body}
    })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
    args,
  );
