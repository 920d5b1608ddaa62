// The day-planning chart with its real services on a simulated clock, over a
// platform that records the capture commands; the test delivers the native
// transcript events and answers the plan requests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createActor, SimulatedClock } from 'xstate';
import type { TodayTasksGoals } from '@ostrel/common';
import { getDateStrLocal } from '@ostrel/toolslib';
import { Deferred, leafPaths } from '../../test/meeting-harness';
import { FakeHandler } from '../../test/fake-handler';
import { setHandler } from '../core/handler';
import { ChatFailure } from '../llm/chat-failure';
import { goalKeeperMachine } from './machine';
import { createGoalKeeperServices, type GoalKeeperDeps } from './services';
import { transcriptHandler, userInputOf } from './listener';
import type { GoalKeepEvent, PartialPlan } from './types';

const NOW_MS = 1733900249225;
const SAID = 'secret plans for the morning';

class CapturePlatform extends FakeHandler {
  commands: { name: string; at: number }[] = [];
  failing: string | null = null;
  constructor(private clock: SimulatedClock) {
    super();
  }
  getRecordingsDir = async () => '/cache/recordings/';
  js2rs = async (message: string) => {
    this.commands.push({ name: message, at: this.clock.now() });
    if (message === this.failing) throw new Error('Could not send transcribe loop');
    return null;
  };
}

interface PlanRun {
  content: string;
  name: string;
  args: unknown[];
  signal?: AbortSignal;
  partial(plan: PartialPlan): void;
  finish(plan: PartialPlan): void;
  fail(error: Error): void;
}

const plan = (tasks: string[], events: string[] = [], goals: string[] = []): TodayTasksGoals => ({
  tasks,
  events,
  goals,
});
const line = (from: number, to: number, text: string) => `[${from} - ${to}]:  ${text}`;

function harness(options: { selected?: number | null } = {}) {
  const selected = 'selected' in options ? options.selected : 0;
  const clock = new SimulatedClock();
  const platform = new CapturePlatform(clock);
  setHandler(platform);
  const runs: PlanRun[] = [];
  const deps: GoalKeeperDeps = {
    requestMediaDevice: vi.fn(async () => {}),
    selectedDeviceIndex: () => selected,
    summarize: vi.fn((name, content, ...rest) => {
      const [attendees, format, apiKey, model, template, handler, signal] = rest;
      const done = new Deferred<unknown>();
      handler(plan([]));
      signal?.addEventListener('abort', () => done.reject(new Error('Request was aborted.')), { once: true });
      runs.push({
        content,
        name,
        args: [attendees, format, apiKey, model, template],
        signal,
        partial: (p) => handler(p),
        finish: (p) => {
          handler(p);
          done.resolve(p);
        },
        fail: (e) => done.reject(e),
      });
      return done.promise;
    }),
    stopSummary: vi.fn(() => true),
    getConfig: () => ({ apiKey: 'sk-plan', gptModel: 'gpt-4o' }),
    now: () => NOW_MS,
    sleep: (ms) => new Promise((resolve) => clock.setTimeout(resolve, ms)),
  };
  const actor = createActor(goalKeeperMachine.provide(createGoalKeeperServices(deps)), { clock, input: {} });
  actor.start();
  const settle = async () => {
    for (let i = 0; i < 6; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  };
  const send = (e: GoalKeepEvent) => actor.send(e);
  return {
    actor,
    clock,
    platform,
    deps,
    runs,
    send,
    settle,
    context: () => actor.getSnapshot().context,
    paths: () => leafPaths(actor.getSnapshot() as never),
    in: (...p: string[]) => p.every((path) => actor.getSnapshot().matches(path as never)),
    names: () => platform.commands.map((c) => c.name),
    async advance(ms: number, step = 50) {
      await settle();
      for (let t = 0; t < ms; t += step) {
        clock.increment(Math.min(step, ms - t));
        await settle();
      }
    },
    /** One delivery of the native event, through the page's listener. */
    async deliver(lines: unknown, final = false) {
      transcriptHandler(final ? 'finalTranscript' : 'incrementalTranscript', final, send)(lines);
      await settle();
    },
  };
}
type Harness = ReturnType<typeof harness>;

/** A dictation up to live recognition. */
async function listening(h: Harness) {
  h.send({ type: 'MIC_CLICK' });
  await h.advance(100);
  expect(h.in('keeper.recorder.recording')).toBe(true);
}

let logs: string[];
let errors: string[];
beforeEach(() => {
  logs = [];
  errors = [];
  vi.spyOn(console, 'log').mockImplementation((...a) => void logs.push(a.map(String).join(' ')));
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a.map(String).join(' ')));
});
afterEach(() => vi.restoreAllMocks());

