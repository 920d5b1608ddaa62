// The service client, start-up and the sign-in hand-off against the fake
// maker's service on loopback.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { startMakerService, type MakerService } from '../../../../tools/fakes/maker-service.mjs';
import { FakeHandler } from '../../test/fake-handler';
import { MediaFile } from '../core/media-file';
import type { Transcript } from '../core/transcript';

// The session with what it stands on, loaded fresh for each test.
const loadLib = async () => ({
  ...(await import('../core')),
  ...(await import('../settings')),
  ...(await import('../recordings')),
  ...(await import('../account')),
  ...(await import('../navigation')),
  ...(await import('./index')),
});
type Lib = Awaited<ReturnType<typeof loadLib>>;

const ADA = {
  createdAt: '2024-01-01',
  deletedAt: '',
  email: 'ada@example.test',
  firstName: 'Ada',
  id: 'user-ada',
  idToken: 'tok-ada-0001',
  lastName: 'L',
};
const GRACE = { ...ADA, email: 'grace@example.test', firstName: 'Grace', id: 'user-grace', idToken: 'tok-grace-0002' };
const TREE = { nodes: [{ kind: 'ListViewNav', key: 'meetings', label: 'Meetings', link: '', icon: '', nodes: [] }] };

let fake: MakerService;
let foreign: MakerService;
let lib: Lib;
let handler: FakeHandler;
let logs: string[];

beforeAll(async () => {
  fake = await startMakerService();
  foreign = await startMakerService({ users: [ADA, GRACE] });
});
afterAll(async () => {
  await fake.close();
  await foreign.close();
});

beforeEach(async () => {
  vi.resetModules();
  lib = await loadLib();
  fake.requests.length = 0;
  foreign.requests.length = 0;
  fake.sidebar = TREE;
  for (const u of [ADA, GRACE]) fake.addUser(u);
  handler = new FakeHandler();
  handler.disk.set('.settings.dat', { 'api-endpoint': fake.url });
  handler.loadFromDB = vi.fn(async () => {});
  handler.loadGoalsFromCache = vi.fn(async () => {});
  handler.confirm = vi.fn(async () => true);
  handler.message = vi.fn(async () => {});
  handler.openUrl = vi.fn(async () => {});
  lib.setHandler(handler);
  logs = [];
  for (const m of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, m).mockImplementation((...args: unknown[]) => void logs.push(args.map(String).join(' ')));
  }
  await lib.loadConfig();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function signedIn(user = ADA) {
  await lib.loadStoredUser();
  await lib.setUser(user, true, 'loaded');
}
const storedToken = () => get(lib.user).idToken;
const bearers = (path: string, service = fake) => service.requestsTo(path).map((r) => r.headers.authorization);
const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true));

describe('private client', () => {
  it('sends the bearer token and the client id, and keeps a refreshed token from any answer', async () => {
    await signedIn();
    fake.script({ path: '/api/private/sidebar', body: TREE, headers: { 'X-Access-Token': 'tok-ada-0003' } });
    expect(await lib.fetchSidebar({ idToken: ADA.idToken })).toEqual(TREE);
    const [request] = fake.requestsTo('/api/private/sidebar');
    expect(request.headers).toMatchObject({ authorization: 'Bearer tok-ada-0001', 'x-client-id': 'ostrel.macos' });
    expect(storedToken()).toBe('tok-ada-0003');
    expect(handler.secrets.get('idToken')).toBe('tok-ada-0003');
    expect(logs).toContain('Refreshing access token');
  });

  it('retries a 401 once with the refreshed token', async () => {
    await signedIn();
    fake.rotateToken(ADA.idToken, 'tok-ada-0009');
    fake.script({ path: '/api/private/sidebar', status: 401, headers: { 'X-Access-Token': 'tok-ada-0009' } });
    expect(await lib.fetchSidebar({ idToken: ADA.idToken })).toEqual(TREE);
    expect(bearers('/api/private/sidebar')).toEqual(['Bearer tok-ada-0001', 'Bearer tok-ada-0009']);
    expect(storedToken()).toBe('tok-ada-0009');
    fake.rotateToken('tok-ada-0009', ADA.idToken);
  });

  it.each([
    ['without a refreshed token', 1, {}],
    ['again after the retry', 2, { 'X-Access-Token': 'tok-ada-0010' }],
  ])('signs out on a 401 %s', async (_name, times, headers) => {
    await signedIn();
    lib.viewer.update((v) => ({ ...v, activeType: 'calendar' }));
    fake.script({ path: '/api/private/sidebar', status: 401, headers, times });
    await expect(lib.fetchSidebar({ idToken: ADA.idToken })).rejects.toMatchObject({ response: { status: 401 } });
    expect(fake.requestsTo('/api/private/sidebar')).toHaveLength(times);
    await until(() => handler.secrets.get('idToken') === undefined);
    expect(storedToken()).toBe('');
    expect(get(lib.viewer).activeType).toBe('home');
    expect(logs).toContain('Unauthorized. Token may have expired.');
  });

  it('refuses requests without a token', async () => {
    await expect(lib.getPrivateClient({ idToken: '' })).rejects.toThrow('Must sign in to use private API');
    await expect(lib.fetchSidebar({ idToken: '' })).rejects.toThrow('Missing auth token');
  });
});

