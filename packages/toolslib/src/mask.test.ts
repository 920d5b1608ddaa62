import { expect, it } from 'vitest';
import { maskSecret, maskSecretsIn } from './mask';

it('masks long secrets keeping the last four characters and short ones entirely', () => {
  expect(maskSecret('sk-abcdefghijklmnop1234')).toBe('********1234');
  expect(maskSecret('short')).toBe('********');
  expect(maskSecret('')).toBe('');
});

it('masks every occurrence of the given values and bearer tokens', () => {
  const key = 'sk-abcdefghijklmnop1234';
  const text = `key ${key} again ${key} header "Authorization: Bearer eyJhbGciOi.payload.sig"`;
  const out = maskSecretsIn(text, [key, '', null, undefined]);
  expect(out).not.toContain(key);
  expect(out).not.toContain('eyJhbGciOi');
  expect(out).toContain('Bearer ********"');
  expect(out.match(/\*{8}1234/g)).toHaveLength(2);
});
