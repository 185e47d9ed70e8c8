import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ImportDialogs } from "../components/import/ImportDialogs";
import { useProjectBusyState } from "./useProjectBusyState";
import { invoke } from "../ipc/core";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { fileSummaryFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL, type CommandRoute } from "../test/invokeRoutes";
import type { ProceedAction } from "./closeGateNavigate";
import {
  IMPORT_BUSY_TOAST,
  IMPORT_TRANSCRIPT_WHILE_TRANSCRIBING_TOAST,
  useProjectImportDuplicateController,
  type ImportDuplicateDeps,
  type ProjectImportDuplicateController,
} from "./useProjectImportDuplicateController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const file = (id: string, name: string) => fileSummaryFixture({ id, name });
const NO_DUPLICATE = { bySourcePath: [], byContentHash: [] };
const PROJECT = { id: "p1", name: "项目", files: [], created_at_ms: 1, updated_at_ms: 1 };

let controller: ProjectImportDuplicateController;
let deps: ImportDuplicateDeps;

function Harness(props: ImportDuplicateDeps) {
  const c = useProjectImportDuplicateController(props);
  controller = c;
  return <ImportDialogs c={c} />;
}

function setup(over: Partial<ImportDuplicateDeps> = {}, routes: Record<string, CommandRoute> = {}) {
  answerCommands(invokeMock, {
    check_project_import_duplicate: NO_DUPLICATE,
    import_audio_to_project: PROJECT,
    ...routes,
  });
  let busy = false;
  deps = {
    projectId: "p1",
    openFileId: null,
    files: [],
    busy: false,
    busyReason: null,
    beginBusy: vi.fn(() => void (busy = true)),
    endBusy: vi.fn(() => void (busy = false)),
    loadProjectAfterImport: vi.fn(async () => undefined),
    openFile: vi.fn(),
    runWithUnsavedNavigateGate: vi.fn(async (action: ProceedAction) => {
      await action();
      return true;
    }),
    setError: vi.fn(),
    invalidateProjectFilesCaches: vi.fn(),
    ...over,
  };
  render(<Harness {...deps} />);
  return { isBusy: () => busy };
}

const commands = (name: string) => invokeMock.mock.calls.filter(([cmd]) => cmd === name).map(([, args]) => args);
const toastText = () => getToastSnapshot()[0]?.message;
// A dialog opened from a settled promise registers its Escape handler in an effect after it shows.
const flushEffects = () => act(async () => undefined);

beforeEach(() => jsdom.reconfigure({ url: SERVE_URL }));
afterEach(() => {
  invokeMock.mockReset();
  dismissToast();
});

