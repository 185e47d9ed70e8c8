// The cache section when it goes away while a clear is still answering.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { answerCommands } from "../../test/invokeRoutes";
import { takeUnhandledErrors } from "../../test/unhandledErrors";
import { cleanupWorkspaceDom, prepareEngineWorkspaceDom } from "../../test/workspaceDom";
import { AsrCacheSection } from "./AsrCacheSection";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);

const MODEL_CACHE = { models_root: "/d/models", modelscope_cache: "/d/m", huggingface_cache: "/d/h", exists: true, total_bytes: 7_340_033, manifest_path: null, manifest_exists: false };
const PROJECT_CACHE = { projects_root: "/d/projects", total_bytes: 3_145_728, orphan_bytes: 0, orphan_file_sets: 0, orphan_project_dirs: 0 };

beforeEach(() => prepareEngineWorkspaceDom());
afterEach(() => cleanupWorkspaceDom(invokeMock));

test("a section closed while its model-cache clear still refreshes updates nothing once the page is gone", async () => {
  answerCommands(invokeMock, {
    asr_model_cache_info: MODEL_CACHE,
    waveform_peaks_cache_info: PROJECT_CACHE,
    clear_asr_model_cache: { ...MODEL_CACHE, total_bytes: 0 },
  });
  let releaseRefresh = () => {};
  const refreshHeld = new Promise<void>((resolve) => (releaseRefresh = resolve));
  const fullRefresh = vi.fn(() => refreshHeld);
  const view = render(<AsrCacheSection busy={false} preparing={false} fullRefresh={fullRefresh} />);
  await screen.findByText("7.00 MB");

  fireEvent.click(screen.getByRole("button", { name: "清除模型缓存" }));
  const dialog = await screen.findByRole("alertdialog", { name: "清除模型缓存" });
  await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: "确认清除" })));
  await vi.waitFor(() => expect(fullRefresh).toHaveBeenCalledTimes(1));

  // The section goes, then the test's window with it, before the refresh answers.
  view.unmount();
  vi.stubGlobal("window", undefined);
  releaseRefresh();
  await new Promise<void>((resolve) => setImmediate(resolve));
  vi.unstubAllGlobals();

  expect(takeUnhandledErrors()).toEqual([]);
  expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "clear_asr_model_cache")).toHaveLength(1);
});
