import type { MouseEvent, ReactNode } from "react";
import { useDialogEscapeClose } from "../../hooks/dialogEscapeStack";

export type DialogOverlayLayer = "overlay" | "modal" | "gate";

const LAYER_Z: Record<DialogOverlayLayer, number> = { overlay: 100, modal: 110, gate: 120 };

export function dialogOverlayClass(layer: DialogOverlayLayer): string {
  return `overlay-scrim dialog-overlay overlay-layer-${LAYER_Z[layer]}`;
}

export type DialogOverlayProps = {
  open: boolean;
  layer: DialogOverlayLayer;
  onBackdropPress?: () => void;
  onEscape?: () => void;
  canEscape?: () => boolean;
  children: ReactNode;
};

// A full-window scrim without a panel (close gates, blocking confirmations).
export function DialogOverlay({ open, layer, onBackdropPress, onEscape, canEscape, children }: DialogOverlayProps) {
  useDialogEscapeClose(open && onEscape !== undefined, () => onEscape?.(), canEscape);
  if (!open) return null;
  return (
    <div
      className={dialogOverlayClass(layer)}
      onClick={(event: MouseEvent) => {
        if (event.target === event.currentTarget) onBackdropPress?.();
      }}
    >
      {children}
    </div>
  );
}
