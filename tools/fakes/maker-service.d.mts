export const CLIENT_ID: string;

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: unknown;
}

export interface ScriptedAnswer {
  method?: string;
  path: string;
  status?: number;
  headers?: Record<string, string>;
  body?: unknown;
  hang?: boolean;
  times?: number;
}

export interface FakeUser {
  createdAt: string;
  deletedAt: string;
  email: string;
  firstName: string;
  id: string;
  idToken: string;
  lastName: string;
}

export interface MakerService {
  url: string;
  requests: RecordedRequest[];
  sidebar: unknown;
  calendars: unknown;
  events: unknown;
  memories: unknown[];
  addUser(user: FakeUser): void;
  rotateToken(previous: string, next: string): void;
  script(answer: ScriptedAnswer): void;
  requestsTo(path: string): RecordedRequest[];
  close(): Promise<void>;
}

export function startMakerService(options?: { users?: FakeUser[]; origins?: string[]; port?: number }): Promise<MakerService>;
