import type { Plugin } from "vite";

export const STYLE_NONCE_PLACEHOLDER =
  '<style id="kerno-shell-style-csp-nonce" nonce="__KERNO_STYLE_NONCE__"></style>';

// What the shell's content-security policy would block, or what the shell relies on.
export function cspViolations(fileName: string, text: string): string[] {
  const found: string[] = [];
  if (/\bstyle\s*=\s*["']/i.test(text)) found.push(`${fileName}: style attribute`);
  if (fileName.endsWith(".html")) {
    if (!text.includes(STYLE_NONCE_PLACEHOLDER)) found.push(`${fileName}: style nonce placeholder missing`);
    for (const tag of text.match(/<script\b[^>]*>/gi) ?? []) {
      if (!/\bsrc\s*=/i.test(tag)) found.push(`${fileName}: inline script`);
    }
    if (/<[a-z][^>]*\son[a-z]+\s*=/i.test(text)) found.push(`${fileName}: inline event handler`);
  }
  return found;
}

// Fails the build when the emitted page or scripts would break under the policy.
export function cspGuard(): Plugin {
  return {
    name: "kerno-csp-guard",
    apply: "build",
    writeBundle(_options, bundle) {
      const found: string[] = [];
      for (const [fileName, output] of Object.entries(bundle)) {
        if (output.type === "chunk") found.push(...cspViolations(fileName, output.code));
        else if (fileName.endsWith(".html") && typeof output.source === "string") {
          found.push(...cspViolations(fileName, output.source));
        }
      }
      if (found.length > 0) this.error(`content-security policy check failed:\n${found.join("\n")}`);
    },
  };
}
