// Escape closes only the top-most dialog: one shared stack, one capture-phase key listener.
import { useEffect, useRef } from "react";

export type DialogEscapeEntry = { close: () => void; canClose?: () => boolean };

const stack: DialogEscapeEntry[] = [];
let listening = false;

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
  const top = stack[stack.length - 1];
  if (!top || top.canClose?.() === false) return;
  event.preventDefault();
  event.stopPropagation();
  top.close();
}

function syncListener(): void {
  if (stack.length > 0 && !listening) {
    window.addEventListener("keydown", onKeyDown, true);
    listening = true;
  } else if (stack.length === 0 && listening) {
    window.removeEventListener("keydown", onKeyDown, true);
    listening = false;
  }
}

export function registerDialogEscape(entry: DialogEscapeEntry): () => void {
  stack.push(entry);
  syncListener();
  return () => {
    const at = stack.lastIndexOf(entry);
    if (at >= 0) stack.splice(at, 1);
    syncListener();
  };
}

export function hasOpenDialogEscapeHandler(): boolean {
  return stack.length > 0;
}

// Registers while open; the latest callbacks are used without re-registering.
export function useDialogEscapeClose(open: boolean, close: () => void, canClose?: () => boolean): void {
  const latest = useRef({ close, canClose });
  latest.current = { close, canClose };
  useEffect(() => {
    if (!open) return;
    return registerDialogEscape({
      close: () => latest.current.close(),
      canClose: () => latest.current.canClose?.() ?? true,
    });
  }, [open]);
}