describe('start-up', () => {
  const localLoads = () => [vi.mocked(handler.loadFromDB!).mock.calls.length, vi.mocked(handler.loadGoalsFromCache!).mock.calls.length];

  it('checks the stored user, then loads local data and the tree', async () => {
    await signedIn();
    await lib.loadLayout();
    expect(bearers('/api/private/user')).toEqual(['Bearer tok-ada-0001']);
    expect(get(lib.user)).toMatchObject({ email: ADA.email, id: ADA.id, idToken: ADA.idToken });
    expect(localLoads()).toEqual([1, 1]);
    expect(get(lib.sidebarStore)).toEqual(TREE);
    expect(logs).toContain('Updating layout...');
  });

  it.each([
    ['a server error', { status: 503, body: { error: 'down' } }],
    ['an answer that is not JSON', { status: 200, body: '<html>maintenance</html>' }],
    ['silence', { hang: true }],
  ])('keeps the user and loads local data after %s', async (_name, answer) => {
    lib.setRequestTimeout(300);
    await signedIn();
    fake.script({ path: '/api/private/user', ...answer });
    await lib.loadLayout();
    expect(storedToken()).toBe(ADA.idToken);
    expect(handler.secrets.get('idToken')).toBe(ADA.idToken);
    expect(localLoads()).toEqual([1, 1]);
    expect(logs.some((l) => l.startsWith('Error checking the user: ' + fake.url + '/api/private/user'))).toBe(true);
    expect(logs).not.toContain('Error loading user - signing out');
  });

  it('signs out on a refused user check and still loads local data', async () => {
    await signedIn();
    fake.script({ path: '/api/private/user', status: 401 });
    await lib.loadLayout();
    expect(bearers('/api/private/user')).toEqual(['Bearer tok-ada-0001']);
    expect(logs).toContain('Error loading user - signing out');
    await until(() => handler.secrets.get('idToken') === undefined);
    expect(storedToken()).toBe('');
    expect(localLoads()).toEqual([1, 1]);
    expect(fake.requestsTo('/api/private/sidebar')).toEqual([]);
  });

  it('checks nobody when no user is stored: no request, no error line, and local data loads', async () => {
    await lib.loadLayout();
    expect(fake.requestsTo('/api/private/user')).toEqual([]);
    expect(logs).toContain('No user signed in');
    expect(logs.filter((l) => l.startsWith('Error checking the user'))).toEqual([]);
    expect(localLoads()).toEqual([1, 1]);
    expect(fake.requestsTo('/api/private/sidebar')).toEqual([]);
  });

  it.each([
    ['the refreshed header over the body', { headers: { 'X-Access-Token': 'tok-ada-0100' }, body: ADA }, 'tok-ada-0100'],
    ['the body without a header', { body: { ...ADA, idToken: 'tok-ada-0200' } }, 'tok-ada-0200'],
    ['nothing when neither has one', { body: { ...ADA, idToken: undefined } }, ''],
  ])('keeps as the token %s', async (_name, answer, token) => {
    await signedIn();
    fake.script({ path: '/api/private/user', ...answer });
    await lib.loadSignedInUser(ADA.idToken);
    expect(storedToken()).toBe(token);
    expect(get(lib.user).email).toBe(ADA.email);
  });

  it('logs each failing local load and goes on', async () => {
    handler.loadFromDB = vi.fn(async () => Promise.reject(new Error('Could not find transcripts from DB')));
    await signedIn();
    await lib.loadLayout();
    expect(logs).toContain('Error loading init function: Error: Could not find transcripts from DB');
    expect(get(lib.sidebarStore)).toEqual(TREE);
  });
});

