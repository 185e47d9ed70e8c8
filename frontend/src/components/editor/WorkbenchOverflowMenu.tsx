// A menu of the workbench toolbar: the trigger with a chevron, and a panel placed on the page body
// under the trigger, so that the toolbar's clipping and its neighbours never hide or block it.
import { IconChevronDown } from "@tabler/icons-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { CspLayout } from "../csp/CspLayout";

export type WorkbenchOverflowMenuProps = {
  label: ReactNode;
  ariaLabel: string;
  engaged?: boolean;
  align?: "center" | "end";
  panelMinWidth?: number;
  className?: string;
  title?: string;
  children: ReactNode | ((close: () => void) => ReactNode);
};

const PANEL_GAP_PX = 4;
const PANEL_MIN_PX = 176;

type Rect = { left: number; right: number; bottom: number; width: number };

// Where the panel goes for the trigger's rectangle.
export function overflowPanelLayout(rect: Rect, align: "center" | "end", panelMinWidth?: number) {
  const minWidth = panelMinWidth ?? Math.max(PANEL_MIN_PX, rect.width);
  const top = rect.bottom + PANEL_GAP_PX;
  if (align === "end") return { top, right: Math.max(0, window.innerWidth - rect.right), minWidth };
  return { top, left: rect.left + rect.width / 2, transform: "translateX(-50%)", minWidth };
}

export function WorkbenchOverflowMenu({ label, ariaLabel, engaged = false, align = "center", panelMinWidth, className, title, children }: WorkbenchOverflowMenuProps) {
  const [open, setOpen] = useState(false);
  const [rect, setRect] = useState<Rect | null>(null);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  const close = () => setOpen(false);

  const measure = () => {
    const r = triggerRef.current?.getBoundingClientRect();
    if (r) setRect({ left: r.left, right: r.right, bottom: r.bottom, width: r.width });
  };

  useLayoutEffect(() => {
    if (open) measure();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || panelRef.current?.contains(target))) return;
      setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOpen(false);
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [open]);

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={["workbench-menu-trigger", engaged || open ? "workbench-menu-trigger-engaged" : "", className].filter(Boolean).join(" ")}
        aria-label={ariaLabel}
        aria-haspopup="menu"
        aria-expanded={open}
        title={title}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="workbench-menu-trigger-label">{label}</span>
        <IconChevronDown size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
      </button>
      {open && rect
        ? createPortal(
            <div className="workbench-menu-layer">
              <CspLayout as="div" ref={panelRef} className="workbench-menu-panel" role="menu" aria-label={ariaLabel} layout={overflowPanelLayout(rect, align, panelMinWidth)}>
                {typeof children === "function" ? children(close) : children}
              </CspLayout>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
