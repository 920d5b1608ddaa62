// A stored library for the restore benches: the transcript table as the app
// creates it, seeded straight into mydata.db before a start, and the meeting
// record both the table and a backup hold.
import { join } from 'node:path';
import Database from 'better-sqlite3';

import { treeNode as node } from '../../native/tests/e2e/harness.mjs';

// A plain group lists every meeting, so a bench sees when the store has loaded.
export const MEETINGS_AND_SETTINGS = {
  nodes: [
    node('ListViewNav', 'main-navigation', '', '', '', [node('ListViewNav', 'meetings', 'Meetings', '', '')]),
    node('ListViewNav', 'configuration', '', '', '', [
      node('ListViewNavItem', 'configuration/settings', 'Settings', '/configuration/settings', 'settings-outline'),
    ]),
  ],
};

const CREATE =
  'CREATE TABLE IF NOT EXISTS transcript (\r\n      id TEXT PRIMARY KEY, \r\n      file TEXT, \r\n      rawOutput TEXT, ' +
  '\r\n      editedOutput TEXT, \r\n      name TEXT, \r\n      status TEXT, \r\n      duration REAL, \r\n      meeting TEXT, ' +
  '\r\n      eventId TEXT, \r\n      fileExists BOOLEAN NOT NULL, \r\n      notionMeetingId TEXT, \r\n      output TEXT\r\n)';

export const timecode = (s) =>
  `00:${String(Math.floor(s / 60) % 60).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}.000`;

/** A transcribed meeting of the recording `<cache>/recordings/<name>.mp3`, four seconds a line. */
export function meetingRecord(cache, { id, name, day, raw, edited = raw }) {
  const path = `${cache}/recordings/${name}.mp3`;
  return {
    id,
    file: { blobUrl: null, originalPath: path, url: `file://${path}` },
    name,
    status: 'transcribed',
    rawOutput: raw,
    editedOutput: edited,
    duration: raw.length * 4,
    meeting: {
      date: new Date(Date.UTC(2024, 0, 1 + (day % 365))).toISOString(),
      attendees: ['You'],
      recording: path,
      minutes: null,
    },
    eventId: null,
    fileExists: true,
    notionMeetingId: null,
  };
}

/** Writes `list` into the environment's mydata.db as the app stores it. */
export function seedLibrary(environment, list) {
  const db = new Database(join(environment.appDirs.config, 'mydata.db'));
  db.exec(CREATE);
  const insert = db.prepare('INSERT INTO transcript VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
  const json = (v) => (v === undefined || v === null ? null : JSON.stringify(v));
  db.transaction(() => {
    for (const t of list) {
      insert.run(
        t.id,
        json(t.file),
        json(t.rawOutput),
        json(t.editedOutput),
        t.name,
        t.status,
        t.duration,
        json(t.meeting),
        null,
        'true',
        null,
        null,
      );
    }
  })();
  db.close();
}

/** Opens Settings, Advanced (where backup, restore and refresh are). */
export async function openAdvanced(app, timeout = 60000) {
  await app.waitFor("return document.querySelector('[data-testid=sidebar-tree]')?.innerText.includes('Settings')", {
    timeout,
  });
  await app.clickText('[data-testid=sidebar-tree] a, [data-testid=sidebar-tree] button', 'Settings');
  await app.waitFor("return document.querySelector('[data-testid=config-pane]')");
  await app.clickText('[data-testid=settings-tab]', 'Advanced');
}
