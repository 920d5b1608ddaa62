// The `click_outside` event of the clickOutside action, as an element attribute.
declare module 'svelte/elements' {
  export interface HTMLAttributes<T> {
    onclick_outside?: (event: CustomEvent) => void;
  }
}

export {};
