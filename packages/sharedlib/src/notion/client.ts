// Requests to the Notion API through the shell's HTTP service, with the
// headers it wants. The shell adds the key itself (the page never holds it).
import { getHandler } from '../core/handler';
import type { HttpRequest, HttpResponse } from '../core/handler-types';
import { sleep } from '../recordings/timecode';

export const NOTION_API_BASE = 'https://api.notion.com';
export const NOTION_READ_VERSION = '2022-06-28';
export const NOTION_WRITE_VERSION = '2022-02-22';

/** The base address: the fixed one unless the platform names another (test runs). */
export async function notionBaseUrl(): Promise<string> {
  return (await getHandler().getNotionBaseUrl()) ?? NOTION_API_BASE;
}

function send(request: HttpRequest): Promise<HttpResponse> {
  return getHandler().httpFetch(request);
}

/** One GET with the read version. */
export function getNotion(url: string): Promise<HttpResponse> {
  return send({
    url,
    method: 'GET',
    headers: { 'Notion-Version': NOTION_READ_VERSION },
  });
}

function write(method: 'POST' | 'PATCH', url: string, body: unknown): Promise<HttpResponse> {
  return send({
    url,
    method,
    headers: {
      'Notion-Version': NOTION_WRITE_VERSION,
      'Content-Type': 'application/json',
    },
    body: JSON.stringify(body),
  });
}

/** One POST of a JSON body with the write version. */
export function postNotion(url: string, body: unknown): Promise<HttpResponse> {
  return write('POST', url, body);
}

/** One PATCH of a JSON body with the write version. */
export function patchNotion(url: string, body: unknown): Promise<HttpResponse> {
  return write('PATCH', url, body);
}

export const MAX_ATTEMPTS = 5;
export const MAX_RETRY_WAIT_MS = 30_000;
const DEFAULT_RETRY_WAIT_MS = 1000;

/** Milliseconds a 429 asks to wait: Retry-After in seconds or as a date; 1 s when absent. */
export function retryAfterMs(response: HttpResponse, now: number = Date.now()): number {
  const header = response.headers.find(([name]) => name.toLowerCase() === 'retry-after')?.[1]?.trim();
  if (!header) return DEFAULT_RETRY_WAIT_MS;
  if (/^\d+(\.\d+)?$/.test(header)) return Math.round(parseFloat(header) * 1000);
  const at = Date.parse(header);
  return Number.isNaN(at) ? DEFAULT_RETRY_WAIT_MS : Math.max(0, at - now);
}

/**
 * Sends again while the service answers 429, waiting as it asks, at most
 * MAX_ATTEMPTS times and never longer than MAX_RETRY_WAIT_MS at once; the
 * last answer is returned whatever it is.
 */
export async function withRetry(request: () => Promise<HttpResponse>, what: string): Promise<HttpResponse> {
  for (let attempt = 1; ; attempt++) {
    const response = await request();
    if (response.status !== 429 || attempt >= MAX_ATTEMPTS) return response;
    const wait = retryAfterMs(response);
    if (wait > MAX_RETRY_WAIT_MS) return response;
    console.log(`${what}: rate limited, trying again in ${wait} ms`);
    await sleep(wait);
  }
}