describe('one dictation', () => {
  it('sends the capture commands in order and turns the final text into a plan', async () => {
    const h = harness();
    h.send({ type: 'MIC_CLICK' });
    expect(h.paths()).toEqual(['selectFile.creating']);
    await h.settle();
    expect(h.context().file?.path).toBe(`/cache/recordings/temp-${NOW_MS}.mp3`);
    expect(h.platform.commands).toEqual([{ name: 'CreateStream', at: 0 }]);
    await h.advance(100);
    expect(h.platform.commands).toEqual([
      { name: 'CreateStream', at: 0 },
      { name: 'Play', at: 100 },
      { name: 'TranscribeLoop', at: 100 },
    ]);
    // The transcriber cools down for a second after the loop was asked for.
    expect(h.paths()).toContain('keeper.transcriber.dedupe');
    await h.advance(1000);
    expect(h.paths()).toContain('keeper.transcriber.complete');

    await h.deliver([line(0, 150, 'secret plans'), line(150, 300, '[BLANK_AUDIO]')]);
    expect(h.context().userInput).toBe('secret plans');
    h.send({ type: 'MIC_CLICK' });
    await h.settle();
    expect(h.names().slice(3)).toEqual(['Pause', 'Transcribe', 'Clear']);
    expect(h.in('keeper.recorder.complete')).toBe(true);

    await h.deliver([line(0, 150, 'secret plans'), line(150, 300, 'for the morning')], true);
    expect(h.in('keeper.summarizer.starting', 'keeper.updater.paused')).toBe(true);
    // The spoken text is the plan's one task at once.
    expect(h.context()).toMatchObject({ summary: plan([SAID]), lastUserInput: SAID, userInput: '' });
    const [run] = h.runs;
    expect([run.name, run.content, ...run.args]).toEqual([
      'Goals for ' + getDateStrLocal(new Date(NOW_MS)),
      SAID,
      '',
      'txt',
      'sk-plan',
      'gpt-4o',
      'todayTasksGoals',
    ]);
    run.partial(plan(['Write the report']));
    await h.settle();
    expect(h.context().summary).toEqual(plan([SAID]));
    await h.advance(500);
    // The intermediate plan that came during the cool-down follows it.
    expect(h.context().summary).toEqual(plan(['Write the report']));
    run.finish(plan(['Write the report'], ['9:00 focus'], ['Ship it']));
    await h.settle();
    expect(h.in('keeper.summarizer.complete')).toBe(true);
    expect(h.context().summary).toEqual(plan(['Write the report'], ['9:00 focus'], ['Ship it']));
    expect(logs).toContain('Got end of summary 1 tasks, 1 events, 1 goals');
    expect(logs.filter((l) => l.startsWith('js: js2rs: ')).map((l) => l.slice(11))).toEqual(h.names());
    // What was said stays out of the log.
    expect(logs.join('\n')).not.toMatch(/secret|morning/);
    expect(logs).toEqual(
      expect.arrayContaining([
        'Received incrementalTranscript event (2 lines)',
        'Updating with userInput: 12 characters from 2 lines',
        'Summarizing the following:  28 characters',
      ]),
    );
  });

  it.each([
    ['any failure', new Error('search index busy'), 'Could not plan the day: search index busy'],
    [
      "the chat service's, said in full",
      new ChatFailure('refused-key', 'Day plan not written', '401 Incorrect API key provided'),
      'Day plan not written: the chat service refused the key. Check the OpenAI key in Settings.',
    ],
  ])('a failed plan request keeps the spoken text as the plan: %s', async (_, failure, said) => {
    const h = harness();
    await listening(h);
    h.send({ type: 'MIC_CLICK' });
    await h.deliver([line(0, 100, 'call the bank')], true);
    h.runs[0].fail(failure);
    await h.settle();
    expect(h.in('keeper.summarizer.complete')).toBe(true);
    expect(h.context().summary).toEqual(plan(['call the bank']));
    expect(errors).toEqual([said]);
  });
});

