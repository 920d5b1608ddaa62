export interface NotionFakeRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any;
}

export interface NotionFakePage {
  id: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  parent: any;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  properties: any;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  children: any[];
}

export interface NotionFakeAnswer {
  status: number;
  text?: string;
  headers?: Record<string, string>;
  code?: string;
  /** Requests that pass before this answer is given. */
  after?: number;
}

export interface NotionRateLimit {
  perSecond: number;
  retryAfter?: string;
}

export interface NotionFake {
  url: string;
  apiKey: string;
  requests: NotionFakeRequest[];
  pages: Map<string, NotionFakePage>;
  stats: { rateLimited: number };
  requestsTo(method: string, path: string): NotionFakeRequest[];
  fail(method: string, path: string, answer: NotionFakeAnswer, times?: number): void;
  setRateLimit(limit: NotionRateLimit | null): void;
  close(): Promise<void>;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const DEFAULT_USERS: any[];
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const DEFAULT_DATABASES: any[];

export function startNotionFake(options?: {
  apiKey?: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  users?: any[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  databases?: any[];
  rateLimit?: NotionRateLimit | null;
}): Promise<NotionFake>;
