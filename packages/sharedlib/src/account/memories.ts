// Local transcripts pushed to the maker's service as memories.
import type { AuthToken, User } from '@ostrel/common';
import { getPrivateClient } from './api';
import { getHandler } from '../core/handler';
import type { TimeData, Transcript } from '../core/transcript';

interface Connect {
  connect: { id: string };
}

export interface TranscriptCreateInput {
  name: string;
  status: string;
  duration: number | null | undefined;
  eventId: string | null;
  fileId: string | null;
  notionMeetingId: string | null;
  user: Connect;
  output?: {
    create: {
      start: TimeData;
      end: TimeData;
      vtt: string;
      text: string;
      startSeconds: number;
      endSeconds: number;
    }[];
  };
}

export interface MemoryCreateInput {
  id: string;
  user: Connect;
  name: string;
  timestamp: string;
  transcript: { create: TranscriptCreateInput };
  source: 'calendar' | 'recording';
}

function memoryName(t: Transcript): string {
  if (t.name && !t.name.startsWith('new-')) return t.name;
  return t.meeting?.minutes?.title || t.name;
}

/** The recording's last-access time, through the platform handler. */
async function lastAccess(t: Transcript): Promise<Date | null> {
  try {
    return await getHandler().getTimestamp(t.file);
  } catch {
    return null;
  }
}

export async function toMemory(user: Pick<User, 'id'>, t: Transcript): Promise<MemoryCreateInput> {
  const owner: Connect = { connect: { id: user.id } };
  const accessed = await lastAccess(t);
  const transcript: TranscriptCreateInput = {
    name: t.name,
    status: t.status,
    duration: t.duration,
    eventId: t.eventId ?? null,
    fileId: t.file?.path ?? null,
    notionMeetingId: t.notionMeetingId ?? null,
    user: owner,
  };
  if (t.output) {
    transcript.output = {
      create: t.output.map(({ start, end, vtt, text, startSeconds, endSeconds }) => ({
        start,
        end,
        vtt,
        text,
        startSeconds,
        endSeconds,
      })),
    };
  }
  return {
    id: crypto.randomUUID(),
    user: owner,
    name: memoryName(t),
    timestamp: (accessed ?? new Date()).toISOString(),
    transcript: { create: transcript },
    source: t.eventId ? 'calendar' : 'recording',
  };
}

/** PUT /memories with one record per transcript that has a recording; answers the stored memories. */
export async function saveTranscriptsAsMemories(
  user: Pick<User, 'id'>,
  transcripts: Transcript[],
  authToken: AuthToken,
): Promise<unknown> {
  const memories = await Promise.all(transcripts.filter((t) => t.file).map((t) => toMemory(user, t)));
  // Counts and ids only: the transcripts themselves stay out of the log.
  console.log(`sending payload: ${memories.length} memories (transcripts ${transcripts.filter((t) => t.file).map((t) => t.id).join(', ')})`);
  const response = await (await getPrivateClient(authToken)).put('/memories', memories);
  return response.data;
}