describe('stopping', () => {
  it('Cancel while capturing pauses and clears without a final recognition, and ignores later text', async () => {
    const h = harness();
    await listening(h);
    h.send({ type: 'CANCEL_CLICK' });
    await h.settle();
    expect(h.names()).toEqual(['CreateStream', 'Play', 'TranscribeLoop', 'Pause', 'Clear']);
    expect(h.in('keeper.recorder.complete', 'keeper.updater.paused')).toBe(true);
    await h.deliver([line(0, 100, 'late words')]);
    expect(h.context().userInput).toBe('');

    // The next capture needs no new media. (Live recognition is asked for
    // again once the transcriber's one-second cool-down has passed.)
    await h.advance(1000);
    h.send({ type: 'MIC_CLICK' });
    await h.advance(100);
    expect(h.names().slice(5)).toEqual(['CreateStream', 'Play', 'TranscribeLoop']);
    expect(h.in('keeper.recorder.recording', 'keeper.updater.ready')).toBe(true);
    await h.deliver([line(0, 100, 'new words')]);
    expect(h.context().userInput).toBe('new words');
  });

  it('closing stops the capture, returns to the start, and later events change nothing', async () => {
    const h = harness();
    await listening(h);
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.settle();
    expect(h.names().slice(3)).toEqual(['Pause', 'Clear']);
    expect(h.paths()).toEqual(['selectFile.ready']);
    expect(h.context().file).toBeNull();
    expect(logs).toContain('exiting...');
    await h.deliver([line(0, 100, 'too late')], true);
    h.send({ type: 'CANCEL_CLICK' });
    h.send({ type: 'SUMMARY_COMPLETE', summary: plan(['stray']) });
    await h.advance(1000);
    expect(h.paths()).toEqual(['selectFile.ready']);
    expect(h.runs).toEqual([]);
    expect(h.context().summary).toEqual({});
  });

  it('closing during a plan aborts it and nothing of it lands', async () => {
    const h = harness();
    await listening(h);
    h.send({ type: 'MIC_CLICK' });
    await h.deliver([line(0, 100, 'plan the day')], true);
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.settle();
    expect(h.runs[0].signal?.aborted).toBe(true);
    h.runs[0].partial(plan(['from the model']));
    await h.advance(600);
    expect(h.context().summary).toEqual(plan(['plan the day']));
    expect(errors).toEqual([]);
  });

  // Once the spoken text is shown as the provisional plan the request is
  // still running; Cancel must reach it.
  it('Cancel during the plan aborts the request, and nothing of it lands afterwards', async () => {
    const h = harness();
    await listening(h);
    h.send({ type: 'MIC_CLICK' });
    await h.deliver([line(0, 100, 'plan the day')], true);
    expect(h.in('keeper.summarizer.starting')).toBe(true);
    h.runs[0].partial(plan(['first idea']));
    await h.advance(500);
    expect(h.context().summary).toEqual(plan(['first idea']));

    h.send({ type: 'CANCEL_CLICK' });
    await h.settle();
    expect(h.in('keeper.summarizer.complete')).toBe(true);
    expect(h.deps.stopSummary).toHaveBeenCalledTimes(1);
    expect(h.runs[0].signal?.aborted).toBe(true);
    expect(logs).toContain('stopping summarizing due to cancel click');

    h.runs[0].partial(plan(['later idea']));
    h.runs[0].finish(plan(['final idea']));
    await h.advance(1000);
    expect(h.context().summary).toEqual(plan(['first idea']));
    expect(h.in('keeper.summarizer.complete', 'keeper.summaryUpdater.ready')).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe('the spoken text', () => {
  it('is taken at most every 500 ms while speaking; a final delivery always', async () => {
    const h = harness();
    await listening(h);
    const seen: string[] = [];
    for (let i = 0; i < 6; i++) {
      await h.deliver([line(0, 100, `words ${i}`)]);
      seen.push(h.context().userInput);
      await h.advance(200);
    }
    // Deliveries at 0, 200, 400, 600, 800 and 1000 ms; the updater cools down for 500 ms.
    expect(seen).toEqual(['words 0', 'words 0', 'words 0', 'words 3', 'words 3', 'words 3']);
    await h.deliver([line(0, 100, 'words 6')]);
    expect(h.context().userInput).toBe('words 6');
    await h.deliver([line(0, 100, 'final words')], true);
    expect(h.context().lastUserInput).toBe('final words');
  });

  it.each([
    ['no recognised line', ['nothing here', 42, ''], ''],
    ['only a blank-audio mark', [line(0, 100, '[BLANK_AUDIO]')], ''],
    ['marks between words', [line(0, 100, 'one [noise] two'), line(100, 200, '[MUSIC]')], 'one  two'],
    ['an unclosed bracket', [line(0, 100, 'see [the')], 'see [the'],
    ['no list at all', null, ''],
  ])('a delivery with %s', (_name, lines, text) => {
    expect(userInputOf(lines).text).toBe(text);
  });

  it('marks alone give no plan but the error, and a later request tries again', async () => {
    const h = harness();
    await listening(h);
    h.send({ type: 'MIC_CLICK' });
    await h.deliver([line(0, 100, '[BLANK_AUDIO]')], true);
    expect(h.in('keeper.summarizer.error')).toBe(true);
    expect(errors).toEqual(['Could not plan the day: Cannot summarize without transcription lines']);
    expect(h.runs).toEqual([]);
    h.send({ type: 'START_SUMMARIZING', userInput: 'a second try' });
    await h.settle();
    expect(h.in('keeper.summarizer.starting')).toBe(true);
    expect(h.runs.map((r) => r.content)).toEqual(['a second try']);
  });
});

describe('devices and failures', () => {
  it.each([
    ['the selected device at index 0 counts', 0, ['keeper.recorder.recording']],
    ['without a selected device the dictation waits', null, ['keeper.recorder.pendingRecord']],
    ['a selected device that is no longer listed is no device', undefined, ['keeper.recorder.pendingRecord']],
  ])('%s', async (_name, selected, states) => {
    const h = harness({ selected });
    h.send({ type: 'MIC_CLICK' });
    await h.advance(100);
    expect(h.paths()).toEqual(expect.arrayContaining(states));
    if (selected !== 0) {
      expect(h.platform.commands).toEqual([]);
      h.send({ type: 'DEVICE_SELECTED', deviceIndex: 0 });
      await h.advance(100);
      expect(h.in('keeper.recorder.recording')).toBe(true);
      expect(h.context().deviceIndex).toBe(0);
    }
  });

  it('a failed live recognition request leaves the transcriber in error until the chart starts again', async () => {
    const h = harness();
    h.platform.failing = 'TranscribeLoop';
    await h.settle();
    h.send({ type: 'MIC_CLICK' });
    await h.advance(100);
    expect(h.in('keeper.recorder.recording', 'keeper.transcriber.error')).toBe(true);
    expect(errors).toEqual(['Live transcription stopped: Could not send transcribe loop']);
    h.send({ type: 'EXIT_ASSISTANT' });
    await h.settle();
    h.platform.failing = null;
    h.send({ type: 'MIC_CLICK' });
    await h.advance(100);
    expect(h.in('keeper.transcriber.dedupe')).toBe(true);
  });
});
