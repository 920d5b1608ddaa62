import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deliverEvent } from './bridge';
import { installFakeShell, type FakeShell } from '../test/fake-shell';
import { execute, spawn, stdinWrite } from './companion';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

const recorder = () => {
  const seen: string[] = [];
  return {
    seen,
    listener: {
      onStdout: (p: string) => seen.push(`out ${p}`),
      onStderr: (p: string) => seen.push(`err ${p}`),
      onError: (m: string) => seen.push(`error ${m}`),
      onClose: (e: { code: number | null; signal: number | null }) => seen.push(`close ${e.code} ${e.signal}`),
    },
  };
};

describe('companion programs', () => {
  it('execute answers code, signal and both outputs', async () => {
    shell.programs.execute = () => ({ code: 3, stdout: 'a\n', stderr: 'b\n' });
    expect(await execute('binaries/ffprobe', ['-i', 'x'])).toEqual({
      code: 3,
      signal: null,
      stdout: 'a\n',
      stderr: 'b\n',
    });
    expect(shell.calls.at(-1)).toEqual({
      cmd: 'plugin:shell|execute',
      args: { program: 'binaries/ffprobe', args: ['-i', 'x'] },
    });
  });

  it('holds events that come before the pid, then hands them over in order with later ones', async () => {
    shell.programs.spawn = (child) => {
      child.stdout('1\n');
      child.stderr('2\n');
    };
    const { seen, listener } = recorder();
    const child = await spawn('binaries/sondrel', ['devices'], listener);
    expect(seen).toEqual(['out 1\n', 'err 2\n']);
    deliverEvent('shell://child', { pid: child.pid, event: 'Error', data: 'read failed' });
    deliverEvent('shell://child', { pid: child.pid, event: 'Terminated', data: { code: null, signal: 9 } });
    // Nothing after the end reaches the listener.
    deliverEvent('shell://child', { pid: child.pid, event: 'Stdout', data: 'late\n' });
    expect(seen).toEqual(['out 1\n', 'err 2\n', 'error read failed', 'close null 9']);
  });

  it('keeps the output of two children apart, also when both start at once', async () => {
    shell.programs.spawn = (child) => child.stdout(`from ${child.pid}\n`);
    const a = recorder();
    const b = recorder();
    const [ca, cb] = await Promise.all([
      spawn('binaries/ffprobe', [], a.listener),
      spawn('binaries/ffprobe', [], b.listener),
    ]);
    expect(a.seen).toEqual([`out from ${ca.pid}\n`]);
    expect(b.seen).toEqual([`out from ${cb.pid}\n`]);
  });

  it('drops events of unknown pids when no spawn is waiting, and malformed ones', async () => {
    deliverEvent('shell://child', { pid: 999_999, event: 'Stdout', data: 'stray\n' });
    deliverEvent('shell://child', { event: 'Stdout', data: 'no pid' });
    shell.programs.spawn = () => {};
    const { seen, listener } = recorder();
    await spawn('binaries/ffprobe', [], listener);
    expect(seen).toEqual([]);
  });

  it('a throwing listener does not stop later events', async () => {
    shell.programs.spawn = () => {};
    const seen: string[] = [];
    const child = await spawn('binaries/ffprobe', [], {
      onStdout: (p) => {
        seen.push(p);
        throw new Error('boom');
      },
    });
    deliverEvent('shell://child', { pid: child.pid, event: 'Stdout', data: 'a\n' });
    deliverEvent('shell://child', { pid: child.pid, event: 'Stdout', data: 'b\n' });
    expect(seen).toEqual(['a\n', 'b\n']);
  });

  it('writes text or bytes to standard input, and passes on the shell refusing', async () => {
    shell.programs.spawn = () => {};
    const child = await spawn('binaries/sondrel', ['/r.mp3', 'Mic']);
    await child.write('\n');
    await stdinWrite(child.pid, [113, 10]);
    expect(shell.children.at(-1)!.stdin).toEqual(['\n', [113, 10]]);
    await expect(stdinWrite(1, '\n')).rejects.toThrow('no running child process with pid 1');
    await expect(spawn('binaries/sondrel', [])).resolves.toBeDefined();
    shell.programs.spawn = undefined;
    await expect(spawn('binaries/sondrel', [])).rejects.toThrow('program not found');
  });
});
