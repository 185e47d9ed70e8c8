import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import {
  invalidateProjectFilesCaches,
  registerProjectFilesCacheInvalidator,
  registerProjectListRefresh,
  registerRecentWorkspaceFilesRefresh,
} from "../services/library/projectFilesCacheBridge";
import { invoke } from "../ipc/core";
import { answerCommands } from "../test/invokeRoutes";
import { useProjectSegmentSave, type SegmentSaveDeps } from "./useProjectSegmentSave";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);

const unregister: (() => void)[] = [];
afterEach(() => unregister.splice(0).forEach((off) => off()));

test("a good save refreshes the ledger's file lists, its project list and the recent files", async () => {
  answerCommands(invokeMock, {
    file_save_segments: null,
    project_load: { id: "p", name: "P", files: [], created_at_ms: 1, updated_at_ms: 2 },
    load_file: { id: "f", segments: [] },
  });
  const invalidated = vi.fn();
  const projectList = vi.fn();
  const recent = vi.fn();
  unregister.push(registerProjectFilesCacheInvalidator(invalidated), registerProjectListRefresh(projectList), registerRecentWorkspaceFilesRefresh(recent));
  const deps = {
    editor: { current: { id: "p" }, currentFileId: "f", setCurrent: vi.fn(), selectedIdxRef: { current: 0 } },
    publish: { getCurrentSegmentsSnapshot: () => [], publishStructure: vi.fn(), publishTextBulk: vi.fn() },
    dirty: { peekSavedSnapshot: () => [], setSavedSnapshot: vi.fn() },
    busy: false,
    setError: vi.fn(),
    flushSegmentTextDrafts: vi.fn(),
    restoredTexts: () => new Map(),
    collapseSelectionTo: vi.fn(),
    invalidateProjectFilesCaches,
  } as unknown as SegmentSaveDeps;
  const { result } = renderHook(() => useProjectSegmentSave(deps));
  let saved = false;
  await act(async () => void (saved = await result.current.saveSegments()));
  expect(saved).toBe(true);
  expect(invalidated).toHaveBeenCalledWith(["p"]);
  expect(projectList).toHaveBeenCalledTimes(1);
  expect(recent).toHaveBeenCalledTimes(1);
});
