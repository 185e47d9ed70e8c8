import { describe, expect, test } from "vitest";
import type { FileSummary } from "../../ipc/projectTypes";
import {
  buildDuplicateImportConfirmBody,
  countStemAttachCandidates,
  formatDuplicateFileNames,
  importFileDisplayName,
  pickDuplicateOpenExistingFileId,
  type ImportDuplicateCheck,
} from "./projectImportDuplicate";

const m = (fileId: string, fileName: string) => ({ fileId, fileName });
const check = (bySourcePath = [] as ReturnType<typeof m>[], byContentHash = [] as ReturnType<typeof m>[]): ImportDuplicateCheck => ({
  bySourcePath,
  byContentHash,
});

describe("display names", () => {
  test.each([
    ["C:\\rec\\talk.final.mp3", "audio", "talk.final"],
    ["/home/k/访谈 一.WAV", "audio", "访谈 一"],
    ["/home/k/notes.", "text", "notes."],
    ["/home/k/recording", "audio", "recording"],
    ["/home/k/.m4a", "audio", "未命名音频"],
    ["/home/k/ .srt", "text", "未命名文本"],
    ["/dir.v2/  spaced name .txt", "text", "spaced name"],
  ] as const)("%s (%s) is %s", (path, kind, name) => {
    expect(importFileDisplayName(path, kind)).toBe(name);
  });
});

describe("duplicate names in the dialog", () => {
  test.each([
    [[], ""],
    [[m("1", "访谈")], "「访谈」"],
    [[m("1", "a"), m("2", "a"), m("3", "b")], "「a」、「b」"],
    [[m("1", "a"), m("2", "b"), m("3", "c")], "「a」、「b」、「c」"],
    // Five matches, four distinct names.
    [[m("1", "a"), m("2", "b"), m("3", "a"), m("4", "c"), m("5", "d")], "「a」「b」「c」等 4 个文件"],
  ])("%j gives %s", (matches, text) => {
    expect(formatDuplicateFileNames(matches)).toBe(text);
  });

  test.each([
    [check([m("f1", "访谈")]), "该文件路径已在当前项目中导入过（「访谈」）。再次导入将创建新副本，不会覆盖已有语段或音频。", "f1"],
    [check([], [m("f2", "旧稿"), m("f3", "旧稿 (2)")]), "检测到与所选文件内容相同的已有文件（「旧稿」、「旧稿 (2)」）。再次导入将创建新副本，不会覆盖已有语段或音频。", "f2"],
    [check([m("f1", "x")], [m("f2", "y")]), "该文件路径已在当前项目中导入过（「x」）。检测到与所选文件内容相同的已有文件（「y」）。再次导入将创建新副本，不会覆盖已有语段或音频。", "f1"],
    [check(), "再次导入将创建新副本，不会覆盖已有语段或音频。", null],
  ])("body and the file to open for %j", (c, body, openId) => {
    expect(buildDuplicateImportConfirmBody(c)).toBe(body);
    expect(pickDuplicateOpenExistingFileId(c)).toBe(openId);
  });
});

test("only recordings named exactly like the stem are attach candidates", () => {
  const files = [
    { name: "interview", file_type: "paired" },
    { name: "interview", file_type: "audio_only" },
    { name: "interview", file_type: "text" },
    { name: "Interview", file_type: "paired" },
  ] as Pick<FileSummary, "name" | "file_type">[];
  expect(countStemAttachCandidates(files, "interview")).toBe(2);
  expect(countStemAttachCandidates(files, "intervie")).toBe(0);
});
