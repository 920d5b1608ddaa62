import { classNames } from './class-names';

const BASE = 'inline-flex items-center gap-x-1.5 rounded-md px-3 py-2 text-sm font-semibold shadow-sm disabled:opacity-50';
export const PRIMARY_BUTTON = `${BASE} bg-indigo-600 text-white hover:bg-indigo-500 focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-600`;
export const SECONDARY_BUTTON = `${BASE} bg-white text-gray-900 ring-1 ring-inset ring-gray-300 hover:bg-gray-50`;

/** Standard style by `primary`, replaced by `overrideClass`, then `extraClass` merged after. */
export function buttonClass(primary: boolean, overrideClass?: string, extraClass?: string): string {
  return classNames(overrideClass ?? (primary ? PRIMARY_BUTTON : SECONDARY_BUTTON), extraClass);
}
