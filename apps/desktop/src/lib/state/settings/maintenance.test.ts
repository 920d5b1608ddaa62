// The maintenance actions over the shell's services, with scripted dialogs,
// the SQL service on a real SQLite in memory and the maker's service fake.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installFakeShell, type FakeShell } from '@ostrel/nativelib/testing';
import { startMakerService, type MakerService } from '../../../../../../tools/fakes/maker-service.mjs';

type Shared = typeof import('@ostrel/sharedlib');
type Native = typeof import('@ostrel/nativelib');
type Maintenance = typeof import('./maintenance');
type Transcript = import('@ostrel/sharedlib').Transcript;

const ADA = {
  createdAt: '2024-01-01T09:00:00.000Z',
  deletedAt: '',
  email: 'ada@example.test',
  firstName: 'Ada',
  id: 'user-ada',
  idToken: 'tok-ada-maint',
  lastName: 'Moreau',
};
const DB = 'sqlite:mydata.db';

let maker: MakerService;
let shell: FakeShell;
let shared: Shared;
let native: Native;
let actions: Maintenance;
let logs: string[];
let errors: string[];
let LEGACY: string;

beforeAll(async () => {
  maker = await startMakerService({ users: [ADA] });
});
afterAll(() => maker.close());

beforeEach(async () => {
  vi.resetModules();
  shell = installFakeShell();
  shared = await import('@ostrel/sharedlib');
  native = await import('@ostrel/nativelib');
  actions = await import('./maintenance');
  const lib = new native.NativeLib();
  await lib.initialize();
  shared.setHandler(lib);
  LEGACY = `${shell.cacheDir}/save-data.json`;
  logs = [];
  errors = [];
  for (const m of ['log', 'warn'] as const) {
    vi.spyOn(console, m).mockImplementation((...args: unknown[]) => void logs.push(args.map(String).join(' ')));
  }
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args.map(String).join(' ')));
  shared.userStoreHandle.store.update((m) => ({ ...m, item: { ...ADA } }));
  maker.memories.length = 0;
});
afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function transcript(name: string, over: Partial<Transcript> = {}): Transcript {
  const file = new shared.MediaFile(`${shell.cacheDir}/recordings/${name}.mp3`, `${shell.cacheDir}/16-bit-wav/`);
  return {
    id: `id-${name}`,
    file,
    name,
    status: 'transcribed',
    rawOutput: [`[00:00:00.000 - 00:00:01.000] ${name} said this`],
    editedOutput: [`[00:00:00.000 - 00:00:01.000] ${name} said this`],
    duration: 60,
    fileExists: true,
    meeting: { date: new Date('2024-05-01T10:00:00Z'), attendees: ['You'], recording: file.path, minutes: null },
    ...over,
  };
}

const ids = async () => (await shell.sql.select<{ id: string }>(DB, 'SELECT id FROM transcript', [])).map((r) => r.id);
const storeIds = () => [...get(shared.transcripts).list.values()].map((t) => t.id);
const inStore = (...list: Transcript[]) => shared.transcripts.replaceList(new Map(list.map((t) => [t.file.path, t])));
async function tableWith(...list: Transcript[]) {
  await native.saveTranscriptsToDB(list, true);
  shell.sql.statements.length = 0;
  shell.indexed.length = 0;
}
const dialogs = (op: 'confirm' | 'message') =>
  shell.calls.filter((c) => c.cmd === `plugin:dialog|${op}`).map((c) => c.args);

