import { describe, expect, test } from "vitest";
import type { BundleFileNameConflict, ImportExchangeBundleResult } from "../../ipc/projectCrudApi";
import {
  buildBundleConflictResolutions,
  bundleConflictsResolved,
  bundleImportNotices,
  defaultBundleConflictDrafts,
  withAllBundleConflictsOverwritten,
  withAllBundleConflictsRenamed,
  withBundleConflictAction,
  withBundleConflictRename,
} from "./bundleImportConflicts";

const conflict = (id: string, existingFileId: string | null): BundleFileNameConflict => ({
  id,
  incomingName: `${id}.wav`,
  suggestedName: `${id} (2).wav`,
  sourceProjectLabel: "",
  sourceKey: "k",
  existingFileId,
  existingProjectId: existingFileId ? "p" : null,
  existingProjectName: existingFileId ? "旧项目" : null,
});

describe("conflict drafts", () => {
  const library = conflict("a", "f1");
  const inBundle = conflict("b", null);
  const conflicts = [library, inBundle];

  test("defaults: a library file and a name inside the bundle are both renamed to the suggestion", () => {
    const drafts = defaultBundleConflictDrafts(conflicts);
    expect(drafts).toEqual({ a: { action: "rename", renameTo: "a (2).wav" }, b: { action: "rename", renameTo: "b (2).wav" } });
    expect(bundleConflictsResolved(conflicts, drafts)).toBe(true);
    expect(buildBundleConflictResolutions(conflicts, drafts)).toEqual([
      { id: "a", action: "rename", renameTo: "a (2).wav" },
      { id: "b", action: "rename", renameTo: "b (2).wav" },
    ]);
  });

  test("a blank new name or a missing draft keeps confirm disabled; resolutions still use the default", () => {
    const blank = withBundleConflictRename(inBundle, defaultBundleConflictDrafts(conflicts), "   ");
    expect(bundleConflictsResolved(conflicts, blank)).toBe(false);
    expect(bundleConflictsResolved(conflicts, { a: { action: "overwrite", renameTo: "" } })).toBe(false);
    expect(buildBundleConflictResolutions(conflicts, { a: { action: "rename", renameTo: "  新.wav " } })).toEqual([
      { id: "a", action: "rename", renameTo: "新.wav" },
      { id: "b", action: "rename", renameTo: "b (2).wav" },
    ]);
    expect(bundleConflictsResolved([inBundle], { b: { action: "overwrite", renameTo: "x" } })).toBe(false);
  });

  test("switching the action keeps a typed name; overwrite-all keeps names; rename-all discards them", () => {
    let drafts = withBundleConflictRename(library, defaultBundleConflictDrafts(conflicts), "我的.wav");
    drafts = withBundleConflictAction(library, drafts, "overwrite");
    expect(drafts.a).toEqual({ action: "overwrite", renameTo: "我的.wav" });
    expect(withBundleConflictAction(library, { a: { action: "overwrite", renameTo: "" } }, "rename").a).toEqual({ action: "rename", renameTo: "a (2).wav" });
    drafts = withAllBundleConflictsOverwritten(conflicts, withBundleConflictAction(library, drafts, "rename"));
    expect(drafts).toEqual({ a: { action: "overwrite", renameTo: "我的.wav" }, b: { action: "rename", renameTo: "b (2).wav" } });
    expect(withAllBundleConflictsRenamed(conflicts)).toEqual({ a: { action: "rename", renameTo: "a (2).wav" }, b: { action: "rename", renameTo: "b (2).wav" } });
  });
});

describe("import notices", () => {
  const result = (over: Partial<ImportExchangeBundleResult>): ImportExchangeBundleResult => ({
    project: { id: "p", name: "n", files: [], created_at_ms: 0, updated_at_ms: 0 },
    importedCount: 1,
    failedCount: 0,
    failedLabels: [],
    lexiconWarning: null,
    ...over,
  });
  test.each([
    ["one project", {}, [{ variant: "success", message: "已导入内容包" }]],
    ["a library", { importedCount: 4 }, [{ variant: "success", message: "已导入整库包（4 个项目）" }]],
    ["failures with labels", { importedCount: 3, failedCount: 2, failedLabels: ["a", "b"] }, [{ variant: "info", message: "已导入 3 个项目，2 个失败：a；b" }]],
    ["more than three labels", { importedCount: 1, failedCount: 4, failedLabels: ["a", "b", "c", "d"] }, [{ variant: "info", message: "已导入 1 个项目，4 个失败：a；b；c" }]],
    ["failures without labels", { importedCount: 0, failedCount: 1 }, [{ variant: "info", message: "已导入 0 个项目，1 个失败" }]],
    [
      "a lexicon problem",
      { lexiconWarning: "词表合并失败" },
      [
        { variant: "success", message: "已导入内容包" },
        { variant: "info", message: "词表合并失败" },
      ],
    ],
  ])("%s", (_name, over, notices) => {
    expect(bundleImportNotices(result(over))).toEqual(notices);
  });
});
