// Drives the real executable under Xvfb through WebKitWebDriver, with a
// throw-away HOME, XDG directories and session bus for every run.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { after, before } from 'node:test';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startMakerService } from '../../../tools/fakes/maker-service.mjs';

export const ROOT = resolve(import.meta.dirname, '../../..');
export const BINARY = resolve(process.env.OSTREL_BINARY ?? join(ROOT, 'build/ostrel'));
export const APP_URL = 'app://localhost/index.html';
export const APP_ID = 'com.palewick.ostrel';
// Screenshots of the views under test, for a person to look at.
export const SCREENSHOT_DIR = resolve(process.env.OSTREL_SCREENSHOTS ?? join(ROOT, 'build/e2e-screenshots'));
// Nothing listens here: a run that is not pointed at a fake service finds the
// maker's service unreachable and works offline, instead of going outside.
export const UNREACHABLE_ENDPOINT = 'http://127.0.0.1:9';

/**
 * Keeps the user's yes to the service address `url`, as the app records it
 * when the user confirms a changed "API Endpoint" at start: its origin, and
 * the address as the one in use.
 */
export function confirmEndpoint(configDir, url) {
  writeFileSync(join(configDir, 'service-address.json'),
    JSON.stringify({ 'confirmed-origin': new URL(url).origin, 'endpoint-in-use': url }));
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

function readLine(stream, what, timeoutMs = 10000) {
  return new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`${what} did not start`)), timeoutMs);
    let buf = '';
    const onData = (d) => {
      buf += d.toString();
      const i = buf.indexOf('\n');
      if (i >= 0) {
        clearTimeout(timer);
        stream.off('data', onData);
        res(buf.slice(0, i).trim());
      }
    };
    stream.on('data', onData);
    stream.on('error', rej);
  });
}

async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const display = await readLine(proc.stdout, 'Xvfb');
  return { proc, display: `:${display}` };
}

async function startSessionBus(env) {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env,
  });
  const address = await readLine(proc.stdout, 'dbus-daemon');
  return { proc, address };
}

const PRIVATE_PULSE = join(ROOT, 'tools/private-pulse.sh');

function pactlAt(server, args) {
  return new Promise((res, rej) => {
    execFile('pactl', [`--server=${server}`, ...args], (error, stdout, stderr) =>
      error ? rej(new Error(`pactl ${args.join(' ')}: ${stderr || error.message}`)) : res(stdout));
  });
}

/**
 * A private PulseAudio (tools/private-pulse.sh) under `dir`: "speakers" is the
 * default output, the source "mic" (listed as "Microphone", not a monitor)
 * hears whatever plays into "micsink".
 */
export async function startPulse(dir) {
  const proc = spawn('sh', [PRIVATE_PULSE, dir], { stdio: ['ignore', 'ignore', 'pipe'], env: { PATH: process.env.PATH, LANG: 'C.UTF-8' } });
  let log = '';
  proc.stderr.on('data', (d) => { log = (log + d.toString()).slice(-4000); });
  const server = `unix:${join(dir, 'run', 'pulse', 'native')}`;
  for (let i = 0; ; i++) {
    if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`PulseAudio ended at start: ${log}`);
    try {
      await pactlAt(server, ['info']);
      break;
    } catch {
      if (i > 200) {
        proc.kill('SIGKILL');
        throw new Error(`PulseAudio did not start: ${log}`);
      }
      await sleep(50);
    }
  }
  const players = new Set();
  return {
    proc,
    pid: proc.pid,
    /** The value of PULSE_SERVER for clients. */
    server,
    sinks: { system: 'speakers', microphone: 'micsink' },
    /** The microphone's name as the recorder lists it. */
    microphone: 'Microphone',
    /**
     * Plays a sound file into a sink ("speakers": system audio, "micsink": the
     * microphone) with paplay; resolves when it has played (or was stopped).
     */
    play(file, { sink = 'speakers' } = {}) {
      const player = spawn('paplay', ['--latency-msec=50', '-d', sink, file], { stdio: 'ignore', env: { PATH: process.env.PATH, PULSE_SERVER: server } });
      players.add(player);
      const done = new Promise((res) => player.on('exit', (code) => { players.delete(player); res(code); }));
      return { pid: player.pid, done, stop: () => player.kill('SIGTERM') };
    },
    pactl: (...args) => pactlAt(server, args),
    stop() {
      for (const p of players) p.kill('SIGTERM');
      proc.kill('SIGTERM');
    },
  };
}