describe("audio", () => {
  test("without a duplicate it imports under the display name and reloads the project", async () => {
    const { isBusy } = setup();
    let imported = false;
    await act(async () => void (imported = await controller.importFileToProject("audio", "C:\\rec\\talk.final.mp3")));
    expect(imported).toBe(true);
    expect(commands("check_project_import_duplicate")).toEqual([{ projectId: "p1", srcPath: "C:\\rec\\talk.final.mp3", replaceTargetFileId: null }]);
    expect(commands("import_audio_to_project")).toEqual([{ projectId: "p1", name: "talk.final", srcPath: "C:\\rec\\talk.final.mp3" }]);
    expect(deps.loadProjectAfterImport).toHaveBeenCalledWith("p1", null);
    expect(deps.invalidateProjectFilesCaches).toHaveBeenCalledWith(["p1"]);
    expect(deps.beginBusy).toHaveBeenCalledWith("import");
    expect(isBusy()).toBe(false);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  test("a path seen before asks; 打开已有 opens that file and imports nothing", async () => {
    setup({}, { check_project_import_duplicate: { bySourcePath: [{ fileId: "f1", fileName: "访谈" }], byContentHash: [] } });
    let result: Promise<boolean> = Promise.resolve(true);
    act(() => void (result = controller.importFileToProject("audio", "/rec/访谈.wav")));
    const dialog = await screen.findByRole("alertdialog", { name: "检测到重复导入" });
    expect(dialog).toHaveAccessibleDescription("该文件路径已在当前项目中导入过（「访谈」）。再次导入将创建新副本，不会覆盖已有语段或音频。");
    fireEvent.click(screen.getByRole("button", { name: "打开已有" }));
    expect(await result).toBe(false);
    expect(deps.openFile).toHaveBeenCalledWith("f1");
    expect(commands("import_audio_to_project")).toEqual([]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  test("仍要导入 imports a copy; Escape cancels; a second import meanwhile is refused", async () => {
    setup({}, { check_project_import_duplicate: { bySourcePath: [], byContentHash: [{ fileId: "f2", fileName: "旧稿" }] } });
    let first: Promise<boolean> = Promise.resolve(false);
    act(() => void (first = controller.importFileToProject("audio", "/rec/a.wav")));
    await screen.findByRole("alertdialog", { name: "检测到重复导入" });
    let second = true;
    await act(async () => void (second = await controller.importFileToProject("audio", "/rec/b.wav")));
    expect(second).toBe(false);
    expect(toastText()).toBe(IMPORT_BUSY_TOAST);
    fireEvent.click(screen.getByRole("button", { name: "仍要导入" }));
    expect(await first).toBe(true);
    expect(commands("import_audio_to_project")).toHaveLength(1);

    let third: Promise<boolean> = Promise.resolve(true);
    act(() => void (third = controller.importFileToProject("audio", "/rec/c.wav")));
    await screen.findByRole("alertdialog", { name: "检测到重复导入" });
    await flushEffects();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(await third).toBe(false);
    expect(commands("import_audio_to_project")).toHaveLength(1);
  });

  test("a failed check shows its message, imports nothing and releases the gate", async () => {
    setup({}, { check_project_import_duplicate: () => Promise.reject("源文件不存在: /gone.wav") });
    let imported = true;
    await act(async () => void (imported = await controller.importFileToProject("audio", "/gone.wav")));
    expect(imported).toBe(false);
    expect(deps.setError).toHaveBeenCalledWith("源文件不存在: /gone.wav");
    answerCommands(invokeMock, { check_project_import_duplicate: NO_DUPLICATE, import_audio_to_project: PROJECT });
    await act(async () => void (imported = await controller.importFileToProject("audio", "/there.wav")));
    expect(imported).toBe(true);
  });

  test("the picked batch: the second declined, two imported, one reload at the end", async () => {
    setup(
      {},
      {
        pick_audio_paths: ["/a.wav", "/b.wav", "/c.wav", "/a.wav"],
        check_project_import_duplicate: ({ srcPath }) =>
          srcPath === "/b.wav" ? { bySourcePath: [{ fileId: "fb", fileName: "b" }], byContentHash: [] } : NO_DUPLICATE,
      },
    );
    let counts: Promise<{ imported: number; skipped: number }> = Promise.resolve({ imported: 0, skipped: 0 });
    act(() => void (counts = controller.pickAndImportAudioPathsToProject()));
    await screen.findByRole("alertdialog", { name: "检测到重复导入" });
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(await counts).toEqual({ imported: 2, skipped: 1 });
    expect(commands("import_audio_to_project").map((a) => a?.srcPath)).toEqual(["/a.wav", "/c.wav"]);
    expect(deps.loadProjectAfterImport).toHaveBeenCalledTimes(1);
    expect(deps.loadProjectAfterImport).toHaveBeenCalledWith("p1", null);
  });

  test("busy workspace or no project: nothing is asked", async () => {
    setup({ busy: true, busyReason: "export" });
    let counts = { imported: 1, skipped: 0 };
    await act(async () => void (counts = await controller.importAudioPathsToProject(["/a.wav", "/b.wav"])));
    expect(counts).toEqual({ imported: 0, skipped: 2 });
    expect(toastText()).toBe(IMPORT_BUSY_TOAST);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe("transcripts", () => {
  test("while a transcription runs with a file open the import is refused", async () => {
    setup({ openFileId: "f1", busy: true, busyReason: "transcribe" });
    let imported = true;
    await act(async () => void (imported = await controller.importFileToProject("text", "/t.srt")));
    expect(imported).toBe(false);
    expect(toastText()).toBe(IMPORT_TRANSCRIPT_WHILE_TRANSCRIBING_TOAST);
  });

  test("with a file open it attaches to that file after the unsaved gate, without a duplicate check", async () => {
    setup({ openFileId: "f1" }, { import_transcript_to_project: { outcome: "attached", project: PROJECT, file_id: "f1" } });
    let imported = false;
    await act(async () => void (imported = await controller.importFileToProject("text", "/t.srt")));
    expect(imported).toBe(true);
    expect(commands("import_transcript_to_project")).toEqual([{ projectId: "p1", srcPath: "/t.srt", targetFileId: "f1" }]);
    expect(commands("check_project_import_duplicate")).toEqual([]);
    expect(deps.loadProjectAfterImport).toHaveBeenCalledWith("p1", "f1");
  });

  test("the unsaved gate's refusal imports nothing", async () => {
    setup({ openFileId: "f1", runWithUnsavedNavigateGate: vi.fn(async () => false) });
    let imported = true;
    await act(async () => void (imported = await controller.importFileToProject("text", "/t.srt")));
    expect(imported).toBe(false);
    expect(commands("import_transcript_to_project")).toEqual([]);
  });

  test("a stem naming a recording skips the duplicate check and attaches", async () => {
    setup({ files: [file("f9", "interview")] }, { import_transcript_to_project: { outcome: "attached", project: PROJECT, file_id: "f9" } });
    await act(async () => void (await controller.importFileToProject("text", "/in/interview.srt")));
    expect(commands("check_project_import_duplicate")).toEqual([]);
    expect(commands("import_transcript_to_project")).toEqual([{ projectId: "p1", srcPath: "/in/interview.srt", targetFileId: null }]);
  });

  test("several recordings: the chosen one becomes the target; cancelling imports nothing", async () => {
    const candidates = [file("a1", "interview"), file("a2", "interview")];
    setup(
      {},
      {
        import_transcript_to_project: ({ targetFileId }) =>
          targetFileId
            ? { outcome: "attached", project: PROJECT, file_id: targetFileId }
            : { outcome: "need_target", candidates, transcript_stem: "interview" },
      },
    );
    let result: Promise<boolean> = Promise.resolve(false);
    act(() => void (result = controller.importFileToProject("text", "/in/interview.txt")));
    const dialog = await screen.findByRole("dialog", { name: "选择要附加字幕的文件" });
    expect(dialog).toHaveAccessibleDescription("文件名「interview」匹配到多个音频文件，请选择要替换字幕的目标。");
    fireEvent.click(screen.getAllByRole("button", { name: "interview" })[1]);
    expect(await result).toBe(true);
    expect(commands("import_transcript_to_project").map((a) => a?.targetFileId)).toEqual([null, "a2"]);
    expect(deps.loadProjectAfterImport).toHaveBeenLastCalledWith("p1", "a2");

    for (const cancel of [
      () => fireEvent.click(screen.getByRole("button", { name: "取消" })),
      () => fireEvent.keyDown(window, { key: "Escape" }),
      () => fireEvent.click(document.querySelector(".dialog-overlay")!),
    ]) {
      invokeMock.mockClear();
      act(() => void (result = controller.importFileToProject("text", "/in/interview.txt")));
      await screen.findByRole("dialog", { name: "选择要附加字幕的文件" });
      await flushEffects();
      cancel();
      expect(await result).toBe(false);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(commands("import_transcript_to_project")).toHaveLength(1);
    }
  });
});

test("while the check runs the dialog shows the busy card, which Escape does not close", async () => {
  let release: (v: unknown) => void = () => undefined;
  setup({}, { check_project_import_duplicate: () => new Promise((r) => (release = r)) });
  let result: Promise<boolean> = Promise.resolve(false);
  act(() => void (result = controller.importFileToProject("audio", "/a.wav")));
  const card = await screen.findByRole("alertdialog", { name: "正在检测重复导入" });
  expect(card).toHaveAttribute("aria-busy", "true");
  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.click(document.querySelector(".dialog-overlay")!);
  expect(screen.getByText("正在比对文件路径与内容，请稍候…")).toBeInTheDocument();
  await act(async () => release(NO_DUPLICATE));
  expect(await result).toBe(true);
  expect(screen.queryByRole("alertdialog")).toBeNull();
});

// The workspace's real busy state: busy set by one file of a batch must not refuse the next one
// before React has rendered again.
function BusyHarness(props: Omit<ImportDuplicateDeps, "busy" | "busyReason" | "beginBusy" | "endBusy">) {
  const busy = useProjectBusyState();
  controller = useProjectImportDuplicateController({ ...props, ...busy });
  return null;
}

test("a batch under the workspace busy state imports every file", async () => {
  answerCommands(invokeMock, { check_project_import_duplicate: NO_DUPLICATE, import_audio_to_project: PROJECT });
  const loadProjectAfterImport = vi.fn(async () => undefined);
  render(
    <BusyHarness
      projectId="p1"
      openFileId={null}
      files={[]}
      loadProjectAfterImport={loadProjectAfterImport}
      openFile={vi.fn()}
      runWithUnsavedNavigateGate={vi.fn()}
      setError={vi.fn()}
    />,
  );
  let counts = { imported: 0, skipped: 0 };
  await act(async () => void (counts = await controller.importAudioPathsToProject(["/a.wav", "/b.wav", "/c.wav"])));
  expect(counts).toEqual({ imported: 3, skipped: 0 });
  expect(toastText()).toBeUndefined();
});
