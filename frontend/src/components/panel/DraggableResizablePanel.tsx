import { IconX } from "@tabler/icons-react";
import { useId, type ReactNode } from "react";
import { CspLayout } from "../csp/CspLayout";
import { TOOLTIP_TEXT_ATTRIBUTE } from "../widgets/TooltipLayer";
import type { ResizeHandle } from "../../services/panel/panelGeometry";
import type { DraggablePanelController } from "../../hooks/useDraggablePanelController";

const HANDLES: readonly ResizeHandle[] = ["n", "s", "w", "e", "nw", "ne", "sw", "se"];
// Shown by the page's tooltip layer only: a platform tooltip of the title bar would outlive the panel
// when it closes from the keyboard.
const TITLE_TOOLTIP = "拖拽标题栏移动；拖边或角调整大小";
const AUTO_HEIGHT_TOOLTIP = "；双击恢复自动高度";

export type DraggableResizablePanelProps = {
  // The element id others look for to know the panel is open.
  domId?: string;
  title: string;
  onClose: () => void;
  controller: DraggablePanelController;
  autoHeight: boolean;
  role?: "dialog" | "alertdialog";
  className?: string;
  children: ReactNode;
};

export function DraggableResizablePanel({
  domId,
  title,
  onClose,
  controller,
  autoHeight,
  role = "dialog",
  className,
  children,
}: DraggableResizablePanelProps) {
  const titleId = useId();
  return (
    <CspLayout
      ref={controller.setPanelElement}
      id={domId}
      className={className ? `floating-panel ${className}` : "floating-panel"}
      role={role}
      aria-modal="true"
      aria-labelledby={titleId}
      layout={controller.layout}
    >
      <div
        className="floating-panel-titlebar"
        {...{ [TOOLTIP_TEXT_ATTRIBUTE]: autoHeight ? TITLE_TOOLTIP + AUTO_HEIGHT_TOOLTIP : TITLE_TOOLTIP }}
        onPointerDown={(event) => {
          if ((event.target as Element).closest("button")) return;
          controller.startMove(event);
        }}
        onDoubleClick={(event) => {
          if ((event.target as Element).closest("button")) return;
          controller.onTitleDoubleClick();
        }}
      >
        <h2 className="floating-panel-title" id={titleId}>
          {title}
        </h2>
        <button type="button" className="floating-panel-close" title="关闭 (Esc)" aria-label="关闭" onClick={onClose}>
          <IconX size={18} stroke={2} aria-hidden="true" />
        </button>
      </div>
      <div className="floating-panel-content">{children}</div>
      {HANDLES.map((handle) => (
        <div
          key={handle}
          className={`floating-panel-handle floating-panel-handle-${handle}`}
          data-handle={handle}
          aria-hidden="true"
          onPointerDown={(event) => controller.startResize(handle, event)}
        />
      ))}
    </CspLayout>
  );
}