/**
 * The desktop's handler of web links in the run's XDG directories: a program
 * that appends each URL it is asked to open to `file`, so no browser starts
 * and tests read what the app opened.
 */
function registerUrlRecorder(dirs, file) {
  const program = join(dirs.HOME, 'record-url');
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${file}'\n`);
  chmodSync(program, 0o755);
  const applications = join(dirs.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'ostrel-url-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=URL recorder\nExec=${program} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  writeFileSync(
    join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=ostrel-url-recorder.desktop\n' +
      'x-scheme-handler/https=ostrel-url-recorder.desktop\n',
  );
}

const run = (program, args, env) =>
  new Promise((res) => execFile(program, args, { env, timeout: 5000 }, (error, stdout) => res(error ? '' : stdout)));

/**
 * The keyring owns its bus name (asked without starting one by activation)
 * and, unless it is to have none, its default collection is there and unlocked.
 */
async function keyringReady(env, { withDefault = true } = {}) {
  const owned = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'], env);
  if (!owned.includes('true')) return false;
  if (!withDefault) return true;
  const alias = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets',
    '--method', 'org.freedesktop.Secret.Service.ReadAlias', 'default'], env);
  const collection = /objectpath '([^']+)'/.exec(alias)?.[1];
  if (!collection || collection === '/') return false;
  const locked = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', collection,
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.Secret.Collection', 'Locked'], env);
  return locked.includes('false');
}

/** The window manager has taken the screen: it names its check window on the root. */
async function windowManagerReady(env) {
  return /window id # 0x/.test(await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], env));
}

/**
 * Removes a run's HOME. A web process that is still ending may write its
 * caches there for a while, the longer the busier the machine: the removal
 * is tried again until it holds.
 */
async function removeHome(home) {
  const end = Date.now() + 30000;
  for (;;) {
    try {
      rmSync(home, { recursive: true, force: true });
      return;
    } catch (e) {
      if (!['ENOTEMPTY', 'EBUSY'].includes(e.code) || Date.now() > end) throw e;
      await sleep(100);
    }
  }
}

/** Waits for `ready()`; a helper that ends first, or never gets ready, stops the run's processes. */
async function untilStarted(proc, name, ready, procs, home, said = () => '') {
  const end = Date.now() + 20000;
  for (;;) {
    if (proc.exitCode !== null || proc.signalCode !== null || Date.now() > end) {
      for (const p of [...procs].reverse()) p.kill('SIGTERM');
      await removeHome(home);
      const lines = said().trim();
      throw new Error(`${name} did not start${lines ? `: ${lines}` : ''}`);
    }
    if (await ready()) return;
    await sleep(50);
  }
}

/** Starts `command`, keeping the last of what it writes to stderr for an error. */
function spawnTelling(command, args, env) {
  const proc = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env });
  let said = '';
  proc.stderr.on('data', (chunk) => (said = (said + chunk).slice(-1000)));
  return { proc, said: () => said };
}

// One media registry for every run of the suite, filled before the first.
// Each run's HOME is new, and the first media player in a web process with an
// empty registry scans every GStreamer plugin on the page's thread: seconds
// on a busy machine, during which the page answers nothing. A user pays that
// once; the runs would pay it each time a meeting window shows its player.
let mediaRegistry;
function sharedMediaRegistry() {
  if (mediaRegistry) return mediaRegistry;
  mediaRegistry = join(tmpdir(), `ostrel-e2e-gstreamer-${process.getuid()}.bin`);
  try {
    // Rescans only what changed since the last fill; GStreamer writes the file whole.
    execFileSync('gst-inspect-1.0', [], { stdio: 'ignore', env: { PATH: process.env.PATH, GST_REGISTRY: mediaRegistry } });
  } catch {
    // Without the tool the first player fills it.
  }
  return mediaRegistry;
}

