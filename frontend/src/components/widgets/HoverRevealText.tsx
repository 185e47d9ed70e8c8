import { useEffect, useState } from "react";
import { CspLayout } from "../csp/CspLayout";

// Seconds for sliding over the hidden part: 52 px a second, between 1.2 s and 8 s.
export function hoverRevealDurationSec(overflowPx: number): number {
  return Math.min(8, Math.max(1.2, overflowPx / 52));
}

const ROW_SELECTOR = ".hover-reveal-row";

// One truncated line that slides left to show its end while its row is hovered or focused.
export function HoverRevealText({ text, className }: { text: string; className?: string }) {
  const [box, setBox] = useState<HTMLElement | null>(null);
  const [inner, setInner] = useState<HTMLElement | null>(null);
  const [overflow, setOverflow] = useState(0);
  const [revealed, setRevealed] = useState(false);

  useEffect(() => {
    if (!box || !inner) return;
    const measure = () => setOverflow(Math.max(0, inner.scrollWidth - box.clientWidth));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(box);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [box, inner, text]);

  useEffect(() => {
    const row = box?.closest<HTMLElement>(ROW_SELECTOR) ?? box;
    if (!row) return;
    const on = () => setRevealed(true);
    const off = () => setRevealed(row.matches(":hover") || row.contains(document.activeElement));
    const events: [string, () => void][] = [
      ["pointerenter", on],
      ["focusin", on],
      ["pointerleave", off],
      ["focusout", () => setTimeout(off)],
    ];
    for (const [name, handler] of events) row.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of events) row.removeEventListener(name, handler);
    };
  }, [box]);

  const sliding = revealed && overflow > 0;
  return (
    <span ref={setBox} className={className ? `hover-reveal ${className}` : "hover-reveal"} title={text}>
      <CspLayout
        as="span"
        ref={setInner}
        className={sliding ? "hover-reveal-text hover-reveal-text-revealed" : "hover-reveal-text"}
        layout={{
          transform: sliding ? `translateX(-${overflow}px)` : "translateX(0)",
          transitionDuration: `${hoverRevealDurationSec(overflow)}s`,
        }}
      >
        {text}
      </CspLayout>
    </span>
  );
}
