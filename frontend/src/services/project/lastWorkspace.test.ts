import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { FileSummary, ProjectSummary } from "../../ipc/projectTypes";
import { answerCommands } from "../../test/invokeRoutes";
import {
  hasScannableWorkspaceFiles,
  LAST_WORKSPACE_STORAGE_KEY,
  listRecentWorkspaceFiles,
  readLastWorkspace,
  recentProjectIdsForScan,
  resolveEditorResumeTarget,
  writeLastWorkspace,
} from "./lastWorkspace";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const project = (id: string, updated: number, files = 1): ProjectSummary => ({ id, name: id, file_count: files, updated_at_ms: updated });
const file = (id: string, updated: number) => ({ id, name: `${id}.wav`, file_type: "paired", updated_at_ms: updated }) as FileSummary;

beforeEach(() => localStorage.clear());
afterEach(() => {
  invokeMock.mockReset();
  vi.restoreAllMocks();
});

describe("the stored target", () => {
  test.each([
    ['{"projectId":"p","fileId":"f"}', { projectId: "p", fileId: "f" }],
    ['{"projectId":"p","fileId":""}', null],
    ['{"projectId":"p"}', null],
    ['["p","f"]', null],
    ["{oops", null],
  ])("%s reads as %j", (raw, target) => {
    localStorage.setItem(LAST_WORKSPACE_STORAGE_KEY, raw);
    expect(readLastWorkspace()).toEqual(target);
  });

  test("writes the JSON object, and storage failures are ignored", () => {
    writeLastWorkspace({ projectId: "p", fileId: "f" });
    expect(localStorage.getItem(LAST_WORKSPACE_STORAGE_KEY)).toBe('{"projectId":"p","fileId":"f"}');
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => writeLastWorkspace({ projectId: "q", fileId: "g" })).not.toThrow();
  });
});

describe("scanning", () => {
  const many = Array.from({ length: 25 }, (_, i) => project(`p${i}`, i, i === 0 ? 3 : 0));

  test("at most the 20 most recently changed projects, newest first", () => {
    const ids = recentProjectIdsForScan(many);
    expect(ids).toHaveLength(20);
    expect(ids[0]).toBe("p24");
    expect(ids).not.toContain("p0");
    expect(hasScannableWorkspaceFiles(many)).toBe(false);
    expect(hasScannableWorkspaceFiles([...many, project("x", 99, 1)])).toBe(true);
  });

  test("recent files across projects, newest first, limited", async () => {
    answerCommands(invokeMock, { list_files: ({ projectId }) => (projectId === "a" ? [file("a1", 5), file("a2", 9)] : [file("b1", 7)]) });
    const recent = await listRecentWorkspaceFiles(["a", "b"], 2);
    expect(recent.map((r) => [r.projectId, r.fileId])).toEqual([
      ["a", "a2"],
      ["b", "b1"],
    ]);
  });
});

describe("resolveEditorResumeTarget", () => {
  test("no projects: nothing, without a request", async () => {
    await expect(resolveEditorResumeTarget([])).resolves.toBeNull();
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test.each([
    ["the stored file still exists", "a1", { projectId: "a", fileId: "a1" }],
    ["the stored file was deleted", "gone", { projectId: "b", fileId: "b1" }],
  ])("%s", async (_case, storedFile, target) => {
    writeLastWorkspace({ projectId: "a", fileId: storedFile });
    answerCommands(invokeMock, { list_files: ({ projectId }) => (projectId === "a" ? [file("a1", 1)] : [file("b1", 8)]) });
    await expect(resolveEditorResumeTarget([project("a", 2), project("b", 1)])).resolves.toEqual(target);
  });
});
