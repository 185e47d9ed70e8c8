import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CspLayout, CspProgressFill } from "../components/csp/CspLayout";
import {
  clearCspLayoutRules,
  CSP_LAYOUT_ATTRIBUTE,
  formatCspLayoutDeclarations,
  readCspLayoutRulesForElement,
  setCspLayoutRules,
  setDirectLayoutStyle,
} from "./cspElementLayout";
import {
  bootstrapCspStyleNonce,
  readCspScopeRules,
  removeCspScopeRules,
  upsertCspScopeRules,
} from "./cspNonceStyleRegistry";
import { readShellStyleCspNonce, STYLE_NONCE_ELEMENT_ID, STYLE_NONCE_PLACEHOLDER_TOKEN } from "./shellStyleCspNonce";

const scopeElement = (scope: string) => document.getElementById(`kerno-csp-scope-${scope}`);

function setPlaceholderNonce(nonce: string | null): void {
  document.getElementById(STYLE_NONCE_ELEMENT_ID)?.remove();
  if (nonce === null) return;
  const placeholder = document.createElement("style");
  placeholder.id = STYLE_NONCE_ELEMENT_ID;
  placeholder.setAttribute("nonce", nonce);
  document.head.appendChild(placeholder);
}

// The shipped build inside the shell (served on 127.0.0.1) needs the nonce.
function requireNonce(): void {
  vi.stubEnv("PROD", true);
  jsdom.reconfigure({ url: "http://127.0.0.1:43117/" });
}

beforeEach(() => {
  document.head.innerHTML = "";
  jsdom.reconfigure({ url: "http://localhost:5173/" });
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.useRealTimers();
});

describe("formatCspLayoutDeclarations", () => {
  test.each([
    [
      "px for numbers, not for unitless ones; custom numbers get px too; null dropped",
      { left: 12, zIndex: 110, "--accent-h": 206, transform: null },
      "left: 12px; z-index: 110; --accent-h: 206px",
    ],
    ["kebab case, text unchanged", { maxHeight: "50vh", flexGrow: 1, opacity: 0.5, lineHeight: 1.4 }, "max-height: 50vh; flex-grow: 1; opacity: 0.5; line-height: 1.4"],
    ["empty text and undefined drop out", { width: "", height: undefined }, ""],
  ])("%s", (_case, rules, text) => {
    expect(formatCspLayoutDeclarations(rules)).toBe(text);
  });
});

describe("element layout", () => {
  test("the imperative owner wins over the view owner; other owners after both", () => {
    const el = document.createElement("div");
    setCspLayoutRules(el, { width: 100, left: 4 }, "view");
    setCspLayoutRules(el, { width: 200 });
    const id = el.getAttribute(CSP_LAYOUT_ATTRIBUTE);
    expect(readCspLayoutRulesForElement(el)).toBe(`[${CSP_LAYOUT_ATTRIBUTE}="${id}"] { width: 200px; left: 4px; }`);
    setCspLayoutRules(el, { left: 9 }, "office-accent");
    expect(readCspLayoutRulesForElement(el)).toContain("width: 200px; left: 9px;");
  });

  test("removing the last rule of the last owner removes the scope; clearing an owner rewrites", () => {
    const el = document.createElement("div");
    setCspLayoutRules(el, { top: 1 }, "view");
    setCspLayoutRules(el, { width: 2 });
    clearCspLayoutRules(el, "imperative");
    expect(readCspLayoutRulesForElement(el)).toContain("{ top: 1px; }");
    setCspLayoutRules(el, { top: null }, "view");
    expect(readCspLayoutRulesForElement(el)).toBeUndefined();
  });

  test("direct styles write the style object, never markup", () => {
    const el = document.createElement("div");
    setDirectLayoutStyle(el, { left: 5, opacity: 0.4 });
    expect([el.style.left, el.style.opacity]).toEqual(["5px", "0.4"]);
    setDirectLayoutStyle(el, { left: null });
    expect(el.style.left).toBe("");
  });

  test("CspLayout renders without a style attribute, applies its map and clears it when removed", () => {
    const { container, rerender, unmount } = render(<CspLayout className="box" layout={{ left: 3, top: 4 }} />);
    const box = container.querySelector(".box")!;
    expect(box.hasAttribute("style")).toBe(false);
    expect(readCspLayoutRulesForElement(box)).toContain("left: 3px; top: 4px;");
    rerender(<CspLayout className="box" layout={{ left: 8 }} />);
    expect(readCspLayoutRulesForElement(box)).toContain("{ left: 8px; }");
    unmount();
    expect(readCspLayoutRulesForElement(box)).toBeUndefined();
  });

  test.each([
    [50, "scaleX(0.5)"],
    [140, "scaleX(1)"],
    [-3, "scaleX(0)"],
  ])("a progress fill at %s%% is %s", (percent, transform) => {
    const { container } = render(<CspProgressFill percent={percent} />);
    expect(readCspLayoutRulesForElement(container.querySelector(".csp-progress-fill")!)).toContain(`transform: ${transform}`);
  });
});

