import { twMerge } from 'tailwind-merge';

export type ClassList = string | null | undefined | false;

/** Joins class lists left to right; of two classes setting one property the later wins. */
export function classNames(...lists: ClassList[]): string {
  return twMerge(...lists.filter((list): list is string => Boolean(list)));
}
