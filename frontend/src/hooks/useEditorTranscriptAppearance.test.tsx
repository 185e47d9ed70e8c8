import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { defaultTranscriptFontCatalog } from "../services/editor/transcriptFontCatalog";
import { useEditorTranscriptAppearance } from "./useEditorTranscriptAppearance";

const idle: (() => void)[] = [];
vi.mock("../utils/whenPageIdle", () => ({
  whenPageIdle: (run: () => void) => {
    idle.push(run);
    return () => idle.splice(idle.indexOf(run), 1);
  },
}));
vi.mock("../services/log/desktopLog", () => ({ logRuntimeParity: () => Promise.resolve() }));
const build = vi.hoisted(() => vi.fn());
vi.mock("../services/editor/transcriptFontCatalog", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/editor/transcriptFontCatalog")>()),
  buildTranscriptFontOptions: build,
}));

afterEach(() => {
  idle.length = 0;
  build.mockReset();
});

// The catalogue draws text for every installed font: done in the middle of a file's load, it held
// back the file's first rows.
test("the font catalogue is built once a file is open and the page is idle, and only once", async () => {
  build.mockResolvedValue(defaultTranscriptFontCatalog());
  const { rerender } = renderHook(({ open }) => useEditorTranscriptAppearance(false, open), { initialProps: { open: false } });
  expect(idle).toHaveLength(0);
  rerender({ open: true });
  expect(build).not.toHaveBeenCalled();
  await act(async () => idle.splice(0).forEach((run) => run()));
  expect(build).toHaveBeenCalledTimes(1);
  rerender({ open: false });
  rerender({ open: true });
  expect(idle).toHaveLength(0);
});
