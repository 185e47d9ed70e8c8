import { describe, expect, test } from "vitest";
import type { ProjectDetail } from "../../ipc/projectTypes";
import { findDuplicateProjectNames, mergeProjectDetailMetadata, suggestUniqueProjectName } from "./projectDuplicateName";
import { normalizeRecordedAtInput } from "./projectRecordedAt";

describe("normalizeRecordedAtInput", () => {
  test.each([
    ["2024年3月5日", "2024-03-05"],
    ["2024 年 3 月 5", "2024-03-05"],
    ["2024年12月", "2024-12"],
    ["2024年", "2024"],
    ["2024/3", "2024-03"],
    ["2024.3.5", "2024-03-05"],
    ["2024-3-5", "2024-03-05"],
    ["2024-03", "2024-03"],
    ["  2024-03-15 ", "2024-03-15"],
    ["2024/3-5", "2024/3-5"],
    ["2023-02-29", "2023-02-29"],
    ["2024-02-29", "2024-02-29"],
    ["2024年2月30日", "2024年2月30日"],
    ["2024/13", "2024/13"],
    ["0000", "0000"],
    ["约2024年", "约2024年"],
    ["2024  年  春", "2024 年 春"],
    ["1990年代", "1990年代"],
    ["昨天下午", "昨天下午"],
    ["   ", ""],
  ])("%j becomes %j", (input, output) => {
    expect(normalizeRecordedAtInput(input)).toBe(output);
  });
});

const projects = (...names: string[]) => names.map((name, i) => ({ id: `p${i}`, name }));

describe("project names", () => {
  test.each([
    [["Interview"], "interview ", "interview (2)"],
    [["Interview", "Interview (2)"], "interview", "interview (3)"],
    [["访谈"], "访谈", "访谈 (2)"],
    [["未命名项目"], "  ", "未命名项目 (2)"],
    [["Other"], "  新项目 ", "新项目"],
    [[], "", "未命名项目"],
  ])("with %j, %j suggests %j", (names, base, suggestion) => {
    expect(suggestUniqueProjectName(projects(...names), base)).toBe(suggestion);
  });

  test.each([
    ["interview ", undefined, ["p0"]],
    ["INTERVIEW", "p0", []],
    ["  ", undefined, []],
    ["访谈", undefined, []],
  ])("duplicates of %j (excluding %s)", (name, exclude, ids) => {
    expect(findDuplicateProjectNames(projects("Interview", "Other"), name, exclude).map((p) => p.id)).toEqual(ids);
  });

  test("merging a reloaded detail keeps the open file's segments and path but takes the new files", () => {
    const current = {
      id: "p",
      name: "旧",
      files: [],
      created_at_ms: 1,
      updated_at_ms: 1,
      segments: [{ uid: "s" }],
      audio_storage_path: "/a.wav",
    } as unknown as ProjectDetail & { segments: unknown[]; audio_storage_path: string };
    const loaded: ProjectDetail = { id: "p", name: "新", narrator: "张三", files: [], created_at_ms: 1, updated_at_ms: 2 };
    expect(mergeProjectDetailMetadata(current, loaded)).toEqual({ ...loaded, segments: [{ uid: "s" }], audio_storage_path: "/a.wav" });
  });
});
