// What the benchmark loads into the page: the real persistence functions and
// the transcript store they fill.
export { getDatabaseModels, loadFromDB, upsertTranscripts, saveTranscriptsLocal } from '@ostrel/nativelib';
export { transcripts } from '@ostrel/sharedlib';
