// Minutes exported to the notes service.
export { camelCaseToTitleCase } from './title-case';
export {
  getNotion,
  postNotion,
  patchNotion,
  notionBaseUrl,
  withRetry,
  retryAfterMs,
  NOTION_API_BASE,
  NOTION_READ_VERSION,
  NOTION_WRITE_VERSION,
} from './client';
export { addMeeting, KEY_REFUSED, splitText, matchAttendees, databaseMap } from './export';
