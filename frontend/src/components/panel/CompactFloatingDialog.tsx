import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { getAppliedUiDisplayScale } from "../../services/theme/uiDisplayScale";
import { FloatingPanelTemplate, PANEL_LAYOUT_REV } from "./FloatingPanelTemplate";
import { readViewport, type Viewport } from "../../utils/viewport";
import { PANEL_PRESETS, type PanelBounds, type Point, type Size } from "../../services/panel/panelGeometry";

export type CompactDialogFit = "autoFit" | "staticFit" | "fill";
export type CompactDialogCaps = { minWidth?: number; minHeight?: number; maxWidth?: number; maxHeight?: number };

const COMPACT = PANEL_PRESETS.compactDialog;
const VIEWPORT_INSET = 48;

export function resolveCompactDialogBounds(viewport: Viewport, caps: CompactDialogCaps = {}, scale = 1): PanelBounds {
  const px = (v: number) => Math.round(v * scale);
  const minWidth = px(caps.minWidth ?? COMPACT.minWidth);
  const minHeight = px(caps.minHeight ?? COMPACT.minHeight);
  const maxWidth = Math.min(px(caps.maxWidth ?? COMPACT.maxWidth), Math.max(minWidth, viewport.width - VIEWPORT_INSET));
  const maxHeight = Math.min(px(caps.maxHeight ?? COMPACT.maxHeight), Math.max(minHeight, viewport.height - VIEWPORT_INSET));
  return { margin: px(COMPACT.margin), minWidth, minHeight: Math.min(minHeight, maxHeight), maxWidth, maxHeight };
}

export type CompactFloatingDialogProps = {
  id: string;
  title: string;
  open: boolean;
  onClose: () => void;
  fallbackHeight: number;
  defaultWidth?: number;
  bounds?: CompactDialogCaps;
  // Bounds a panel computes from the window itself, in place of the compact rule.
  resolvedBounds?: PanelBounds;
  fit?: CompactDialogFit;
  // Where a fresh (or remembered centred) dialog opens, in place of the centre.
  preferredPosition?: (size: Size, viewport: Viewport) => Point;
  footer?: ReactNode;
  footerAlign?: "start" | "end" | "between";
  phaseKey?: string;
  layoutRev?: number;
  shellPreset?: "compactDialog" | "findReplace";
  portal?: boolean;
  remember?: boolean;
  role?: "dialog" | "alertdialog";
  onOverlayClose?: () => void;
  onEscapeClose?: () => void;
  canEscapeClose?: () => boolean;
  panelLayer?: number;
  scrimClassName?: string;
  children: ReactNode;
};

export function CompactFloatingDialog(props: CompactFloatingDialogProps) {
  if (!props.open) return null;
  const scale = getAppliedUiDisplayScale();
  const bounds = props.resolvedBounds ?? resolveCompactDialogBounds(readViewport(), props.bounds, scale);
  const fit = props.fit ?? "staticFit";
  const footer = props.footer ? (
    <div className={`compact-dialog-footer compact-dialog-footer-${props.footerAlign ?? "end"}`}>{props.footer}</div>
  ) : null;
  const defaultSize = {
    width: Math.round((props.defaultWidth ?? 400) * scale),
    height: Math.min(Math.round(props.fallbackHeight * scale), bounds.maxHeight),
  };
  const viewport = readViewport();
  const dialog = (
    <FloatingPanelTemplate
      id={props.id}
      title={props.title}
      preset={props.shellPreset ?? "compactDialog"}
      onClose={props.onClose}
      onOverlayClose={props.onOverlayClose}
      onEscapeClose={props.onEscapeClose}
      canEscapeClose={props.canEscapeClose}
      resolvedBounds={bounds}
      preferredPosition={props.preferredPosition}
      defaultPosition={props.preferredPosition?.(defaultSize, viewport)}
      remember={props.remember}
      defaultSize={defaultSize}
      panelLayer={props.panelLayer}
      scrimClassName={props.scrimClassName}
      autoHeight={fit !== "fill"}
      phaseKey={props.phaseKey ?? "default"}
      layoutRev={props.layoutRev ?? PANEL_LAYOUT_REV}
      role={props.role ?? "dialog"}
      className={`compact-dialog compact-dialog-${fit}`}
    >
      <div className={footer ? "compact-dialog-body compact-dialog-body-with-footer" : "compact-dialog-body"}>
        {props.children}
      </div>
      {footer}
    </FloatingPanelTemplate>
  );
  return props.portal === false ? dialog : createPortal(dialog, document.body);
}
