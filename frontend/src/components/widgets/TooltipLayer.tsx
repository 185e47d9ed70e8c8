// The program's tooltips. A control's `title` is shown by this layer instead of the platform's
// tooltip, so that it can close when the control's menu or dialog opens, when the control
// leaves the page, on any press, key or scroll, and never lies over an open menu.
import { useEffect, useRef, useState } from "react";
import { boxesOverlap, placeTooltip, type Box } from "../../services/ui/tooltipPlacement";
import { clearCspLayoutRules, setCspLayoutRules } from "../../utils/cspElementLayout";

const SHOW_DELAY_MS = 450;
export const TOOLTIP_TEXT_ATTRIBUTE = "data-kerno-tooltip";
const TEXT_ATTRIBUTE = TOOLTIP_TEXT_ATTRIBUTE;
const OWN_LABEL_ATTRIBUTE = "data-kerno-tooltip-label";
// Marks a text the layer took from a title (a text set straight in the layer's attribute never
// becomes a title, so the platform never has a tooltip of its own to leave behind).
const FROM_TITLE_ATTRIBUTE = "data-kerno-tooltip-from-title";
const OPEN_POPUPS = '[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"]';

// While the pointer is on a control its title moves into the layer's attribute, so that the
// platform shows no tooltip of its own; an element named only by its title keeps that name as
// its label meanwhile. A title the view writes again is taken over the same way.
function adoptTitle(element: Element): string {
  const title = element.getAttribute("title");
  if (title !== null) {
    element.removeAttribute("title");
    element.setAttribute(TEXT_ATTRIBUTE, title);
    element.setAttribute(FROM_TITLE_ATTRIBUTE, "");
    const namedByTitle = !element.hasAttribute("aria-label") && (element.textContent ?? "").trim() === "";
    if (namedByTitle || element.hasAttribute(OWN_LABEL_ATTRIBUTE)) {
      element.setAttribute("aria-label", title);
      element.setAttribute(OWN_LABEL_ATTRIBUTE, "");
    }
  }
  return element.getAttribute(TEXT_ATTRIBUTE) ?? "";
}

// Gives the control its title back once the pointer has left it.
function restoreTitle(element: Element): void {
  const text = element.getAttribute(TEXT_ATTRIBUTE);
  if (text === null || !element.hasAttribute(FROM_TITLE_ATTRIBUTE)) return;
  element.removeAttribute(TEXT_ATTRIBUTE);
  element.removeAttribute(FROM_TITLE_ATTRIBUTE);
  if (!element.hasAttribute("title")) element.setAttribute("title", text);
  if (element.hasAttribute(OWN_LABEL_ATTRIBUTE)) {
    element.removeAttribute(OWN_LABEL_ATTRIBUTE);
    element.removeAttribute("aria-label");
  }
}

const boxOf = (r: DOMRect): Box => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });

function openPopupBoxes(anchor: Element): Box[] {
  return [...document.querySelectorAll(OPEN_POPUPS)]
    .filter((popup) => !popup.contains(anchor))
    .map((popup) => boxOf(popup.getBoundingClientRect()))
    .filter((b) => b.right > b.left && b.bottom > b.top);
}

// Its control's menu or dialog is open.
const controlOpened = (anchor: Element) => anchor.getAttribute("aria-expanded") === "true";

export function TooltipLayer() {
  const [shown, setShown] = useState<{ anchor: Element; text: string } | null>(null);
  const bubble = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let anchor: Element | null = null;
    // The control whose title is held while the pointer is on it.
    let held: Element | null = null;
    const release = () => {
      if (held) restoreTitle(held);
      held = null;
    };
    // A control pressed stays quiet until the pointer leaves it.
    let quietAnchor: Element | null = null;
    const cancel = () => {
      if (timer) clearTimeout(timer);
      timer = null;
    };
    const hide = () => {
      cancel();
      anchor = null;
      setShown(null);
    };
    const over = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target.closest(`[title], [${TEXT_ATTRIBUTE}]`) : null;
      if (target === held) return;
      hide();
      release();
      if (!target) return;
      held = target;
      const text = adoptTitle(target);
      if (target === quietAnchor || text === "") return;
      quietAnchor = null;
      anchor = target;
      timer = setTimeout(() => {
        timer = null;
        if (anchor === target && target.isConnected && !controlOpened(target)) setShown({ anchor: target, text: adoptTitle(target) });
      }, SHOW_DELAY_MS);
    };
    const out = (event: PointerEvent) => {
      if (held && !(event.relatedTarget instanceof Node && held.contains(event.relatedTarget))) {
        hide();
        release();
        quietAnchor = null;
      }
    };
    const press = () => {
      quietAnchor = anchor;
      hide();
    };
    // The page changed under the tooltip: its control went away, opened its menu or dialog, or
    // a menu opened where the tooltip lies.
    const observer = new MutationObserver(() => {
      if (held?.hasAttribute("title")) {
        const text = adoptTitle(held);
        if (anchor === held) setShown((s) => (s && s.anchor === held ? { anchor: held, text } : s));
      }
      if (!anchor) return;
      const tip = document.querySelector(".kerno-tooltip");
      const covers = tip !== null && boxesOverlap(boxOf(tip.getBoundingClientRect()), openPopupBoxes(anchor));
      if (!anchor.isConnected || controlOpened(anchor) || covers) hide();
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-expanded", "hidden", "title"] });
    const listeners: [EventTarget, string, (event: never) => void][] = [
      [document, "pointerover", over],
      [document, "pointerout", out],
      [document, "pointerdown", press],
      [document, "keydown", press],
      [document, "scroll", hide],
      [window, "blur", hide],
      [window, "popstate", hide],
    ];
    for (const [target, type, listener] of listeners) target.addEventListener(type, listener as EventListener, true);
    return () => {
      cancel();
      release();
      observer.disconnect();
      for (const [target, type, listener] of listeners) target.removeEventListener(type, listener as EventListener, true);
    };
  }, []);

  useEffect(() => {
    const el = bubble.current;
    if (!shown || !el) return;
    const place = placeTooltip(
      boxOf(shown.anchor.getBoundingClientRect()),
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
      openPopupBoxes(shown.anchor),
    );
    if (!place) {
      setShown(null);
      return;
    }
    setCspLayoutRules(el, { left: place.left, top: place.top, visibility: "visible" }, "view");
    return () => clearCspLayoutRules(el);
  }, [shown]);

  if (!shown) return null;
  return (
    <div ref={bubble} className="kerno-tooltip" role="tooltip">
      {shown.text}
    </div>
  );
}
