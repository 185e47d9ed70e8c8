// The one route for computed styles: nonce-carrying <style> elements, one per named scope.
import { elementNonce, isStyleNonceRequired, readShellStyleCspNonce } from "./shellStyleCspNonce";

const SCOPE_ID_PREFIX = "kerno-csp-scope-";
const pending = new Map<string, string>();

const scopeElement = (scope: string) => document.getElementById(SCOPE_ID_PREFIX + scope) as HTMLStyleElement | null;

function createScopeElement(scope: string, css: string, nonce: string | null): void {
  const element = document.createElement("style");
  element.id = SCOPE_ID_PREFIX + scope;
  if (nonce) element.setAttribute("nonce", nonce);
  element.textContent = css;
  document.head.appendChild(element);
}

function writeScope(scope: string, css: string): void {
  const nonce = readShellStyleCspNonce();
  if (isStyleNonceRequired() && !nonce) {
    pending.set(scope, css);
    return;
  }
  pending.delete(scope);
  const element = scopeElement(scope);
  if (!element || (nonce && !elementNonce(element))) {
    element?.remove();
    createScopeElement(scope, css, nonce);
    return;
  }
  if (nonce && elementNonce(element) !== nonce) element.setAttribute("nonce", nonce);
  if (element.textContent !== css) element.textContent = css;
}

export function upsertCspScopeRules(scope: string, css: string): void {
  const text = css.trim();
  if (text === "") removeCspScopeRules(scope);
  else writeScope(scope, text);
}

export function removeCspScopeRules(scope: string): void {
  pending.delete(scope);
  scopeElement(scope)?.remove();
}

export function readCspScopeRules(scope: string): string | undefined {
  return scopeElement(scope)?.textContent ?? pending.get(scope);
}

export function flushPendingCspScopeRules(): void {
  const nonce = readShellStyleCspNonce();
  if (isStyleNonceRequired() && !nonce) return;
  for (const [scope, css] of [...pending]) writeScope(scope, css);
  if (!nonce) return;
  for (const element of document.head.querySelectorAll<HTMLStyleElement>(`style[id^="${SCOPE_ID_PREFIX}"]`)) {
    if (!elementNonce(element)) writeScope(element.id.slice(SCOPE_ID_PREFIX.length), element.textContent ?? "");
  }
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Waits frame by frame until the nonce can be read, then writes what is pending.
export async function bootstrapCspStyleNonce(maxWaitMs = 3000): Promise<boolean> {
  const started = Date.now();
  while (isStyleNonceRequired() && !readShellStyleCspNonce()) {
    if (Date.now() - started >= maxWaitMs) return false;
    await nextFrame();
  }
  flushPendingCspScopeRules();
  return true;
}
