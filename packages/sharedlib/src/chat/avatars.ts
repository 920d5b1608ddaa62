// Avatars drawn into the bundle, for the conversation's first items and for
// any avatar the service cannot deliver.
const svg = (body: string) =>
  'data:image/svg+xml;charset=utf-8,' +
  encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40">${body}</svg>`);

/** The assistant: a sparkle on indigo. */
export const ASSISTANT_AVATAR = svg(
  '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#6366f1"/><stop offset="1" stop-color="#a855f7"/></linearGradient></defs>' +
    '<circle cx="20" cy="20" r="20" fill="url(#g)"/>' +
    '<path d="M20 8c1.2 6.4 5.6 10.8 12 12-6.4 1.2-10.8 5.6-12 12-1.2-6.4-5.6-10.8-12-12 6.4-1.2 10.8-5.6 12-12z" fill="#fff"/>',
);

/** The user: a head and shoulders on grey. */
export const USER_AVATAR = svg(
  '<circle cx="20" cy="20" r="20" fill="#d1d5db"/>' +
    '<circle cx="20" cy="16" r="7" fill="#fff"/>' +
    '<path d="M7 34c2.4-6.2 7.4-9 13-9s10.6 2.8 13 9a20 20 0 0 1-26 0z" fill="#fff"/>',
);
