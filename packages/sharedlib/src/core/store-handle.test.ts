import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { setHandler } from './handler';
import { createStoreHandle } from './store-handle';
import { RequestError } from './errors';
import { FakeHandler } from '../../test/fake-handler';

interface Item {
  name: string;
  count: number;
}
const emptyItem: Item = { name: '', count: 0 };

let handler: FakeHandler;
beforeEach(() => {
  handler = new FakeHandler();
  setHandler(handler);
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2024-05-01T10:00:00Z'));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const NOW = Date.parse('2024-05-01T10:00:00Z');

describe('envelope file', () => {
  it('starts as init and reads a missing file as loaded with the empty item', async () => {
    const h = createStoreHandle('.x.dat', emptyItem);
    expect(get(h.store)).toEqual({ item: emptyItem, lastUpdated: null, nextUpdate: null, status: 'init' });
    await h.loadStoredItem();
    expect(get(h.store)).toEqual({ item: emptyItem, lastUpdated: null, nextUpdate: null, status: 'loaded' });
  });

  it('reads only once unless forced', async () => {
    handler.disk.set('.x.dat', { item: { name: 'a', count: 1 }, lastUpdated: 5, nextUpdate: 6, status: 'error' });
    const h = createStoreHandle('.x.dat', emptyItem);
    await h.loadStoredItem();
    expect(get(h.store)).toEqual({ item: { name: 'a', count: 1 }, lastUpdated: 5, nextUpdate: 6, status: 'loaded' });
    handler.disk.set('.y.dat', {});
    (await handler.loadDurableStore('.x.dat')).set('item', { name: 'b' });
    await h.loadStoredItem();
    expect(get(h.store).item.name).toBe('a');
    await h.loadStoredItem(true);
    expect(get(h.store).item).toEqual({ name: 'b', count: 0 });
  });

  it('writes exactly the four keys, drops stray keys and unknown item fields', async () => {
    handler.disk.set('.x.dat', { item: { name: 'a', count: 1 }, stray: true, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    const h = createStoreHandle('.x.dat', emptyItem);
    await h.loadStoredItem();
    await h.setItem({ count: 2, extra: 'from service' } as Partial<Item>, true);
    expect(get(h.store).item).toMatchObject({ extra: 'from service' });
    expect(handler.disk.get('.x.dat')).toEqual({
      item: { name: 'a', count: 2 },
      lastUpdated: null,
      nextUpdate: null,
      status: 'loaded',
    });
  });

  it('writes a deferred setItem 1500 ms later, each call with the then-current envelope', async () => {
    const h = createStoreHandle('.x.dat', emptyItem);
    await h.loadStoredItem();
    const first = h.setItem({ count: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    const second = h.setItem({ count: 2 }, false, 'error');
    await vi.advanceTimersByTimeAsync(499);
    expect(handler.disk.has('.x.dat')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await first;
    expect(handler.disk.get('.x.dat')).toMatchObject({ item: { count: 2 }, status: 'error' });
    await vi.advanceTimersByTimeAsync(1000);
    await second;
  });

  it('resetItem writes the start value at once', async () => {
    const h = createStoreHandle('.x.dat', emptyItem);
    await h.loadStoredItem();
    await h.setItem({ name: 'z' }, true);
    await h.resetItem();
    expect(handler.disk.get('.x.dat')).toEqual({ item: emptyItem, lastUpdated: null, nextUpdate: null, status: 'init' });
  });
});

describe('refresh', () => {
  const fetched = (item: Partial<Item>) => async () => ({ item, nextUpdate: 1 });

  it('fetches an item never fetched, then sets the refresh times and writes at once', async () => {
    const fetch = vi.fn(fetched({ name: 'svc' }));
    const h = createStoreHandle('.x.dat', emptyItem, { updateTimeout: 300_000, retryTimeout: 5000 }, fetch);
    await h.loadStoredItem();
    expect(fetch).toHaveBeenCalledOnce();
    const expected = { item: { name: 'svc', count: 0 }, lastUpdated: NOW, nextUpdate: NOW + 300_000, status: 'loaded' };
    expect(get(h.store)).toEqual(expected);
    expect(handler.disk.get('.x.dat')).toEqual(expected);
  });

  it('refreshes only when due', async () => {
    handler.disk.set('.x.dat', { item: emptyItem, lastUpdated: NOW - 10, nextUpdate: NOW + 1000, status: 'loaded' });
    const fetch = vi.fn(fetched({ count: 9 }));
    const h = createStoreHandle('.x.dat', emptyItem, null, fetch);
    await h.loadStoredItem();
    expect(fetch).not.toHaveBeenCalled();
    vi.setSystemTime(NOW + 1000);
    await h.updateOutdatedItem();
    expect(fetch).toHaveBeenCalledOnce();
  });

  it('leaves status and file alone when the fetch gives nothing', async () => {
    handler.disk.set('.x.dat', { item: { name: 'kept', count: 1 }, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    const before = structuredClone(handler.disk.get('.x.dat'));
    const h = createStoreHandle('.x.dat', emptyItem, null, async () => undefined);
    await h.loadStoredItem();
    expect(get(h.store).status).toBe('loaded');
    expect(handler.disk.get('.x.dat')).toEqual(before);
  });

  it('on failure keeps the item, shows error, schedules the retry and is not refreshed by the due check', async () => {
    const onFailure = vi.fn();
    const fetch = vi.fn(async () => {
      throw new RequestError('https://svc/sidebar', 'HTTP 503');
    });
    handler.disk.set('.x.dat', { item: { name: 'old', count: 1 }, lastUpdated: null, nextUpdate: null, status: 'loaded' });
    const h = createStoreHandle('.x.dat', emptyItem, { retryTimeout: 5000 }, fetch, onFailure);
    await h.loadStoredItem();
    expect(onFailure).toHaveBeenCalledExactlyOnceWith('HTTP 503');
    expect(get(h.store)).toMatchObject({ item: { name: 'old' }, status: 'error', nextUpdate: NOW + 5000 });
    expect(handler.disk.get('.x.dat')!.status).toBe('loaded');
    vi.setSystemTime(NOW + 10_000);
    await h.updateOutdatedItem();
    expect(fetch).toHaveBeenCalledOnce();
    await h.scheduleUpdate(0);
    await h.updateOutdatedItem();
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('logs other failures as unknown', async () => {
    const h = createStoreHandle('.x.dat', emptyItem, null, async () => {
      throw new TypeError('bad');
    });
    await h.loadStoredItem();
    expect(console.error).toHaveBeenCalledWith('Unknown error fetching item:', expect.any(TypeError));
  });

  it('updateItem needs a fetch function', async () => {
    const h = createStoreHandle('.x.dat', emptyItem);
    await expect(h.updateItem()).rejects.toThrow('Update Item called when fetchItem is not defined');
  });
});

describe('secret fields', () => {
  it('moves every secret field of a store out of its file', async () => {
    interface Keys {
      a: string;
      b: string;
      plain: string;
    }
    handler.disk.set('.keys.dat', { item: { a: 'secret-a', b: 'secret-b', plain: 'p' } });
    const h = createStoreHandle<Keys>('.keys.dat', { a: '', b: '', plain: '' }, null, null, null, ['a', 'b']);
    await h.loadStoredItem();
    expect(handler.disk.get('.keys.dat')!.item).toEqual({ a: '', b: '', plain: 'p' });
    expect([handler.secrets.get('a'), handler.secrets.get('b')]).toEqual(['secret-a', 'secret-b']);
    expect(get(h.itemStore)).toEqual({ a: 'secret-a', b: 'secret-b', plain: 'p' });
  });
});
