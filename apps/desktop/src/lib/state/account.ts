// Account actions of the top bar's menu.
import { getExternalOstrelLink, openUrl } from './data';

/** Opens the sign-in page of the maker's service in the user's browser. */
export async function openDefaultBrowser(): Promise<void> {
  const link = getExternalOstrelLink();
  console.log('Opening default browser: ' + link);
  await openUrl(link);
}