describe('sidebar store', () => {
  it('retries a failed fetch 5 s later and refreshes when the user changes and it is due', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-01T10:00:00Z'));
    await signedIn();
    fake.script({ path: '/api/private/sidebar', status: 500 });
    await lib.loadStoredSidebar();
    const failed = get(lib.sidebarDataModel);
    expect(failed.status).toBe('error');
    expect(failed.nextUpdate! - Date.now()).toBeGreaterThan(4000);
    expect(failed.nextUpdate! - Date.now()).toBeLessThanOrEqual(5000);
    await lib.sidebarDataModel.update((m) => ({ ...m, status: 'loaded', lastUpdated: Date.now(), nextUpdate: Date.now() + 1000 }));
    await lib.setUser({ firstName: 'Ada 2' }, true);
    // A pause to show the change asks for nothing while the tree is not due.
    await new Promise((r) => setTimeout(r, 50));
    expect(fake.requestsTo('/api/private/sidebar')).toHaveLength(1);
    vi.setSystemTime(Date.now() + 1000);
    await lib.setUser({ firstName: 'Ada 3' }, true);
    await until(() => get(lib.sidebarStore).nodes.length === 1);
    const { lastUpdated, nextUpdate } = get(lib.sidebarDataModel);
    expect(nextUpdate! - lastUpdated!).toBe(300_000);
  });
});

describe('sign-in hand-off', () => {
  const link = (query: string) => [`ostrel://auth${query}`];

  it('takes the link of a sign-in opened from the app without asking', async () => {
    await lib.openDefaultBrowser();
    expect(handler.openUrl).toHaveBeenCalledWith(
      `${fake.url}/account/signin?callbackUrl=${encodeURIComponent(fake.url + '/protected')}`,
    );
    await lib.continueSignIn(link(`?idToken=${ADA.idToken}`));
    expect(handler.confirm).not.toHaveBeenCalled();
    expect(handler.secrets.get('idToken')).toBe(ADA.idToken);
    expect(get(lib.user).email).toBe(ADA.email);
    expect(handler.loadFromDB).toHaveBeenCalled();
  });

  it.each([
    ['a link nobody asked for', false, null],
    ['a pending sign-in that would change the account', true, ADA],
  ])('asks before taking %s, and stores nothing when declined', async (_name, pending, before) => {
    if (before) await signedIn(before);
    if (pending) await lib.openDefaultBrowser();
    handler.confirm = vi.fn(async () => false);
    await lib.continueSignIn(link(`?idToken=${GRACE.idToken}`));
    expect(handler.confirm).toHaveBeenCalledWith('Sign in as grace@example.test?', expect.objectContaining({ kind: 'warning' }));
    expect(storedToken()).toBe(before?.idToken ?? '');
    expect(handler.secrets.get('idToken')).toBe(before?.idToken);
    expect(handler.loadFromDB).not.toHaveBeenCalled();

    handler.confirm = vi.fn(async () => true);
    await lib.continueSignIn(link(`?idToken=${GRACE.idToken}`));
    expect(handler.secrets.get('idToken')).toBe(GRACE.idToken);
  });

  it.each([
    ['no query', ''],
    ['an empty token', '?idToken='],
    ['a stray "%" in the endpoint', '?endpoint=%25zz'],
  ])('signs nobody in for a link with %s, and still updates the layout', async (_name, query) => {
    await lib.continueSignIn(link(query));
    expect(fake.requestsTo('/api/private/user')).toEqual([]);
    expect(handler.loadFromDB).toHaveBeenCalledOnce();
    expect(lib.getConfig().apiEndpoint).toBe(fake.url);
  });

  it('goes on with the current endpoint when the endpoint cannot be decoded', async () => {
    await lib.openDefaultBrowser();
    await lib.continueSignIn(link(`?idToken=${ADA.idToken}&endpoint=%25E0%25A4%25A`));
    expect(storedToken()).toBe(ADA.idToken);
  });

  it.each([
    ['a foreign endpoint', (url: string) => encodeURIComponent(url)],
    ['a doubly encoded one', (url: string) => encodeURIComponent(encodeURIComponent(encodeURIComponent(url)))],
  ])('never sends the token to %s and keeps the setting', async (_name, encode) => {
    await lib.continueSignIn(link(`?idToken=${ADA.idToken}&endpoint=${encode(foreign.url)}`));
    expect(foreign.requests).toEqual([]);
    expect(lib.getConfig().apiEndpoint).toBe(fake.url);
    expect(bearers('/api/private/user')).toEqual(['Bearer ' + ADA.idToken]);
  });

  it('adopts the build-time endpoint named once more encoded', async () => {
    const encoded = encodeURIComponent(encodeURIComponent(lib.DEFAULT_API_ENDPOINT));
    await lib.continueSignIn(link(`?endpoint=${encoded}`));
    expect(lib.getConfig().apiEndpoint).toBe(lib.DEFAULT_API_ENDPOINT);
    expect(handler.message).toHaveBeenCalledWith('Changed environment to ' + lib.DEFAULT_API_ENDPOINT, expect.anything());
  });

  it('ignores several links at once and stops when the token is refused', async () => {
    await lib.continueSignIn([...link(`?idToken=${ADA.idToken}`), ...link(`?idToken=${GRACE.idToken}`)]);
    expect(fake.requests).toEqual([]);
    await expect(lib.continueSignIn(link('?idToken=tok-unknown'))).rejects.toMatchObject({ response: { status: 401 } });
    expect(handler.loadFromDB).not.toHaveBeenCalled();
    expect(storedToken()).toBe('');
  });

  it('keeps every token out of the log', async () => {
    await lib.openDefaultBrowser();
    await lib.continueSignIn(link(`?idToken=${ADA.idToken}`));
    fake.script({ path: '/api/private/sidebar', body: TREE, headers: { 'X-Access-Token': 'tok-ada-0004' } });
    await lib.updateSidebar();
    await lib.continueSignIn(link(`?idToken=tok-unknown-5`)).catch(() => {});
    const all = logs.join('\n');
    for (const token of [ADA.idToken, 'tok-ada-0004', 'tok-unknown-5']) expect(all).not.toContain(token);
  });
});

