// Start-up, sign-in and sign-out.
export { signOut } from './sign-out';
export { continueSignIn, openDefaultBrowser, markSignInPending, SIGN_IN_PENDING_MS } from './sign-in';
export { loadLayout, updateLayout } from './layout';
