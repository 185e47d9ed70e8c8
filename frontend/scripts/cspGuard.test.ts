// @vitest-environment node
import { describe, expect, test } from "vitest";
import { cspViolations, STYLE_NONCE_PLACEHOLDER } from "./cspGuard";

const page = (head: string, body = "") =>
  `<!doctype html><html><head>${head}</head><body>${body}</body></html>`;

describe("cspViolations", () => {
  test.each([
    ["a clean page", page(`${STYLE_NONCE_PLACEHOLDER}<script type="module" src="./assets/index-1.js"></script>`), []],
    ["a page without the placeholder", page(`<script type="module" src="./a.js"></script>`), ["index.html: style nonce placeholder missing"]],
    ["an inline script", page(`${STYLE_NONCE_PLACEHOLDER}<script>boot()</script>`), ["index.html: inline script"]],
    ["a style attribute", page(STYLE_NONCE_PLACEHOLDER, `<div style="color:red"></div>`), ["index.html: style attribute"]],
    ["an event handler attribute", page(STYLE_NONCE_PLACEHOLDER, `<img src="a.png" onload="x()">`), ["index.html: inline event handler"]],
  ])("html: %s", (_name, html, expected) => {
    expect(cspViolations("index.html", html)).toEqual(expected);
  });

  test.each([
    ["markup built as text", `el.innerHTML='<b style="x">'`, ["index.js: style attribute"]],
    ["style property access", `el.style.transform=t`, []],
  ])("script: %s", (_name, code, expected) => {
    expect(cspViolations("index.js", code)).toEqual(expected);
  });
});
