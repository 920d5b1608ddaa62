// What a refused sign-in does is decided by the start-up load (it signs
// out); the service's client and the calendar only raise it, so they need
// not know the session.
let action: () => void = () => {};

/** Connects the one reaction to a refused sign-in; a later call replaces it. */
export function onSignInRefused(react: () => void): void {
  action = react;
}

/** The service refused the user's sign-in, or there is none where one is needed. */
export function signInRefused(): void {
  action();
}
