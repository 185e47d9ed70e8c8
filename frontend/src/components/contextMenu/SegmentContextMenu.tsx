import { useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { CspLayoutRules } from "../../utils/cspElementLayout";
import { CspLayout } from "../csp/CspLayout";
import { useDialogEscapeClose } from "../../hooks/dialogEscapeStack";
import { clampContextMenuPosition, estimateContextMenuSize, placeContextSubmenu, type SubmenuPlacement } from "../../services/ui/contextMenuPosition";

export type ContextMenuItem = {
  key: string;
  label: ReactNode;
  disabled?: boolean;
  checked?: boolean;
  shortcutHint?: string;
  labelLayout?: CspLayoutRules;
  children?: ContextMenuItem[];
};

export type SegmentContextMenuProps = {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onSelect: (key: string) => void;
  onClose: () => void;
};

// The release of the opening right-click must not close the menu.
export const CONTEXT_MENU_CLOSE_GUARD_MS = 300;
export const CONTEXT_MENU_REPEAT_GUARD_MS = 400;
const SCROLLING_SUBMENUS = new Set(["fontMenu", "fontSizeMenu"]);

export function SegmentContextMenu({ x, y, items, onSelect, onClose }: SegmentContextMenuProps) {
  const openedAt = useRef(Date.now());
  const lastActivation = useRef<{ key: string; at: number } | null>(null);
  const menuRef = useRef<HTMLUListElement | null>(null);
  const [openPath, setOpenPath] = useState<string[]>([]);
  const [size, setSize] = useState(() => estimateContextMenuSize(items.length));
  const openPathKey = openPath.join("\u0000");

  useDialogEscapeClose(true, onClose);

  // Measured after layout and whenever the open submenu path changes, not when items change.
  useLayoutEffect(() => {
    const rect = menuRef.current?.getBoundingClientRect();
    if (rect && rect.width > 0 && rect.height > 0) setSize({ width: rect.width, height: rect.height });
  }, [openPathKey]);

  const activate = (item: ContextMenuItem, depth: number) => {
    if (item.disabled) return;
    const now = Date.now();
    const last = lastActivation.current;
    if (last && last.key === item.key && now - last.at < CONTEXT_MENU_REPEAT_GUARD_MS) return;
    lastActivation.current = { key: item.key, at: now };
    if (item.children) {
      setOpenPath((path) => [...path.slice(0, depth), item.key]);
      return;
    }
    onSelect(item.key);
    onClose();
  };

  const hover = (item: ContextMenuItem, depth: number) => {
    setOpenPath((path) => (item.children ? [...path.slice(0, depth), item.key] : path.slice(0, depth)));
  };

  const renderItems = (list: ContextMenuItem[], depth: number): ReactNode =>
    list.map((item) => {
      const open = openPath[depth] === item.key && item.children !== undefined;
      const className = [
        "context-menu-item",
        item.disabled ? "context-menu-item-disabled" : "",
        open ? "context-menu-item-open" : "",
      ]
        .filter(Boolean)
        .join(" ");
      return (
        <li
          key={item.key}
          className={className}
          role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
          aria-checked={item.checked}
          aria-disabled={item.disabled || undefined}
          aria-haspopup={item.children ? "menu" : undefined}
          aria-expanded={item.children ? open : undefined}
          onPointerEnter={() => hover(item, depth)}
          onPointerDown={(event) => {
            if (event.button !== 0) return;
            event.stopPropagation();
            activate(item, depth);
          }}
          onClick={(event) => {
            event.stopPropagation();
            activate(item, depth);
          }}
        >
          {item.labelLayout ? (
            <CspLayout as="span" className="context-menu-label" layout={item.labelLayout}>
              {item.label}
            </CspLayout>
          ) : (
            <span className="context-menu-label">{item.label}</span>
          )}
          {item.shortcutHint ? <span className="context-menu-hint">{item.shortcutHint}</span> : null}
          {item.checked ? <span className="context-menu-mark">✓</span> : null}
          {item.children ? <span className="context-menu-mark">▸</span> : null}
          {open && item.children ? (
            <ContextSubmenu scrolling={SCROLLING_SUBMENUS.has(item.key)}>{renderItems(item.children, depth + 1)}</ContextSubmenu>
          ) : null}
        </li>
      );
    });

  const position = clampContextMenuPosition(x, y, size.width, size.height);
  return createPortal(
    <>
      <button
        type="button"
        className="context-menu-catcher"
        aria-label="关闭菜单"
        onContextMenu={(event) => event.preventDefault()}
        onPointerDown={(event) => {
          if (event.button !== 0) return;
          if (Date.now() - openedAt.current < CONTEXT_MENU_CLOSE_GUARD_MS) return;
          onClose();
        }}
      />
      <CspLayout
        as="ul"
        ref={menuRef}
        className="context-menu"
        role="menu"
        layout={{ left: position.left, top: position.top }}
        onContextMenu={(event: MouseEvent) => event.preventDefault()}
      >
        {renderItems(items, 0)}
      </CspLayout>
    </>,
    document.body,
  );
}

// A submenu beside its item, measured once laid out and moved to stay inside the visible area.
function ContextSubmenu({ scrolling, children }: { scrolling: boolean; children: ReactNode }) {
  const ref = useRef<HTMLUListElement | null>(null);
  const [placement, setPlacement] = useState<SubmenuPlacement | null>(null);
  useLayoutEffect(() => {
    const list = ref.current;
    const item = list?.parentElement;
    if (!list || !item) return;
    const size = list.getBoundingClientRect();
    setPlacement(placeContextSubmenu(item.getBoundingClientRect(), { width: size.width, height: size.height }));
  }, []);
  return (
    <CspLayout
      as="ul"
      ref={ref}
      className={scrolling ? "context-submenu context-submenu-scroll" : "context-submenu"}
      role="menu"
      layout={placement ? { top: placement.top, left: placement.left, maxHeight: placement.maxHeight, overflowY: placement.maxHeight === null ? null : "auto" } : {}}
    >
      {children}
    </CspLayout>
  );
}