/**
 * A display, a session bus and temp directories; `env` is what the app gets.
 * With `pulse`, a private PulseAudio too (`environment.pulse`, see startPulse),
 * whose address the app gets as PULSE_SERVER. `tz` sets the app's time zone
 * (otherwise the runner's TZ, when it names one). Links the app opens in the
 * browser are recorded (`environment.openedUrls()`).
 */
export async function startEnvironment({ windowManager = false, keyring = false, pulse = false, tz } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'ostrel-e2e-'));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const appDirs = {
    data: join(dirs.XDG_DATA_HOME, APP_ID),
    config: join(dirs.XDG_CONFIG_HOME, APP_ID),
    cache: join(dirs.XDG_CACHE_HOME, APP_ID),
  };
  for (const d of Object.values(appDirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDirs.data, '.settings.dat'), JSON.stringify({ 'api-endpoint': UNREACHABLE_ENDPOINT }));
  confirmEndpoint(appDirs.config, UNREACHABLE_ENDPOINT);
  const openedUrlsFile = join(home, 'opened-urls.txt');
  registerUrlRecorder(dirs, openedUrlsFile);
  const xvfb = await startXvfb();
  const baseEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    ...dirs,
    DISPLAY: xvfb.display,
    GST_REGISTRY: sharedMediaRegistry(),
  };
  // Dates and times on screen follow the suite's zone, else the runner's when it names one.
  if (tz ?? process.env.TZ) baseEnv.TZ = tz ?? process.env.TZ;
  // The bus starts what it activates (the keyring, its prompter) without a
  // display: a keyring prompt would wait on the virtual screen for an answer
  // nobody gives, so it fails at once instead. keyring 'without-default': a
  // keyring daemon with no keyring at all, as on a session where nobody can
  // answer the prompt to make one.
  const withoutDefault = keyring === 'without-default';
  const { DISPLAY: _display, ...busEnv } = baseEnv;
  const bus = await startSessionBus(busEnv);
  const env = { ...baseEnv, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
  const procs = [xvfb.proc, bus.proc];
  if (keyring) {
    // A keyring of its own on the private bus (unlocked unless 'without-default'); killed with the rest.
    const args = withoutDefault ? ['--foreground', '--components=secrets'] : ['--foreground', '--unlock', '--components=secrets'];
    const daemon = spawn('gnome-keyring-daemon', args, {
      stdio: [withoutDefault ? 'ignore' : 'pipe', 'ignore', 'ignore'],
      env: withoutDefault ? { ...env, DISPLAY: '' } : env,
    });
    if (!withoutDefault) daemon.stdin.end('e2e-password');
    procs.push(daemon);
    await untilStarted(daemon, 'gnome-keyring-daemon', () => keyringReady(env, { withDefault: !withoutDefault }), procs, home);
  }
  if (windowManager) {
    // Openbox has been seen to end at once, once in a few hundred starts on a
    // busy machine: a second start is made before the run is given up, and
    // what it said goes into the error.
    let wm = spawnTelling('openbox', ['--sm-disable'], env);
    const firstEnd = Date.now() + 20000;
    while (wm.proc.exitCode === null && wm.proc.signalCode === null && Date.now() < firstEnd) {
      if (await windowManagerReady(env)) break;
      await sleep(50);
    }
    if (wm.proc.exitCode !== null || wm.proc.signalCode !== null) {
      console.error(`openbox ended at once (${wm.proc.exitCode ?? wm.proc.signalCode}): ${wm.said().trim()}; starting it again`);
      wm = spawnTelling('openbox', ['--sm-disable'], env);
    }
    procs.push(wm.proc);
    await untilStarted(wm.proc, 'openbox', () => windowManagerReady(env), procs, home, wm.said);
  }
  let sound = null;
  if (pulse) {
    try {
      sound = await startPulse(join(home, 'pulse'));
    } catch (e) {
      for (const p of procs.reverse()) p.kill('SIGTERM');
      await removeHome(home);
      throw e;
    }
    env.PULSE_SERVER = sound.server;
  }
  return {
    env,
    home,
    appDirs,
    /**
     * Writes a key-value file of the app's data directory (settings, user).
     * A settings file naming a service address comes with the yes of the
     * user who set it, so the app does not ask at start.
     */
    writeStore(name, data) {
      writeFileSync(join(appDirs.data, name), JSON.stringify(data));
      const endpoint = name === '.settings.dat' ? data['api-endpoint'] : undefined;
      if (typeof endpoint === 'string' && endpoint !== '') confirmEndpoint(appDirs.config, endpoint);
    },
    /** The app's keyring entry `name`, read as another program would; null when there is none. */
    keyringEntry(name) {
      try {
        const args = ['lookup', 'xdg:schema', `${APP_ID}.Credential`, 'service', APP_ID, 'account', name];
        return execFileSync('secret-tool', args, { env, timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
      } catch {
        return null;
      }
    },
    /** Leaves `user` signed in, as a finished sign-in stores it (its token still in the plain file). */
    signIn(user) {
      this.writeStore('.user.dat', { item: user, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    },
    pulse: sound,
    /** The URLs the app asked the desktop to open, oldest first. */
    openedUrls() {
      return existsSync(openedUrlsFile) ? readFileSync(openedUrlsFile, 'utf8').split('\n').filter(Boolean) : [];
    },
    async stop() {
      sound?.stop();
      for (const p of procs.reverse()) p.kill('SIGTERM');
      if (sound && sound.proc.exitCode === null && sound.proc.signalCode === null) await new Promise((res) => sound.proc.once('exit', res));
      await removeHome(home);
    },
  };
}

/**
 * Reads `read()` until `done(value)` holds or `timeout` ms have passed, and
 * answers the last value read: the caller asserts on it, so a timeout fails
 * with what was seen.
 */
export async function poll(read, done, { timeout = 20000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (done(value) || Date.now() > end) return value;
    await sleep(interval);
  }
}

// Endless animations (a pulsing microphone, a spinner) never finish: only
// those that end count. Read in an animation frame, after the frame's finish
// events, so a transition that chains its second animation from the first
// one's finish is never caught between the two.
const SETTLED_SCRIPT = `
  const [selector, done] = arguments;
  requestAnimationFrame(() => {
    const element = document.querySelector(selector);
    if (!element) return done(null);
    const r = element.getBoundingClientRect();
    const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
    done({ box: [r.x, r.y, r.width, r.height].join(','), moving });
  });
`;

// What lies on top at the middle of an element, for a click that missed it.
const OVER_SCRIPT = `
  const element = arguments[0];
  const r = element.getBoundingClientRect();
  const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  const name = (e) => e && e.outerHTML.slice(0, 200);
  return { box: [r.x, r.y, r.width, r.height].map(Math.round), top: name(top), parent: name(top?.parentElement) };
`;

/** How often the meeting chart has left a meeting ("exiting..." is logged once it has). */
export function exitsSoFar(app) {
  return app.execute(`if (window.__exits === undefined) {
      window.__exits = 0;
      const log = console.log;
      console.log = (...a) => { if (a[0] === 'exiting...') window.__exits++; log(...a); };
    }
    return window.__exits;`);
}

/**
 * Closes the meeting window and waits until the meeting has been left: the
 * window slides away at once, the chart leaves once the recorder has settled,
 * and a hit opened before that is dropped.
 */
export async function closeMeeting(app) {
  const exits = await exitsSoFar(app);
  await app.click('[data-testid=close-meeting]');
  await app.waitFor("return !document.querySelector('[data-testid=meeting-window]')", { timeout: 20000 });
  await app.waitFor('return window.__exits > arguments[0]', { args: [exits], timeout: 20000 });
}

/**
 * Picks `path` in the real GTK file chooser titled `title` as a user does:
 * once it is on screen, Ctrl+L, the path typed, Enter, as real key events
 * (GTK ignores sent ones). Needs xdotool and a window manager.
 */
export async function pickInChooser(env, title, path) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 60000 }).trim();
  const id = xdotool('search', '--sync', '--onlyvisible', '--name', title).split('\n')[0];
  xdotool('windowactivate', '--sync', id);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  // The location entry appears on the key; typing before it would go elsewhere.
  await sleep(300);
  xdotool('type', '--delay', '5', path);
  await sleep(300);
  xdotool('key', 'Return');
}

/** Opens a meeting of the sidebar's "Meetings" group by its label, through its popover. */
export async function openFromSidebar(app, label) {
  // The group starts closed after every redraw of the tree (a new or measured
  // meeting redraws it), so the row is looked for, and clicked, until the popover shows.
  const popover = await poll(
    () =>
      app.execute(
        `if (document.querySelector('[data-testid=calendar-popover-open]')) return true;
        const row = [...document.querySelectorAll('[data-node-key^="docs."] button')].find((b) => b.innerText.trim() === arguments[0]);
        const group = document.querySelector('[data-node-key=meetings] > button');
        if (row) row.click();
        else if (group?.getAttribute('aria-expanded') !== 'true') group?.click();
        return false;`,
        [label],
      ),
    Boolean,
    { timeout: 20000, interval: 500 },
  );
  if (!popover) throw new Error(`the popover of ${label} did not open`);
  await app.click('[data-testid=calendar-popover-open]');
  await app.waitFor("return document.querySelector('[data-testid=meeting-title]')?.innerText === arguments[0]", {
    args: [label],
    timeout: 10000,
  });
  // The window slides in; a click on a moving control lands beside it.
  await app.waitFor(
    "const w = document.querySelector('[data-testid=meeting-window]'); return w && !w.getAnimations({ subtree: true }).some((a) => a.effect?.getTiming().iterations !== Infinity)",
    { timeout: 30000 },
  );
}

/** WebDriver's codes of keys that print nothing. */
export const KEYS = { control: '\uE009', escape: '\uE00C' };

/** A WebDriver session on the real application. */
export class AppSession {
  /**
   * `logs` gathers the driver's and the app's output from the first moment,
   * also of a start that never completes. The driver names a port it found
   * free for the app to be reached at; should another program take it before
   * the app holds it, the app ends saying so while the driver would wait for
   * it for ever: such a start is made again, with other ports.
   */
  static async start(environment, options = {}) {
    for (let attempt = 1; ; attempt++) {
      try {
        return await AppSession.#startOnce(environment, options);
      } catch (e) {
        if (!e.portTaken || attempt === 3) throw e;
      }
    }
  }

  static async #startOnce(environment, { args = [], binary = BINARY, logs = [] } = {}) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: environment.env,
    });
    driver.stdout.on('data', (d) => logs.push(d.toString()));
    driver.stderr.on('data', (d) => logs.push(d.toString()));
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        if (i > 100) {
          driver.kill('SIGTERM');
          throw new Error('WebKitWebDriver did not start');
        }
      }
      await sleep(50);
    }
    const s = new AppSession(base, driver, logs);
    const caps = {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    };
    let starting = true;
    const portTaken = (async () => {
      while (starting && !logs.join('').includes('the session cannot reach this run')) await sleep(100);
      if (starting) throw Object.assign(new Error('another program took the port the app was to be reached at'), { portTaken: true });
    })();
    try {
      const created = await Promise.race([s.request('POST', '/session', caps, false), portTaken]).finally(() => {
        starting = false;
      });
      s.id = created.sessionId;
      // A page script that waits for the app (a recording, a transcription) may take long on a busy machine.
      await s.request('POST', '/timeouts', { script: 120000 });
    } catch (e) {
      driver.kill('SIGTERM');
      throw Object.assign(new Error(`${e.message}\n${logs.join('')}`), { portTaken: e.portTaken });
    }
    return s;
  }

  constructor(base, driver, logs) {
    this.base = base;
    this.driver = driver;
    this.logs = logs;
    this.id = null;
  }

  async request(method, path, body, inSession = true) {
    const url = this.base + (inSession ? `/session/${this.id}` : '') + path;
    const r = await fetch(url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) {
      // A page that crashed or hung says why only in the app's own output.
      const lost = ['invalid session id', 'unknown error'].includes(json.value?.error);
      const tail = lost ? `\napp output, last lines:\n${this.logs.join('').slice(-4000)}` : '';
      throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}${tail}`);
    }
    return json.value;
  }

  navigate(url) {
    return this.request('POST', '/url', { url });
  }

  /** Runs an async function body in the page; `done(value)` is its last argument. */
  executeAsync(script, args = []) {
    return this.request('POST', '/execute/async', { script, args });
  }

  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  async waitFor(script, { timeout = 20000, args = [] } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await this.execute(script, args);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(50);
    }
  }

  /**
   * Waits until the page holds still: no animation or transition with an end
   * is running, and the element matching `selector` is where it was at the
   * read before. For what slides or fades in before a click or a screenshot.
   */
  async settled(selector = 'body', { timeout = 20000 } = {}) {
    const end = Date.now() + timeout;
    let before = null;
    for (;;) {
      const now = await this.executeAsync(SETTLED_SCRIPT, [selector]);
      if (now && !now.moving && now.box === before) return;
      if (Date.now() > end) throw new Error(`${selector} did not settle: ${JSON.stringify(now)}`);
      before = now?.box ?? null;
      await sleep(50);
    }
  }

  /** Saves a PNG of the window under SCREENSHOT_DIR and answers its path. */
  async screenshot(name) {
    // Let the page paint what the test just saw.
    await this.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));');
    const png = await this.request('GET', '/screenshot');
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const path = join(SCREENSHOT_DIR, `${name}.png`);
    writeFileSync(path, Buffer.from(png, 'base64'));
    return path;
  }

  /** Loads the page and waits until its views are drawn with the platform handler installed. */
  async openApp() {
    await this.navigate(APP_URL);
    await this.waitFor("return document.documentElement.dataset.ostrelReady === 'true'");
  }

  /** Resizes the window (its outer size, as the window manager sees it). */
  resize(width, height) {
    return this.request('POST', '/window/rect', { width, height });
  }

  /** Clicks the first element matching a CSS selector, as a user would. */
  async click(selector) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: selector });
    await this.clickElement(found, selector);
  }

  /** Clicks a found element; a click that lands on another element names it. */
  async clickElement(found, selector) {
    try {
      await this.request('POST', `/element/${Object.values(found)[0]}/click`, {});
    } catch (e) {
      if (!String(e.message).includes('intercepted')) throw e;
      const over = await this.execute(OVER_SCRIPT, [found]).catch(() => null);
      throw new Error(`${e.message}\n${selector} was covered by ${JSON.stringify(over)}`);
    }
  }

  /** Clicks the element matching a CSS selector whose text is `text`. */
  async clickText(selector, text) {
    const found = await this.request('POST', '/elements', { using: 'css selector', value: selector });
    // The driver's own element text comes back empty for some elements; read it in the page.
    const texts = await this.execute(
      'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())',
      [selector],
    );
    const i = texts.indexOf(text);
    if (i < 0 || !found[i]) throw new Error(`no ${selector} reads ${JSON.stringify(text)}: ${JSON.stringify(texts)}`);
    await this.clickElement(found[i], `${selector} reading ${JSON.stringify(text)}`);
  }

  /** Types into the element matching a CSS selector, as a keyboard would ("\uE007" is Enter). */
  async type(selector, text) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: selector });
    await this.request('POST', `/element/${Object.values(found)[0]}/value`, { text });
  }

  /** Presses keys held together, the first ones down first (KEYS.control, then 'f'). */
  async press(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.request('DELETE', '/actions');
  }

  /** Opens the menu behind `trigger` and clicks its item reading `item`. */
  async chooseMenuItem(trigger, item) {
    await this.click(trigger);
    await this.waitFor("return document.querySelector('[role=menu]')");
    await this.clickText('[role=menuitem]', item);
  }

  /** Picks an option of a drop-down list by clicking it, as a user does, and waits until it shows as chosen. */
  async selectOption(select, label) {
    await this.click(select);
    await this.clickText(`${select} option`, label);
    await this.waitFor(
      'const s = document.querySelector(arguments[0]); return s.options[s.selectedIndex]?.textContent === arguments[1]',
      { args: [select, label] },
    );
  }

  /** The rendered text of the first element matching a CSS selector, or null without one. */
  text(selector) {
    return this.execute('return document.querySelector(arguments[0])?.innerText ?? null', [selector]);
  }

  async stop() {
    try {
      if (this.id) await this.request('DELETE', '', undefined);
    } catch {
      // the app may already be gone
    }
    const driver = this.driver;
    driver.kill('SIGTERM');
    // The app and its web process end with the driver's session.
    if (driver.exitCode === null && driver.signalCode === null) await new Promise((res) => driver.once('exit', res));
  }
}

/** A signed-in user as the maker's fake knows her; `idToken` tells the suites' tokens apart. */
export function testUser(idToken) {
  return {
    createdAt: '2025-03-01T09:00:00.000Z',
    deletedAt: '',
    email: 'ada@example.test',
    firstName: 'Ada',
    id: 'user-ada',
    idToken,
    lastName: 'Moreau',
  };
}

/** A node of the sidebar tree the maker's fake serves. */
export const treeNode = (kind, key, label, link, icon, nodes = []) => ({ kind, key, label, link, icon, nodes });

/** The maker's fake, knowing `users`, whose sidebar is the main navigation: Home, then `items` (tree nodes). */
export async function startMakerWithNavigation(users, ...items) {
  const maker = await startMakerService({ users });
  maker.sidebar = {
    nodes: [
      treeNode('ListViewNav', 'main-navigation', '', '', '', [
        treeNode('ListViewTopNavItem', 'home', 'Home', '/home', 'home-outline'),
        ...items,
      ]),
    ],
  };
  return maker;
}

/**
 * Writes the small test speech model, which answers `words` over the first
 * `end` seconds, into a resource folder under the home and points the app at
 * it. Answers the folder.
 */
export function installTestModel(environment, end, words) {
  const resources = join(environment.home, 'resources-root');
  mkdirSync(join(resources, 'resources', 'models'), { recursive: true });
  execFileSync('python3', [
    join(ROOT, 'tools/make_test_whisper_model.py'),
    join(resources, 'resources', 'models', 'ggml-base.en.bin'),
    '--end',
    end,
    ...words,
  ]);
  environment.env.OSTREL_RESOURCE_DIR = resources;
  return resources;
}

/** A sine tone written by ffmpeg to `path`; `output` holds ffmpeg's output options (codec, rate, format). */
export function writeTone(path, { frequency = 440, seconds = 1, output = [] } = {}) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`, ...output, path]);
}

