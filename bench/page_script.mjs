// Bench scripts in the real page: a bundle from bundlePage installed once,
// with its native library as the handler, then bodies run against it.

const throwIfFailed = (r) => {
  if (r && r.error) throw new Error(r.error);
  return r;
};

/**
 * Loads `page` (a bundle exposing the global `name`), initialises its
 * NativeLib and makes it the handler, and keeps the bundle with `lib` added
 * as window[name]. `setup` runs right after the handler is set, in the same
 * task, with `lib`, `args` and the bundle (as `name`) in scope.
 */
export async function installPage(app, page, name, setup = '', args = []) {
  throwIfFailed(
    await app.executeAsync(
      page +
        `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const lib = new ${name}.NativeLib();
      await lib.initialize();
      ${name}.setHandler(lib);
      ${setup}
      window.${name} = Object.assign({}, ${name}, { lib });
      done(null);
    })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
      args,
    ),
  );
}

/**
 * A runner of async `body` texts in the page: each sees `args`, the bundle
 * installed as `name` under `alias`, and ends by calling done(value); a
 * throw comes back as an Error.
 */
export const pageRunner =
  (app, name, alias) =>
  async (body, args = []) =>
    throwIfFailed(
      await app.executeAsync(
        `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const ${alias} = window.${name};
    (async () => { ${body} })().catch((e) => done({ error: String((e && e.message) || e) }));
  `,
        args,
      ),
    );
