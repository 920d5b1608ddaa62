import { writable, type Readable } from 'svelte/store';

export type ToastKind = 'error' | 'success';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export const TOAST_DURATION_MS: Record<ToastKind, number> = { error: 4000, success: 2000 };
export const TOAST_LIMIT = 20;

const list = writable<Toast[]>([]);
let nextId = 1;

/** The toasts on screen, newest first. */
export const toasts: Readable<Toast[]> = { subscribe: list.subscribe };

function show(kind: ToastKind, message: string): void {
  try {
    const toast: Toast = { id: nextId++, kind, message: String(message) };
    list.update((current) => [toast, ...current].slice(0, TOAST_LIMIT));
    setTimeout(() => list.update((current) => current.filter((t) => t.id !== toast.id)), TOAST_DURATION_MS[kind]);
  } catch {
    // A toast never fails its caller.
  }
}

export function showErrorToast(message: string): void {
  show('error', message);
}

export function showSuccessToast(message: string): void {
  show('success', message);
}
