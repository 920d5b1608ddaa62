// Everything the app uses, feature by feature; a feature can also be imported
// on its own (`@ostrel/sharedlib/recordings`), which loads only what it
// stands on. Values exported here land in the page's main script: the
// Markdown reader, the chat tools and what runs them load on first use and
// are not exported.
export * from './core';
export * from './settings';
export * from './recordings';
export * from './llm';
export * from './account';
export * from './search';
export * from './goals';
export * from './navigation';
export * from './calendar';
export * from './notion';
export * from './chat';
export * from './session';
export * from './meeting';
export * from './day-plan';
