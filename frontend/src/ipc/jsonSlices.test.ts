import { describe, expect, test } from "vitest";
import { LONG_JSON_CHARS, parseJsonInSlices, stringifyInSlices } from "./jsonSlices";

// Records whose texts hold what a scanner of JSON could stumble on: brackets, braces and commas in
// strings, escaped quotes, a backslash just before a closing quote, non-BMP characters.
const TRICKY = ["[逗号,括号]", '{"引号":"\\"内\\""}', "结尾反斜杠\\", "\\\\\"", "😀𠀀 \u2028 \u0000", "", "a,b]c}d"];
const record = (i: number) => ({
  idx: i,
  uid: `u-${i}`,
  start_sec: i * 1.25,
  end_sec: i * 1.25 + 0.5,
  text: `第${i}句${TRICKY[i % TRICKY.length]}`,
  confidence: i % 3 === 0 ? null : i / 7,
  words: i % 5 === 0 ? [[i, "词"], []] : [],
  frozen: i % 2 === 0,
});
const records = (n: number) => Array.from({ length: n }, (_, i) => record(i));

const counting = () => {
  const pauses = { count: 0 };
  return { pauses, pause: async () => void pauses.count++ };
};

describe("reading JSON in slices", () => {
  test.each([
    ["an answer envelope with the long list between other keys", { ok: true, value: { id: "f", segments: records(6000), tail: [1, [2, "]"]], name: "名" } }],
    ["a long list at the top", records(5000)],
    ["the long list nested in a list", [[records(4000)], { after: "}" }]],
    ["a long list of numbers and strings", Array.from({ length: 60000 }, (_, i) => (i % 2 ? i * 0.001 : `s${i},]`))],
  ])("%s: the same value as JSON.parse, read in several slices", async (_case, value) => {
    const text = JSON.stringify(value);
    expect(text.length).toBeGreaterThan(LONG_JSON_CHARS);
    const { pauses, pause } = counting();
    expect(await parseJsonInSlices(text, pause)).toEqual(JSON.parse(text));
    expect(pauses.count).toBeGreaterThan(4);
  });

  test.each([
    ["a short text", '{"ok":true,"value":[1,2,3]}'],
    ["a long text without a list", JSON.stringify({ text: "长".repeat(LONG_JSON_CHARS + 10) })],
    ["a long list of one element", JSON.stringify([{ text: "长".repeat(LONG_JSON_CHARS + 10) }])],
  ])("%s is read whole", async (_case, text) => {
    expect(await parseJsonInSlices(text, async () => undefined)).toEqual(JSON.parse(text));
  });

  test("a broken long text fails as JSON.parse does", async () => {
    const text = JSON.stringify(records(5000)).slice(0, -2);
    await expect(parseJsonInSlices(text, async () => undefined)).rejects.toThrow(SyntaxError);
  });
});

describe("writing JSON in slices", () => {
  test.each([
    ["a save request with two long lists", { cmd: "file_save_segments", args: { fileId: "f", segments: records(5000), countHits: true, learnBaselineTexts: records(300).map((r) => ({ uid: r.uid, text: r.text })) } }],
    ["a short request", { cmd: "app_version", args: { list: [1, 2, 3] } }],
  ])("%s: the parts join to JSON.stringify's text", async (_case, value) => {
    const { pause } = counting();
    expect((await stringifyInSlices(value, pause)).join("")).toBe(JSON.stringify(value));
  });

  test("a long list is written in slices", async () => {
    const { pauses, pause } = counting();
    await stringifyInSlices({ segments: records(5000) }, pause);
    expect(pauses.count).toBeGreaterThan(4);
  });
});
