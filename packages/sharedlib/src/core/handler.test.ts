import { expect, it } from 'vitest';
import { getHandler, setHandler } from './handler';
import { FakeHandler } from '../../test/fake-handler';

it('fails before a handler is installed and gives the latest one after', () => {
  expect(() => getHandler()).toThrow('Handler not set for sharedlib');
  const first = new FakeHandler();
  const second = new FakeHandler();
  setHandler(first);
  setHandler(second);
  expect(getHandler()).toBe(second);
});
