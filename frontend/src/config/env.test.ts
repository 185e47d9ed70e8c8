import { describe, expect, test } from "vitest";
import { asrHealthUrl, resolveAsrBaseUrl } from "./env";

describe("the local engine's base URL", () => {
  test.each([
    [undefined, "http://127.0.0.1:8741"],
    ["", "http://127.0.0.1:8741"],
    ["http://127.0.0.1:9000//", "http://127.0.0.1:9000"],
    ["https://asr.example.com", "https://asr.example.com"],
    ["ftp://127.0.0.1:8741", "http://127.0.0.1:8741"],
    ["not a url", "http://127.0.0.1:8741"],
  ])("%s gives %s", (configured, expected) => {
    expect(resolveAsrBaseUrl(configured)).toBe(expected);
  });

  test("the health URL drops trailing slashes of the base", () => {
    expect(asrHealthUrl("http://127.0.0.1:8741/")).toBe("http://127.0.0.1:8741/health");
  });
});
