// Secrets are never shown or logged in clear. The mask keeps the last four
// characters of a long value so the user can tell keys apart.

const MASK = '********';

export function maskSecret(value: string | null | undefined): string {
  if (!value) return '';
  if (value.length < 12) return MASK;
  return MASK + value.slice(-4);
}

const MIN_MASKED_LENGTH = 4;

/** Replaces every occurrence of the given secret values and any "Bearer ..." token. */
export function maskSecretsIn(text: string, secrets: readonly (string | null | undefined)[]): string {
  let out = text;
  const values = secrets
    .filter((s): s is string => typeof s === 'string' && s.length >= MIN_MASKED_LENGTH)
    .sort((a, b) => b.length - a.length);
  for (const secret of values) out = out.split(secret).join(maskSecret(secret));
  return out.replace(/(Bearer\s+)[^\s"',;]+/gi, (_m, prefix: string) => `${prefix}${MASK}`);
}
