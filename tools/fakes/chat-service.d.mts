export interface FakeToolCall {
  name: string;
  arguments?: unknown;
  id?: string;
}

export interface FakeChatAnswer {
  deltas?: string[];
  toolCalls?: FakeToolCall[];
  delayMs?: number;
  hang?: boolean;
  drop?: number;
  clean?: boolean;
  status?: 400 | 401 | 429 | number;
  message?: string;
  headers?: Record<string, string>;
  /** The error object of an error answer, as given. */
  error?: Record<string, unknown>;
  /** A body that is not JSON, sent as it is. */
  raw?: string;
  contentType?: string;
  /** No chunk names the role. */
  noRole?: boolean;
}

export interface FakeChatRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  body: any;
}

export interface FakeChatClose {
  request: number;
  finished: boolean;
}

export interface ChatFake {
  url: string;
  baseUrl: string;
  requests: FakeChatRequest[];
  closes: FakeChatClose[];
  answer(...answers: FakeChatAnswer[]): void;
  setDefaultAnswer(answer: FakeChatAnswer): void;
  waitForClose(index: number): Promise<FakeChatClose>;
  close(): Promise<void>;
}

export function startChatFake(options?: { apiKey?: string }): Promise<ChatFake>;
