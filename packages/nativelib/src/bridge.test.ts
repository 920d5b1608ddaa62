import { describe, expect, it } from 'vitest';
import { messageWithTail, TAIL_MIN_LENGTH, TAIL_SEPARATOR } from './bridge';
import { readMessage } from '../test/fake-shell';

const long = (seed: string) => seed.repeat(Math.ceil(TAIL_MIN_LENGTH / seed.length));

describe('messageWithTail', () => {
  it('leaves a message without long strings as plain JSON', () => {
    const args = { db: 'sqlite:mydata.db', query: 'SELECT 1', values: ['a'.repeat(TAIL_MIN_LENGTH - 1), 2, null] };
    expect(messageWithTail('plugin:sql|execute', args)).toBe(JSON.stringify({ cmd: 'plugin:sql|execute', args }));
  });

  it('carries long strings after the JSON, each back in its place when read', () => {
    const args = {
      db: 'sqlite:mydata.db',
      values: ['id', long('[00:00:01.000 - 00:00:02.000] "quoted" \\ line\n'), 3, null, long('é😀' + TAIL_SEPARATOR)],
      statements: [{ query: 'x', values: [long('{"a":[1]}')] }],
      'odd/key~': long('z'),
      gone: undefined,
    };
    const message = messageWithTail('plugin:sql|batch', args);
    const head = JSON.parse(message.slice(0, message.indexOf(TAIL_SEPARATOR)));
    // The cmd leads, so the shell routes the message without reading the rest.
    expect(message.startsWith('{"cmd":"plugin:sql|batch",')).toBe(true);
    expect(head.args.values).toEqual(['id', null, 3, null, null]);
    expect(head.tail.map(([pointer]: [string]) => pointer)).toEqual([
      '/values/1',
      '/values/4',
      '/statements/0/values/0',
      '/odd~1key~0',
    ]);
    expect(readMessage(message)).toEqual({ cmd: 'plugin:sql|batch', args: JSON.parse(JSON.stringify(args)) });
  });
});