describe('asking first', () => {
  it.each([
    [
      'migrate',
      () => actions.migrateFromLegacyStorage(),
      {
        title: 'Migrate from legacy storage?',
        message: 'This will overwrite your current data. Are you sure?',
        okLabel: 'Migrate',
        cancelLabel: 'Cancel',
      },
    ],
    [
      'push',
      () => actions.pushToCloud(),
      {
        title: 'Push to cloud',
        message: 'This will overwite your cloud data with your local data. Are you sure?',
        okLabel: 'Start',
        cancelLabel: 'Cancel',
      },
    ],
  ])('%s: Cancel changes nothing', async (_name, run, question) => {
    await tableWith(transcript('kept'));
    inStore(transcript('memory'));
    shell.textFiles.set(LEGACY, JSON.stringify([transcript('legacy')]));
    const legacy = shell.textFiles.get(LEGACY);
    shell.dialogAnswers.push(false);
    await run();
    expect(dialogs('confirm')).toEqual([expect.objectContaining(question)]);
    expect(shell.sql.statements).toEqual([]);
    expect(await ids()).toEqual(['id-kept']);
    expect(storeIds()).toEqual(['id-memory']);
    expect(shell.textFiles.get(LEGACY)).toBe(legacy);
    expect(maker.memories).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe('migrate from legacy storage', () => {
  it('a missing legacy file: the store is written to the table and to save-data.json', async () => {
    await tableWith(transcript('old'));
    inStore(transcript('a'), transcript('b'));
    shell.dialogAnswers.push(true);
    await actions.migrateFromLegacyStorage();
    expect(await ids()).toEqual(['id-a', 'id-b']);
    expect(JSON.parse(shell.textFiles.get(LEGACY)!).map((t: Transcript) => t.id)).toEqual(['id-a', 'id-b']);
    expect(logs).toEqual(
      expect.arrayContaining([
        expect.stringMatching(/^No available cache/),
        'Loaded from legacy storage: 2 items',
        'Saved to database: 2 items',
      ]),
    );
    expect(errors).toEqual([]);
  });

  it('a valid legacy file replaces the table and the store, and stays a list of them', async () => {
    await tableWith(transcript('old'));
    inStore(transcript('memory'));
    const legacy = [transcript('x'), transcript('y'), transcript('z')].map((t) => JSON.parse(JSON.stringify(t)));
    shell.textFiles.set(LEGACY, JSON.stringify(legacy));
    shell.dialogAnswers.push(true);
    await actions.migrateFromLegacyStorage();
    expect(storeIds()).toEqual(['id-x', 'id-y', 'id-z']);
    expect(await ids()).toEqual(['id-x', 'id-y', 'id-z']);
    expect(JSON.parse(shell.textFiles.get(LEGACY)!).map((t: Transcript) => t.id)).toEqual(['id-x', 'id-y', 'id-z']);
    expect(logs).toContain('Loaded from legacy storage: 3 items');
    expect(errors).toEqual([]);
  });

  it.each([
    ['that is cut short', (fs: FakeShell) => fs.textFiles.set(LEGACY, '[{"id": "half'), /the file is cut short/],
    ['that is not JSON', (fs: FakeShell) => fs.textFiles.set(LEGACY, 'nope'), /save-data.json is not JSON/],
    ['that is not a list', (fs: FakeShell) => fs.textFiles.set(LEGACY, '{"list": []}'), /does not hold a list/],
    ['that cannot be read', (fs: FakeShell) => fs.disk.add(LEGACY), /No such file or directory/],
  ])('a legacy file %s stops with an error and is left untouched', async (_name, damage, cause) => {
    await tableWith(transcript('old'));
    inStore(transcript('memory'));
    damage(shell);
    const before = shell.textFiles.get(LEGACY);
    shell.dialogAnswers.push(true);
    await actions.migrateFromLegacyStorage();
    expect(shell.textFiles.get(LEGACY)).toBe(before);
    expect(await ids()).toEqual(['id-old']);
    expect(storeIds()).toEqual(['id-memory']);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^Migration failed: Could not load save-data.json; it was left unchanged: /);
    expect(errors[0]).toMatch(cause);
    expect(shell.calls.some((c) => c.cmd === 'plugin:fs|write_text_file')).toBe(false);
  });
});

describe('rewriting the table', () => {
  // Two records with one id: the table is dropped, then the insert fails.
  const clash = () => [transcript('p'), transcript('q', { id: 'id-p' })];

  it('"Refresh Database..." writes the store; one that fails halfway keeps the old rows', async () => {
    await tableWith(transcript('old'));
    inStore(...clash());
    await actions.refreshDatabase();
    expect(await ids()).toEqual(['id-old']);
    expect(errors.join('\n')).toMatch(/UNIQUE constraint failed/);
    inStore(transcript('a'), transcript('b'));
    await actions.refreshDatabase();
    expect(await ids()).toEqual(['id-a', 'id-b']);
  });

  it('a migration whose table write fails stops before save-data.json', async () => {
    await tableWith(transcript('old'));
    inStore(...clash());
    shell.dialogAnswers.push(true);
    await actions.migrateFromLegacyStorage();
    expect(await ids()).toEqual(['id-old']);
    expect(shell.textFiles.has(LEGACY)).toBe(false);
    expect(errors).toContain('Migration stopped: the database could not be written');
  });
});

describe('push to cloud', () => {
  // The settings name the fake, and the user confirmed it to the shell at start.
  beforeEach(async () => {
    shell.files.set('.settings.dat', { 'api-endpoint': maker.url });
    shell.baseUrls.maker = maker.url;
    await shared.loadConfig();
  });
  // Loaded settings are saved 1.5 s later: into this test's shell, not the next one's.
  afterEach(async () => {
    await vi.waitFor(() => expect(shell.files.get('.settings.dat')).toHaveProperty('user-name'), { timeout: 5000 });
  });

  it('sends the first five transcripts of the reloaded store and says so', async () => {
    await tableWith(...['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((n) => transcript(n)));
    shell.dialogAnswers.push(true);
    await actions.pushToCloud();
    expect(maker.memories).toHaveLength(1);
    expect((maker.memories[0] as { name: string }[]).map((m) => m.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(maker.requestsTo('/api/private/memories').at(-1)!.headers.authorization).toBe(`Bearer ${ADA.idToken}`);
    expect(logs).toEqual(expect.arrayContaining(['Loaded from local db: 5 items', 'memories: 5 stored']));
    expect(dialogs('message')).toEqual([expect.objectContaining({ message: '[test] Push to Ostrel Cloud completed' })]);
    // What was said stays out of the log.
    expect(logs.join('\n')).not.toContain('said this');
    expect(errors).toEqual([]);
  });

  it('a refused push shows the failure with its text and logs it', async () => {
    await tableWith(transcript('a'));
    maker.script({ method: 'PUT', path: '/api/private/memories', status: 500, body: { error: 'down' } });
    shell.dialogAnswers.push(true);
    await actions.pushToCloud();
    const [shown] = dialogs('message');
    expect(shown.message).toMatch(/^Push was unsuccessful\. Please try again\. Error: .*500/);
    expect(errors).toEqual([expect.stringMatching(/^Push to cloud failed: .*500/)]);
  });
});

describe('search index, backup and restore', () => {
  async function restoreAnswering(list: Transcript[], answer: boolean) {
    const path = '/home/me/Documents/backup.json';
    shell.textFiles.set(path, JSON.stringify(list));
    shell.dialogAnswers.push(path, answer);
    await actions.restoreBackup(() => {});
  }
  const busyLog = () => {
    const seen: boolean[] = [];
    return { seen, busy: (b: boolean) => void seen.push(b) };
  };

  it('re-indexes the store 100 ms after the click; a failure gives the label back and is logged', async () => {
    vi.useFakeTimers();
    inStore(transcript('a'), transcript('b'));
    const ok = busyLog();
    actions.refreshSearchResults(ok.busy);
    await vi.advanceTimersByTimeAsync(99);
    expect([ok.seen, shell.indexed]).toEqual([[], []]);
    await vi.advanceTimersByTimeAsync(1);
    expect(ok.seen).toEqual([true, false]);
    expect(shell.indexed.at(-1)!.map((d) => (d as { title_str: string }).title_str)).toEqual(['a', 'b']);

    // A double click: the second click lands before the first re-index starts.
    const twice = busyLog();
    const runs = shell.indexed.length;
    actions.refreshSearchResults(twice.busy);
    await vi.advanceTimersByTimeAsync(60);
    actions.refreshSearchResults(twice.busy);
    await vi.advanceTimersByTimeAsync(200);
    expect(shell.indexed.length - runs).toBe(1);
    expect(twice.seen).toEqual([true, false]);

    shell.indexFailure = 'Could not create search engine';
    const failed = busyLog();
    actions.refreshSearchResults(failed.busy);
    await vi.advanceTimersByTimeAsync(100);
    expect(failed.seen).toEqual([true, false]);
    expect(errors).toEqual(['Could not refresh the search results: Could not create search engine']);
  });

  it('re-indexes a large store in runs of a few MB, one after another, in the store\'s order', async () => {
    const big = (name: string) => transcript(name, { rawOutput: [`[00:00:00.000 - 00:00:01.000] ${'w'.repeat(1_500_000)}`] });
    inStore(big('a'), big('b'), transcript('c'), big('d'), big('e'));
    const { seen, busy } = busyLog();
    actions.refreshSearchResults(busy);
    await vi.waitFor(() => expect(seen).toEqual([true, false]), { timeout: 20000 });
    const titles = shell.indexed.map((run) => run.map((d) => (d as { title_str: string }).title_str));
    expect(titles).toEqual([['a', 'b', 'c'], ['d', 'e']]);
    expect(errors).toEqual([]);
  });

  it('backs up to the chosen file and restores it, then re-indexes', async () => {
    const path = '/home/me/Documents/backup.json';
    inStore(transcript('a'), transcript('b'));
    shell.dialogAnswers.push(path);
    await actions.saveBackup();
    expect(JSON.parse(shell.textFiles.get(path)!)).toHaveLength(2);

    await tableWith(transcript('other'));
    inStore(transcript('other'));
    shell.dialogAnswers.push(path, true);
    const { seen, busy } = busyLog();
    await actions.restoreBackup(busy);
    expect(await ids()).toEqual(['id-a', 'id-b']);
    expect(storeIds()).toEqual(['id-a', 'id-b']);
    expect(seen).toEqual([true, false]);
    expect(shell.indexed.at(-1)).toHaveLength(2);
    expect([...shell.index.keys()]).toEqual(['a', 'b'].map((n) => transcript(n).file.path));
  });

  it.each([
    ['not a list of transcripts', '{"transcripts": []}', /does not hold a list of transcripts/],
    ['a list of something else', '[1, 2]', /Transcript 1 is not a record/],
    ['not JSON', 'backup', /is not JSON/],
  ])('refuses a backup that is %s, changing nothing', async (_name, text, error) => {
    const path = '/home/me/Documents/odd.json';
    shell.textFiles.set(path, text);
    await tableWith(transcript('kept'));
    inStore(transcript('kept'));
    shell.dialogAnswers.push(path);
    const { seen, busy } = busyLog();
    await actions.restoreBackup(busy);
    expect(await ids()).toEqual(['id-kept']);
    expect(storeIds()).toEqual(['id-kept']);
    expect(errors).toEqual([expect.stringMatching(error)]);
    await new Promise((r) => setTimeout(r, 150));
    expect([seen, shell.indexed]).toEqual([[], []]);
  });

  describe('a restore that would remove stored meetings', () => {
    const path = '/home/me/Documents/backup.json';
    const over = (name = 'huge') => transcript(name, { editedOutput: ['x'.repeat(native.MEETING_ROW_LIMIT_BYTES)] });
    const asked = (restoring: string, stored: number, removed: string) =>
      `The backup holds ${restoring} that can be restored, and ${stored} are stored now. Restoring replaces them all: ${removed} will be removed.`;
    // Stored: "kept" and "also". What is removed goes by id, whatever the counts.
    it.each([
      ['an empty list', () => [], asked('no meetings', 2, '2 meetings')],
      ['a list of one other', () => [transcript('one')], asked('1 meeting', 2, '2 meetings')],
      ['as many, but other ones', () => [transcript('x'), transcript('y')], asked('2 meetings', 2, '2 meetings')],
      ['more, but not all stored', () => [transcript('kept'), transcript('x'), transcript('y')], asked('3 meetings', 2, '1 meeting')],
      ['a stored one only too large to restore', () => [transcript('kept'), over('also')], asked('1 meeting', 2, '1 meeting')],
      ['two, one of them over the limit', () => [transcript('one'), over()], asked('1 meeting', 2, '2 meetings')],
    ])('%s: asks first, naming how many go; Cancel keeps the table, the store, save-data.json and the index', async (_name, list, question) => {
      await tableWith(transcript('kept'), transcript('also'));
      inStore(transcript('kept'), transcript('also'));
      shell.textFiles.set(LEGACY, '["as it was"]');
      shell.textFiles.set(path, JSON.stringify(list()));
      shell.dialogAnswers.push(path, false);
      const index = [...shell.index.keys()];
      const { seen, busy } = busyLog();
      await actions.restoreBackup(busy);
      expect(dialogs('confirm')).toEqual([
        { message: question, title: 'Restore from backup?', kind: 'warning', okLabel: 'Restore', cancelLabel: 'Cancel' },
      ]);
      expect((await ids()).sort()).toEqual(['id-also', 'id-kept']);
      expect(storeIds()).toEqual(['id-kept', 'id-also']);
      expect(shell.textFiles.get(LEGACY)).toBe('["as it was"]');
      expect([...shell.index.keys()]).toEqual(index);
      await new Promise((r) => setTimeout(r, 150));
      expect([seen, shell.indexed, errors]).toEqual([[], [], []]);
    });

    it('once confirmed, replaces them, names what was too large in one message, and search holds only the new', async () => {
      await tableWith(transcript('kept'), transcript('also'));
      inStore(transcript('kept'), transcript('also'));
      shell.textFiles.set(path, JSON.stringify([transcript('one'), over()]));
      shell.dialogAnswers.push(path, true);
      const { seen, busy } = busyLog();
      await actions.restoreBackup(busy);
      expect(await ids()).toEqual(['id-one']);
      expect(storeIds()).toEqual(['id-one']);
      expect(errors).toEqual(['Over 32 MiB, not restored: "huge" (the backup keeps it); the rest was restored']);
      expect(seen).toEqual([true, false]);
      expect([...shell.index.keys()]).toEqual([transcript('one').file.path]);
    });

    it.each([
      ['the same meetings', ['kept', 'also']],
      ['every stored meeting and more', ['also', 'new', 'kept']],
    ])('a backup holding %s restores without a question', async (_name, names) => {
      await tableWith(transcript('kept'), transcript('also'));
      shell.textFiles.set(path, JSON.stringify(names.map((n) => transcript(n, { name: `${n} again` }))));
      shell.dialogAnswers.push(path);
      await actions.restoreBackup(() => {});
      expect(dialogs('confirm')).toEqual([]);
      expect((await ids()).sort()).toEqual(names.map((n) => `id-${n}`).sort());
      expect([...get(shared.transcripts).list.values()].map((t) => t.name)).toEqual(names.map((n) => `${n} again`));
    });
  });

  // The index held the three stored meetings; each way of replacing them leaves it holding exactly the new ones.
  it.each([
    ['a restore of three others', ['x', 'y', 'z'], (list: Transcript[]) => restoreAnswering(list, true)],
    ['a restore of five others', ['p', 'q', 'r', 's', 't'], (list: Transcript[]) => restoreAnswering(list, true)],
    ['a restore of two of them and one other', ['b', 'c', 'x'], (list: Transcript[]) => restoreAnswering(list, true)],
    ['"Refresh Database" of a store without one of them', ['a', 'c'], async (list: Transcript[]) => {
      inStore(...list);
      await actions.refreshDatabase();
    }],
    ['a migration of a legacy file of others', ['x', 'y'], async (list: Transcript[]) => {
      shell.textFiles.set(LEGACY, JSON.stringify(list));
      shell.dialogAnswers.push(true);
      await actions.migrateFromLegacyStorage();
    }],
  ])('%s: search holds only the stored meetings', async (_name, names, replace) => {
    const before = [transcript('a'), transcript('b'), transcript('c')];
    await tableWith(...before);
    inStore(...before);
    for (const t of before) shell.index.set(t.file.path, {});
    await replace(names.map((n) => transcript(n)));
    const paths = names.map((n) => transcript(n).file.path);
    expect((await ids()).sort()).toEqual(names.map((n) => `id-${n}`).sort());
    expect([...shell.index.keys()].sort()).toEqual(paths.sort());
    expect(errors).toEqual([]);
  });

  it('with stored meetings that could not be loaded, a migration is refused unasked and a restore asks, naming them', async () => {
    await tableWith(transcript('a'), transcript('too-big-to-answer', { editedOutput: ['x'.repeat(20_000)] }));
    shell.sqlAnswerLimit = 15_000;
    await native.loadFromDB();
    errors.length = 0;
    shell.calls.length = 0;
    await actions.migrateFromLegacyStorage();
    expect(errors).toEqual(['Migration failed: it would lose 1 stored meeting that could not be loaded']);
    expect(shell.calls.filter((c) => c.cmd.startsWith('plugin:dialog'))).toEqual([]);

    const path = '/home/me/Documents/backup.json';
    shell.textFiles.set(path, JSON.stringify([transcript('x'), transcript('y')]));
    shell.dialogAnswers.push(path, false);
    await actions.restoreBackup(() => {});
    expect(dialogs('confirm').map((d) => d.message)).toEqual([
      'The backup holds 2 meetings that can be restored, and 2 are stored now, 1 of which could not be loaded. ' +
        'Restoring replaces them all: 2 meetings will be removed. The one that could not be loaded will be gone.',
    ]);
    expect((await ids()).sort()).toEqual(['id-a', 'id-too-big-to-answer']);

    shell.sqlAnswerLimit = undefined;
    shell.dialogAnswers.push(path, true);
    await actions.restoreBackup(() => {});
    expect(await ids()).toEqual(['id-x', 'id-y']);
    expect(errors).toEqual(['Migration failed: it would lose 1 stored meeting that could not be loaded']);
  });

  it('a cancelled dialog is logged and changes nothing', async () => {
    await tableWith(transcript('kept'));
    await actions.saveBackup();
    await actions.restoreBackup(() => {});
    expect(errors).toEqual([
      'Could not save the backup: Could not select file',
      'Could not restore the backup: Could not open file',
    ]);
    expect(await ids()).toEqual(['id-kept']);
  });
});