describe("scope registry", () => {
  test("a scope of blanks removes the scope", () => {
    upsertCspScopeRules("s", ".a { color: red; }");
    expect(scopeElement("s")?.textContent).toBe(".a { color: red; }");
    upsertCspScopeRules("s", "   ");
    expect(scopeElement("s")).toBeNull();
    expect(readCspScopeRules("s")).toBeUndefined();
  });

  test("outside the shell no nonce is needed", () => {
    upsertCspScopeRules("free", ".b {}");
    expect(scopeElement("free")?.hasAttribute("nonce")).toBe(false);
  });

  test("inside the shell an upsert waits for the nonce, then the flush writes it with the nonce", async () => {
    requireNonce();
    setPlaceholderNonce(STYLE_NONCE_PLACEHOLDER_TOKEN);
    upsertCspScopeRules("wait", ".c { top: 0; }");
    expect(scopeElement("wait")).toBeNull();
    expect(readCspScopeRules("wait")).toBe(".c { top: 0; }");
    setPlaceholderNonce("n0nce");
    await expect(bootstrapCspStyleNonce()).resolves.toBe(true);
    expect(scopeElement("wait")?.getAttribute("nonce")).toBe("n0nce");
    removeCspScopeRules("wait");
  });

  test("the bootstrap gives up after its wait and reports it", async () => {
    vi.useFakeTimers();
    requireNonce();
    setPlaceholderNonce(null);
    const done = bootstrapCspStyleNonce(3000);
    await vi.advanceTimersByTimeAsync(3100);
    await expect(done).resolves.toBe(false);
  });

  test("a nonce found later is picked up by a later wait", async () => {
    vi.useFakeTimers();
    requireNonce();
    setPlaceholderNonce(null);
    upsertCspScopeRules("late", ".d {}");
    const done = bootstrapCspStyleNonce(10_000);
    await vi.advanceTimersByTimeAsync(500);
    setPlaceholderNonce("later");
    await vi.advanceTimersByTimeAsync(100);
    await expect(done).resolves.toBe(true);
    expect(scopeElement("late")?.getAttribute("nonce")).toBe("later");
  });
});

describe("readShellStyleCspNonce", () => {
  test.each([
    ["the placeholder's nonce", () => setPlaceholderNonce("abc"), "abc"],
    ["a placeholder still holding the token", () => setPlaceholderNonce(STYLE_NONCE_PLACEHOLDER_TOKEN), null],
    ["an empty placeholder", () => setPlaceholderNonce(""), null],
    [
      "a policy meta element",
      () => {
        const meta = document.createElement("meta");
        meta.httpEquiv = "Content-Security-Policy";
        meta.content = "style-src 'self' 'nonce-m3ta'";
        document.head.appendChild(meta);
      },
      "m3ta",
    ],
    [
      "another style element of the head",
      () => {
        const style = document.createElement("style");
        style.setAttribute("nonce", "sty1e");
        document.head.appendChild(style);
      },
      "sty1e",
    ],
    ["nothing", () => undefined, null],
  ])("%s", (_case, arrange, nonce) => {
    arrange();
    expect(readShellStyleCspNonce()).toBe(nonce);
  });
});
