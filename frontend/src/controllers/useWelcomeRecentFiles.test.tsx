import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { refreshRecentWorkspaceFiles } from "../services/library/projectFilesCacheBridge";
import { invoke } from "../ipc/core";
import type { FileSummary, ProjectSummary } from "../ipc/projectTypes";
import { fileSummaryFixture } from "../test/fixtures";
import { useWelcomeRecentFiles } from "./useWelcomeRecentFiles";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
afterEach(() => invokeMock.mockReset());

const projects: ProjectSummary[] = [{ id: "a", name: "甲", file_count: 1, updated_at_ms: 1 }];

test("only the newest fetch's answer is kept, and the bridge asks for a new one", async () => {
  const answers: ((files: FileSummary[]) => void)[] = [];
  invokeMock.mockImplementation(() => new Promise((resolve) => answers.push(resolve as (f: FileSummary[]) => void)));
  const { result } = renderHook(() => useWelcomeRecentFiles(projects, false, null));
  expect(result.current.recentFilesLoading).toBe(true);
  act(() => refreshRecentWorkspaceFiles());
  expect(answers).toHaveLength(2);
  await act(async () => answers[1]([fileSummaryFixture({ id: "new" })]));
  await act(async () => answers[0]([fileSummaryFixture({ id: "old" })]));
  expect(result.current.recentFiles.map((f) => f.fileId)).toEqual(["new"]);
  expect(result.current.recentFilesLoading).toBe(false);
});

test("projects without files, or none at all, are not scanned", () => {
  for (const list of [[], [{ ...projects[0], file_count: 0 }]]) {
    const { result } = renderHook(() => useWelcomeRecentFiles(list, true, null));
    expect(result.current.recentFiles).toEqual([]);
  }
  expect(invokeMock).not.toHaveBeenCalled();
});
