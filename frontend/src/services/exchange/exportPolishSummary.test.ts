import { describe, expect, test } from "vitest";
import { buildParagraphsFromBreaks, coalesceExportParagraphBreaks } from "./exportParagraphs";
import { buildExportPolishEditLogDetail, buildExportPolishRevisionLines } from "./exportPolishSummary";
import { lineWouldHaveWordTrackMarkup } from "./exportPolishTrackPreview";

const text = (n: number, ch = "字") => ch.repeat(n);

describe("paragraph breaks", () => {
  test.each([
    ["a semantic break after 35 graphemes is dropped", [text(35), text(10), text(20)], [0], []],
    ["a semantic break after 40 graphemes is kept", [text(40), text(10), text(20)], [0], [0]],
    ["breaks out of range and repeats are ignored", [text(50), text(50)], [0, 0, 1, -1, 5], [0]],
    ["a paragraph closes before a line that would pass 300", [text(200), text(90), text(20)], [], [1]],
    ["a single line longer than 300 is not split", [text(350), text(10)], [], [0]],
    ["one line gives no break", [text(500)], [0], []],
  ])("%s", (_name, lines, semantic, expected) => {
    expect(coalesceExportParagraphBreaks(lines, semantic)).toEqual(expected);
  });

  test("grapheme clusters count once", () => {
    const family = "👨‍👩‍👧";
    expect(coalesceExportParagraphBreaks([family.repeat(40), "x"], [0])).toEqual([0]);
    expect(coalesceExportParagraphBreaks([family.repeat(39), "x"], [0])).toEqual([]);
  });

  test("paragraphs join their lines without a separator and drop blank ones", () => {
    expect(buildParagraphsFromBreaks(["甲", "乙", " ", "丙"], [1, 2])).toEqual(["甲乙", "丙"]);
    expect(buildParagraphsFromBreaks(["甲", "乙"], [1, 7])).toEqual(["甲乙"]);
    expect(buildParagraphsFromBreaks([" ", "  "], [0])).toEqual(["   "]);
    expect(buildParagraphsFromBreaks([], [])).toEqual([]);
  });
});

describe("polish summary and edit-log detail", () => {
  test("an unchanged text gives the one line", () => {
    expect(buildExportPolishRevisionLines(["甲", " ", "乙"], ["甲\u001e乙"])).toEqual(["润色后与导出前正文一致（无可见改动）。"]);
  });

  test("20 segments against 3 paragraphs list 12 pairs, missing paragraphs as empty", () => {
    const segments = Array.from({ length: 20 }, (_, i) => `第${i}句`);
    const paragraphs = ["第0句第1句", "第2句", "新的第三段"];
    const lines = buildExportPolishRevisionLines(segments, paragraphs);
    expect(lines[0]).toBe("语段 20 条 → 润色后 3 个自然段。");
    expect(lines[1]).toMatch(/^全文差异：删「.*」\/ 增「.*」$/);
    const pairs = lines.slice(2);
    expect(pairs).toHaveLength(12);
    expect(pairs[0]).toBe("第 1 段：「第0句」→「第0句第1句」");
    expect(pairs[1]).toBe("第 2 段：「第1句」→「第2句」");
    expect(pairs[3]).toBe("第 4 段：「第3句」→「」");
    expect(pairs[11]).toBe("第 12 段：「第11句」→「」");
  });

  test("excerpts fold white space and cut long texts", () => {
    const long = `${"长".repeat(70)}\n\n尾`;
    const [, , pair] = buildExportPolishRevisionLines([long], ["短"]);
    expect(pair).toBe(`第 1 段：「${"长".repeat(60)}…」→「短」`);
  });

  test("the detail names the file, the counts and cut texts", () => {
    const detail = buildExportPolishEditLogDetail("f1", ["甲", "", "乙".repeat(4100)], ["甲", "乙"]);
    expect(detail).toMatchObject({
      op: "export_llm_polish",
      file_id: "f1",
      summary: "导出大模型润色：2 条语段 → 2 个自然段",
      paragraph_count_before: 2,
      paragraph_count_after: 2,
    });
    expect(detail.text_changes).toHaveLength(1);
    expect(detail.text_changes[0]).toMatchObject({ segment_idx: 0, uid: "", after: "甲\n\n乙" });
    expect(detail.text_changes[0].before).toHaveLength(4001);
    expect(detail.text_changes[0].before.endsWith("…")).toBe(true);
  });
});

describe("tracked-change preview of a line", () => {
  const thirty = "今天我们来讨论一下这个项目的进展情况以及后续安排和分工问题呀";
  test.each([
    ["identical lines", "你好。", "你好。", false],
    ["a stutter clean-up", "嗯嗯嗯好的", "嗯好的", true],
    ["filler runs collapse after stutters", "啊啊好的", "啊好的", true],
    ["punctuation only", "你好，世界", "你好。世界", true],
    ["a curly quote to an ASCII quote is punctuation only", "他说\u201c好\u201d", "他说\"好\"", true],
    ["one character in thirty", thirty, thirty.replace("讨论", "讲论"), true],
    ["a heavy rewrite with only long hunks", "甲乙丙丁戊己庚辛壬癸子丑寅卯", "春夏秋冬东南西北上下左右前后", false],
    ["a heavy rewrite marks a deletion of 2", "一二三四五删掉六七八九十甲乙丙丁戊己庚辛壬癸", "一二三四五六七八九十子丑寅卯辰巳午未申酉", true],
    ["a heavy rewrite drops a deletion of 3 unmarked", "一二三四五删掉了六七八九十甲乙丙丁戊己庚辛壬癸", "一二三四五六七八九十子丑寅卯辰巳午未申酉", false],
    ["a heavy rewrite marks an insertion of 3 punctuation marks", "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸", "一二三四五？！。六七八九十子丑寅卯辰巳午未申酉", true],
  ])("%s", (_name, before, after, marked) => {
    expect(lineWouldHaveWordTrackMarkup(before, after)).toBe(marked);
  });
});