/**
 * Makes the default ALSA device of the run a file device that reads three
 * seconds of tone (raw 16 kHz mono S16 in the home), so the live capture
 * records without a sound card.
 */
export function toneMicrophone(environment) {
  const raw = join(environment.home, 'mic.raw');
  writeTone(raw, { seconds: 3, output: ['-ar', '16000', '-ac', '1', '-f', 's16le'] });
  writeFileSync(
    join(environment.home, '.asoundrc'),
    'pcm.!default { type plug; slave { pcm "filein" format S16_LE rate 16000 channels 1 } }\n' +
      `pcm.filein { type file; slave.pcm "null"; file "/dev/null"; infile "${raw}"; format "raw" }\n`,
  );
}

/** One second of a 440 Hz tone as a small MP3 at `path`: a stand-in recording. */
export function writeToneMp3(path) {
  writeTone(path, { output: ['-c:a', 'libmp3lame', '-b:a', '32k'] });
}

/** Calls a command or service through the page's bridge; resolves {ok, value} or {ok:false, error}. */
export const CALL_SCRIPT = `
  const [cmd, args, done] = arguments;
  window.webkit.messageHandlers.ostrel.postMessage(JSON.stringify({ cmd, args }))
    .then((text) => done({ ok: true, value: JSON.parse(text) }), (e) => done({ ok: false, error: String(e && e.message || e) }));
`;

/**
 * Starts the app for the enclosing suite (before) and stops it (after).
 * `prepare(environment)` runs before the app starts, to add files or settings.
 */
export function useApp({ prepare, ...environmentOptions } = {}) {
  const fixture = {
    environment: null,
    app: null,
    call: (cmd, args = {}) => fixture.app.executeAsync(CALL_SCRIPT, [cmd, args]),
  };
  before(async () => {
    fixture.environment = await startEnvironment(environmentOptions);
    if (prepare) await prepare(fixture.environment);
    fixture.app = await AppSession.start(fixture.environment);
    await fixture.app.openApp();
  });
  after(async () => {
    await fixture.app?.stop();
    await fixture.environment?.stop();
  });
  return fixture;
}
