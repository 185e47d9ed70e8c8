import { afterEach, describe, expect, test, vi } from "vitest";
import { detectRuntime, hideTokenFromAddress, isShellRuntime, pageToken, withTokenQuery } from "./runtime";

afterEach(() => {
  delete window.webkit;
  jsdom.reconfigure({ url: "http://127.0.0.1:43117/" });
  sessionStorage.clear();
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

describe("the serve token after it leaves the address", () => {
  test("a reload without the token in its address keeps the tab's token", () => {
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?a=1&token=t-1#top" });
    hideTokenFromAddress();
    expect(window.location.href).toBe("http://127.0.0.1:43117/?a=1#top");
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?a=1#top" });
    expect(pageToken()).toBe("t-1");
  });

  test("a newer token in the address replaces the kept one", () => {
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?token=old" });
    hideTokenFromAddress();
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?token=new" });
    expect(pageToken()).toBe("new");
  });

  test("an address without a token is left alone", () => {
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?a=1" });
    hideTokenFromAddress();
    expect(window.location.href).toBe("http://127.0.0.1:43117/?a=1");
    expect(pageToken()).toBeNull();
  });

  test.each([
    ["/events", "/events?token=x%2By%26z"],
    ["/asset/%2Fa.wav", "/asset/%2Fa.wav?token=x%2By%26z"],
    ["/asset/a?b=1", "/asset/a?b=1&token=x%2By%26z"],
  ])("%s carries the token as its query", (path, expected) => {
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/?token=x%2By%26z" });
    expect(withTokenQuery(path)).toBe(expected);
  });

  test("without any token a path stays as it is", () => {
    jsdom.reconfigure({ url: "http://127.0.0.1:43117/" });
    expect(withTokenQuery("/events")).toBe("/events");
  });
});
