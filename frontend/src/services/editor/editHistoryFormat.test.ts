// Edit-log rows as the history panel reads them: headlines, detail lines and the restore rule.
import { describe, expect, test } from "vitest";
import type { EditLogEntryDto } from "../../ipc/projectTypes";
import { canRestoreEditLogRow, formatHistorySubLines, parseEditLogDetail, summarizeHistoryHeadline } from "./editHistoryFormat";

const change = (i: number, before: string, after: string) => ({ segment_idx: i, uid: `u${i}`, before, after });
const detail = (d: Record<string, unknown>) => JSON.stringify(d);
const threeAndTwo = detail({
  op: "save_segments",
  file_id: "f1",
  count: 9,
  text_changes: [change(0, "甲", "甲一"), change(4, "乙", "乙二"), change(7, "丙", "丙三")],
  correction_pairs: [
    { before: "在坐", after: "在座" },
    { before: "以经", after: "已经" },
  ],
});

describe("the headline of a row", () => {
  test.each([
    ["a given summary wins", detail({ summary: "  恢复到 3 月 2 日  ", text_changes: [change(0, "a", "b")] }), "恢复到 3 月 2 日"],
    ["one text change quotes it", detail({ text_changes: [change(11, "旧", "新")] }), "语段 12：「旧」→「新」"],
    ["several changes are counted", threeAndTwo, "修改 3 处语段正文"],
    ["a correction pair without changes", detail({ correction_pairs: [{ before: "在坐", after: "在座" }] }), "纳入记忆：「在坐」→「在座」"],
    ["only a count", detail({ count: 12 }), "保存语段（12 条语段）"],
    ["a blank summary falls through", detail({ summary: "  ", count: 0 }), "保存语段（0 条语段）"],
    ["nothing usable gives the kind", detail({ op: "x" }), "save_segments"],
    ["text that is not JSON gives the kind", "{oops", "save_segments"],
    ["lists that are not lists count as empty", detail({ text_changes: "no", correction_pairs: 3, count: 2 }), "保存语段（2 条语段）"],
  ])("%s", (_name, d, want) => {
    expect(summarizeHistoryHeadline(d, "save_segments")).toBe(want);
  });
});

describe("the detail lines of a row", () => {
  test("three changes and two pairs: the two memory lines, two change lines and the rest counted", () => {
    expect(formatHistorySubLines(threeAndTwo)).toEqual([
      "记忆：「在坐」→「在座」",
      "记忆：「以经」→「已经」",
      "语段 1：「甲」→「甲一」",
      "语段 5：「乙」→「乙二」",
      "还有 1 处未展开…",
    ]);
  });

  test("a restore names its target version first; broken details give no lines", () => {
    expect(formatHistorySubLines(detail({ op: "restore_from_edit_log", source_summary: " 修改 2 处语段正文 ", text_changes: [change(1, "a", "b")] }))).toEqual([
      "目标版本：修改 2 处语段正文",
      "语段 2：「a」→「b」",
    ]);
    expect(formatHistorySubLines("not json")).toEqual([]);
    expect(parseEditLogDetail("[1,2]")).toBeNull();
  });
});

describe("which rows can be restored", () => {
  const row = (over: Partial<EditLogEntryDto> = {}): EditLogEntryDto => ({
    id: 7,
    project_id: "p",
    at_ms: 1,
    kind: "save_segments",
    detail: detail({ file_id: "f1" }),
    has_snapshot: true,
    ...over,
  });
  test.each([
    ["a save of the open file with a snapshot", row(), "f1", false, true],
    ["a restore entry of the open file", row({ kind: "restore_from_edit_log" }), "f1", false, true],
    ["while the project is busy", row(), "f1", true, false],
    ["without an open file", row(), null, false, false],
    ["without a snapshot", row({ has_snapshot: false }), "f1", false, false],
    ["another file of the project", row({ detail: detail({ file_id: "f2" }) }), "f1", false, false],
    ["a polished export", row({ kind: "export_llm_polish" }), "f1", false, false],
    ["a detail that does not parse", row({ detail: "{" }), "f1", false, false],
  ])("%s", (_name, r, fileId, busy, want) => {
    expect(canRestoreEditLogRow(r, fileId, busy)).toBe(want);
  });
});
