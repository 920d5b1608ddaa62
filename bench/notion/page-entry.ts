// The export as the page runs it, and the requests for the all-at-once peer.
export { NativeLib } from '@ostrel/nativelib';
export { setHandler, config, addMeeting, postNotion, notionBaseUrl } from '@ostrel/sharedlib';
