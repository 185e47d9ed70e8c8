import { afterEach, describe, expect, test, vi } from "vitest";
import { detectRuntime, isShellRuntime, pageToken } from "./runtime";

afterEach(() => {
  delete window.webkit;
});

describe("detectRuntime", () => {
  test.each([
    ["kerno://localhost/index.html", true, "window"],
    ["kerno://localhost/index.html", false, "none"],
    ["http://127.0.0.1:43117/?token=abc", false, "serve"],
    ["http://127.0.0.1:43117/", true, "serve"],
    ["http://localhost:5173/", false, "none"],
    ["http://localhost:5173/", true, "none"],
    ["https://127.0.0.1:43117/", false, "none"],
    ["http://127.0.0.2:43117/", false, "none"],
  ])("%s with window handler %s is %s", (url, withHandler, expected) => {
    jsdom.reconfigure({ url });
    if (withHandler) window.webkit = { messageHandlers: { ipc: { postMessage: vi.fn() } } };
    expect(detectRuntime()).toBe(expected);
    expect(isShellRuntime()).toBe(expected !== "none");
  });
});

test.each([
  ["http://127.0.0.1:43117/?token=t-1", "t-1"],
  ["http://127.0.0.1:43117/?a=1&token=x%2By", "x+y"],
  ["http://127.0.0.1:43117/", null],
])("pageToken of %s", (url, expected) => {
  jsdom.reconfigure({ url });
  expect(pageToken()).toBe(expected);
});
