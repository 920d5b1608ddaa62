import { describe, expect, it } from 'vitest';
import { MISSING_MODEL_LINE, OPEN_MODEL_FAILED } from './speech-model';

describe('what a missing speech model is said as', () => {
  it('the error line keeps the native text and says what to do within the 100 characters a toast shows', () => {
    expect(MISSING_MODEL_LINE.startsWith(`${OPEN_MODEL_FAILED}: `)).toBe(true);
    expect(MISSING_MODEL_LINE.length).toBeLessThanOrEqual(100);
    expect(MISSING_MODEL_LINE).toMatch(/Run scripts\/fetch-model\.sh/);
  });
});
