import type { Component } from 'svelte';
import { icons, type IconValues } from './icons';
import { iconMap } from './icon-map';
import type { IonValues } from './glyph-bindings';

export type UnionIconValues = IconValues | IonValues;

export type ResolvedIcon =
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  { kind: 'svg'; markup: string } | { kind: 'glyph'; component: Component<any> } | null;

const FILL_CONTAINER = 'w-full h-full';

/** Raw SVG first, then the glyph set; an unknown name resolves to nothing. */
export function resolveIcon(name: string): ResolvedIcon {
  if (Object.hasOwn(icons, name)) {
    const markup = icons[name as IconValues].replace('<svg', `<svg class="${FILL_CONTAINER}"`);
    return { kind: 'svg', markup };
  }
  if (Object.hasOwn(iconMap, name)) return { kind: 'glyph', component: iconMap[name as IonValues] };
  return null;
}
