// The style nonce the shell writes into the served page at each load.
import { isShellRuntime } from "../ipc/runtime";

export const STYLE_NONCE_ELEMENT_ID = "kerno-shell-style-csp-nonce";
export const STYLE_NONCE_PLACEHOLDER_TOKEN = "__KERNO_STYLE_NONCE__";

function usable(value: string | null | undefined): string | null {
  const text = value?.trim() ?? "";
  return text === "" || text === STYLE_NONCE_PLACEHOLDER_TOKEN ? null : text;
}

// The property first: browsers hide the attribute of a parsed element once the policy applies.
export function elementNonce(element: Element): string | null {
  return usable((element as HTMLElement).nonce) ?? usable(element.getAttribute("nonce"));
}

export function readShellStyleCspNonce(doc: Document = document): string | null {
  const placeholder = doc.getElementById(STYLE_NONCE_ELEMENT_ID);
  const fromPlaceholder = placeholder ? elementNonce(placeholder) : null;
  if (fromPlaceholder) return fromPlaceholder;

  for (const meta of doc.querySelectorAll<HTMLMetaElement>("meta[http-equiv]")) {
    if (meta.httpEquiv.toLowerCase() !== "content-security-policy") continue;
    const token = usable(/'nonce-([^']+)'/.exec(meta.content)?.[1]);
    if (token) return token;
  }

  for (const element of doc.head.querySelectorAll("style, link[rel~='stylesheet']")) {
    const nonce = elementNonce(element);
    if (nonce) return nonce;
  }
  return null;
}

// Only the shipped build inside the shell runs under the nonce policy.
export function isStyleNonceRequired(): boolean {
  return import.meta.env.PROD && isShellRuntime();
}
