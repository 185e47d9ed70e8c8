// The program's tooltips. A control's `title` is shown by this layer instead of the platform's
// tooltip, so that it can close when the control's menu or dialog opens, when the control
// leaves the page, on any press, key or scroll, and never lies over an open menu.
import { useEffect, useRef, useState } from "react";
import { boxesOverlap, placeTooltip, type Box } from "../../services/ui/tooltipPlacement";
import { clearCspLayoutRules, setCspLayoutRules } from "../../utils/cspElementLayout";

const SHOW_DELAY_MS = 450;
const TEXT_ATTRIBUTE = "data-kerno-tooltip";
const OWN_LABEL_ATTRIBUTE = "data-kerno-tooltip-label";
const OPEN_POPUPS = '[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"]';

// Moves the platform tooltip's text into the layer's attribute; an element named only by its
// title keeps that name as its label.
function adoptTitle(element: Element): string {
  const title = element.getAttribute("title");
  if (title !== null) {
    element.removeAttribute("title");
    element.setAttribute(TEXT_ATTRIBUTE, title);
    const namedByTitle = !element.hasAttribute("aria-label") && (element.textContent ?? "").trim() === "";
    if (namedByTitle || element.hasAttribute(OWN_LABEL_ATTRIBUTE)) {
      element.setAttribute("aria-label", title);
      element.setAttribute(OWN_LABEL_ATTRIBUTE, "");
    }
  }
  return element.getAttribute(TEXT_ATTRIBUTE) ?? "";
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
      if (target === anchor) return;
      hide();
      if (!target || target === quietAnchor) return;
      quietAnchor = null;
      const text = adoptTitle(target);
      if (text === "") return;
      anchor = target;
      timer = setTimeout(() => {
        timer = null;
        if (anchor === target && target.isConnected && !controlOpened(target)) setShown({ anchor: target, text: adoptTitle(target) });
      }, SHOW_DELAY_MS);
    };
    const out = (event: PointerEvent) => {
      if (anchor && !(event.relatedTarget instanceof Node && anchor.contains(event.relatedTarget))) {
        hide();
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
      if (!anchor) return;
      const tip = document.querySelector(".kerno-tooltip");
      const covers = tip !== null && boxesOverlap(boxOf(tip.getBoundingClientRect()), openPopupBoxes(anchor));
      if (!anchor.isConnected || controlOpened(anchor) || covers) hide();
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-expanded", "hidden"] });
    document.addEventListener("pointerover", over, true);
    document.addEventListener("pointerout", out, true);
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", press, true);
    document.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    window.addEventListener("popstate", hide);
    return () => {
      cancel();
      observer.disconnect();
      document.removeEventListener("pointerover", over, true);
      document.removeEventListener("pointerout", out, true);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", press, true);
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
      window.removeEventListener("popstate", hide);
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
