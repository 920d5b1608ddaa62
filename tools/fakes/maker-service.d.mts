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
  delayMs?: number;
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
  connections: number;
  sidebar: unknown;
  calendars: unknown;
  events: unknown;
  calendarDelayMs: number;
  memories: unknown[];
  addUser(user: FakeUser): void;
  rotateToken(previous: string, next: string): void;
  script(answer: ScriptedAnswer): void;
  requestsTo(path: string): RecordedRequest[];
  close(): Promise<void>;
}

export function startMakerService(options?: { users?: FakeUser[]; origins?: string[]; port?: number }): Promise<MakerService>;

export function pairsOf(path: string): string | null;
export function zonedInstant(timeZone: string, date: string, hour: number, minute: number): number;
export function isoWithOffset(instant: number, offsetMinutes: number, z?: boolean): string;
export function addDays(date: string, days: number): string;
export const FIXTURE_PROVIDER: string;
export const FIXTURE_CALENDARS: string[];

export interface CalendarFixture {
  calendars: { provider: { id: string; type: string }; calendars: { id: string; data: Record<string, unknown> }[] }[];
  events: { id: string; c: { id: string; c: Record<string, unknown>[] }[] }[];
  /** Per event summary: the local date (YYYY-MM-DD) and [hour, minute] a user in the zone sees it at. */
  expected: { summary: string; date: string; time: [number, number] }[];
}

export function calendarFixture(options: { today: string; timeZone: string }): CalendarFixture;
