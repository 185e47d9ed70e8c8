import type { MouseEvent, ReactNode } from "react";
import { CspLayout } from "../csp/CspLayout";
import { useDialogEscapeClose } from "../../hooks/dialogEscapeStack";
import { DraggableResizablePanel } from "./DraggableResizablePanel";
import { PANEL_PRESETS, resolvePanelBounds, type PanelBounds, type PanelPresetId, type Point, type Size, type Viewport } from "../../services/panel/panelGeometry";
import { useDraggablePanelController } from "../../hooks/useDraggablePanelController";

export const PANEL_LAYOUT_REV = 4;

export type FloatingPanelTemplateProps = {
  id: string;
  title: string;
  preset: PanelPresetId;
  onClose: () => void;
  onOverlayClose?: () => void;
  onEscapeClose?: () => void;
  canEscapeClose?: () => boolean;
  boundsOverride?: Partial<PanelBounds>;
  // Already at the display scale (computed from the viewport by the caller).
  resolvedBounds?: PanelBounds;
  remember?: boolean;
  scrimClassName?: string;
  defaultSize?: Partial<Size>;
  defaultPosition?: Point;
  preferredPosition?: (size: Size, viewport: Viewport) => Point;
  panelLayer?: number;
  autoHeight?: boolean;
  phaseKey?: string;
  layoutRev?: number;
  role?: "dialog" | "alertdialog";
  className?: string;
  children: ReactNode;
};

export function FloatingPanelTemplate(props: FloatingPanelTemplateProps) {
  const preset = PANEL_PRESETS[props.preset];
  const bounds = props.resolvedBounds ?? resolvePanelBounds(preset, props.boundsOverride);
  const panelLayer = props.panelLayer ?? preset.panelLayer;
  const autoHeight = props.autoHeight ?? false;
  const controller = useDraggablePanelController({
    panelId: props.id,
    bounds,
    remember: props.remember ?? preset.remember,
    layoutRev: props.layoutRev ?? PANEL_LAYOUT_REV,
    phaseKey: props.phaseKey,
    autoHeight,
    panelLayer,
    defaultSize: props.defaultSize,
    defaultPosition: props.defaultPosition,
    preferredPosition: props.preferredPosition,
  });
  const overlayClose = props.onOverlayClose ?? props.onClose;
  useDialogEscapeClose(true, props.onEscapeClose ?? overlayClose, props.canEscapeClose);

  return (
    <>
      <CspLayout
        className={props.scrimClassName ? `overlay-scrim ${props.scrimClassName}` : "overlay-scrim"}
        layout={{ zIndex: preset.scrimLayer }}
        onClick={(event: MouseEvent) => {
          if (event.target === event.currentTarget) overlayClose();
        }}
      />
      <DraggableResizablePanel
        domId={props.id}
        title={props.title}
        onClose={props.onClose}
        controller={controller}
        autoHeight={autoHeight}
        role={props.role}
        className={props.className}
      >
        {props.children}
      </DraggableResizablePanel>
    </>
  );
}