describe('memories', () => {
  const WAV = '/cache/16-bit-wav/';
  const transcript = (over: Partial<Transcript>): Transcript => ({
    id: 't-1',
    file: new MediaFile('/cache/recordings/new-1733900249225.mp3', WAV),
    name: 'new-1733900249225',
    status: 'transcribed',
    rawOutput: ['[00:00:00.000 - 00:00:01.000] secret words'],
    editedOutput: [],
    duration: 61,
    fileExists: true,
    meeting: { date: null, attendees: ['You'], recording: '', minutes: { title: 'Budget review' } as never },
    ...over,
  });

  it('pushes one record per transcript with a recording and logs only counts and ids', async () => {
    await signedIn();
    const accessed = new Date('2024-04-01T08:00:00.000Z');
    handler.getTimestamp = async () => accessed;
    const output = lib.getTranscriptOutput(transcript({}));
    const list = [
      transcript({ output }),
      transcript({ id: 't-2', name: 'Design sync', eventId: 'ev-9', notionMeetingId: 'n-1' }),
      transcript({ id: 't-3', file: undefined as never }),
    ];
    const answer = await lib.saveTranscriptsAsMemories(get(lib.user), list, { idToken: ADA.idToken });
    const [sent] = fake.memories as Record<string, unknown>[][];
    expect(answer).toEqual(sent);
    expect(sent).toHaveLength(2);
    const owner = { connect: { id: ADA.id } };
    expect(sent[0]).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      user: owner,
      name: 'Budget review',
      timestamp: '2024-04-01T08:00:00.000Z',
      transcript: {
        create: {
          name: 'new-1733900249225',
          status: 'transcribed',
          duration: 61,
          eventId: null,
          fileId: '/cache/recordings/new-1733900249225.mp3',
          notionMeetingId: null,
          user: owner,
          output: { create: [{ start: output[0].start, end: output[0].end, vtt: output[0].vtt, text: ' secret words', startSeconds: 0, endSeconds: 1 }] },
        },
      },
      source: 'recording',
    });
    expect(sent[1]).toMatchObject({ name: 'Design sync', source: 'calendar', transcript: { create: { eventId: 'ev-9', notionMeetingId: 'n-1' } } });
    expect(sent[1].transcript).not.toHaveProperty('create.output');
    const line = logs.find((l) => l.startsWith('sending payload: '))!;
    expect(line).toContain('2 memories');
    expect(line).toContain('t-1, t-2');
    expect(logs.join('\n')).not.toContain('secret words');
  });

  it('fails the call when the push fails', async () => {
    await signedIn();
    fake.script({ method: 'PUT', path: '/api/private/memories', status: 500 });
    await expect(lib.saveTranscriptsAsMemories(get(lib.user), [transcript({})], { idToken: ADA.idToken })).rejects.toThrow(/500/);
  });
});
