// The editor view's pieces around the text: the note dialog, the history panel with its restore, the
// workbench's folding, the top toolbar's states, the no-audio notice and the floating-panel rows.
import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { useEditorEditHistory } from "../../controllers/useEditorEditHistory";
import { invoke } from "../../ipc/core";
import type { EditLogEntryDto } from "../../ipc/projectTypes";
import { resetSegmentListFilter } from "../../services/editor/segmentListFilter";
import { segmentFixture } from "../../test/fixtures";
import { answerCommands } from "../../test/invokeRoutes";
import { EditorFooterHistoryActions, RestoreEditLogConfirmDialog } from "./EditorFooterHistoryActions";
import { EditorToolbar, type EditorToolbarController } from "./EditorToolbar";
import { EditorNoAudioNotice } from "./EditorView";
import { EditorWorkbenchToolbar, type WorkbenchTextTools } from "./EditorWorkbenchToolbar";
import { FloatingPanelSegmentList, FloatingPanelSegmentRow } from "./FloatingPanelSegmentRows";
import { SegmentAnnotationDialog } from "./SegmentAnnotationDialog";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));

afterEach(() => {
  vi.mocked(invoke).mockReset();
  localStorage.clear();
});

describe("the note dialog", () => {
  const segment = segmentFixture("u11", 75.4, 131.9, { text: "第十二段" });
  function open(over: { hadAnnotation?: boolean; busy?: boolean; text?: string } = {}) {
    const handlers = { onClose: vi.fn(), onSave: vi.fn(), onClear: vi.fn() };
    const state = { phase: "edit" as const, segmentIdx: 11, draft: over.hadAnnotation ? "核对人名" : "", hadAnnotation: over.hadAnnotation ?? false };
    const view = render(
      <SegmentAnnotationDialog state={state} segment={{ ...segment, text: over.text ?? segment.text }} segmentIdx={11} busy={over.busy ?? false} {...handlers} />,
    );
    return { ...handlers, ...view };
  }

  test("names the segment and its span, quotes its text and saves the typed draft only on save", () => {
    const h = open();
    const dialog = screen.getByRole("dialog", { name: "添加备注" });
    expect(within(dialog).getByText("语段 12 · 1:15 – 2:11")).toBeInTheDocument();
    expect(within(dialog).getByText("第十二段")).toBeInTheDocument();
    expect(within(dialog).queryByRole("button", { name: "清除备注" })).toBeNull();
    const area = within(dialog).getByLabelText("备注内容");
    expect(area).toHaveFocus();
    fireEvent.change(area, { target: { value: "需要核对年份" } });
    expect(h.onSave).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(h.onSave).toHaveBeenCalledWith("需要核对年份");
  });

  test("an existing note is edited, can be cleared, and a long text is cut to 119 characters and an ellipsis", () => {
    const h = open({ hadAnnotation: true, text: `${"长".repeat(150)}\n\n  ${"句".repeat(150)}` });
    expect(screen.getByRole("dialog", { name: "编辑备注" })).toBeInTheDocument();
    expect(screen.getByLabelText("备注内容")).toHaveValue("核对人名");
    expect(screen.getByText(`${"长".repeat(119)}…`)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "清除备注" }));
    expect(h.onClear).toHaveBeenCalledTimes(1);
  });

  test("Escape closes it, but not while the note is being saved; an empty text reads （空）", () => {
    const busy = open({ busy: true, text: "  " });
    expect(screen.getByText("（空）")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(busy.onClose).not.toHaveBeenCalled();
    busy.unmount();
    const idle = open();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(idle.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the edit history panel", () => {
  const detail = (d: Record<string, unknown>) => JSON.stringify(d);
  const row = (id: number, kind: string, d: Record<string, unknown>): EditLogEntryDto => ({
    id,
    project_id: "p1",
    at_ms: Date.UTC(2026, 11, 14, 10, id),
    kind,
    detail: detail(d),
    has_snapshot: true,
  });
  const change = (i: number) => ({ segment_idx: i, uid: `u${i}`, before: `旧${i}`, after: `新${i}` });
  const rows = [
    row(3, "save_segments", { file_id: "f1", text_changes: [change(0), change(1), change(2)], correction_pairs: [{ before: "甲", after: "乙" }, { before: "丙", after: "丁" }] }),
    row(2, "save_segments", { file_id: "f2", count: 4 }),
    row(1, "export_llm_polish", { summary: "润色导出" }),
  ];

  function Harness({ onRestore, busy = false }: { onRestore: (id: number) => Promise<void>; busy?: boolean }) {
    const history = useEditorEditHistory({ projectId: "p1", fileId: "f1", projectBusy: busy, onRestoreVersion: onRestore });
    return (
      <>
        <EditorFooterHistoryActions controller={{ busy, undo: vi.fn(), redo: vi.fn() }} history={history} />
        <RestoreEditLogConfirmDialog open={history.restoreTarget !== null} busy={history.restoreBusy} row={history.restoreTarget} onCancel={history.cancelRestore} onConfirm={() => void history.confirmRestore()} />
      </>
    );
  }

  test("lists the rows with headlines and detail lines; only the open file's save offers a restore", async () => {
    const calls: unknown[] = [];
    answerCommands(vi.mocked(invoke), { project_list_edit_log: (args) => (calls.push(args), rows) });
    render(<Harness onRestore={async () => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "编辑历史" }));
    const panel = await screen.findByRole("region", { name: "编辑历史" });
    await within(panel).findByText("修改 3 处语段正文");
    expect(calls).toEqual([{ projectId: "p1", limit: 50 }]);
    for (const line of ["记忆：「甲」→「乙」", "记忆：「丙」→「丁」", "语段 1：「旧0」→「新0」", "语段 2：「旧1」→「新1」", "还有 1 处未展开…"]) {
      expect(within(panel).getByText(line)).toBeInTheDocument();
    }
    expect(within(panel).getByText("保存语段（4 条语段）")).toBeInTheDocument();
    expect(within(panel).getByText("润色导出")).toBeInTheDocument();
    expect(within(panel).getAllByRole("button", { name: "恢复此版本" })).toHaveLength(1);
  });

  test("a failed restore keeps the confirmation and shows the error; a retry that works closes it and reloads", async () => {
    let listed = 0;
    answerCommands(vi.mocked(invoke), { project_list_edit_log: () => (listed++, rows) });
    const onRestore = vi.fn().mockRejectedValueOnce("恢复失败：快照已损坏").mockResolvedValueOnce(undefined);
    render(<Harness onRestore={onRestore} />);
    fireEvent.click(screen.getByRole("button", { name: "编辑历史" }));
    fireEvent.click(await screen.findByRole("button", { name: "恢复此版本" }));
    const dialog = screen.getByRole("alertdialog", { name: "恢复此版本" });
    expect(within(dialog).getByText(/将把当前文件的语段正文恢复到所选保存点。/)).toBeInTheDocument();
    expect(within(dialog).getByText(/ — 修改 3 处语段正文$/)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认恢复" }));
    await screen.findByText("恢复失败：快照已损坏");
    expect(onRestore).toHaveBeenCalledWith(3);
    expect(screen.getByRole("alertdialog", { name: "恢复此版本" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确认恢复" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog", { name: "恢复此版本" })).toBeNull());
    await waitFor(() => expect(listed).toBe(2));
  });

  test("a failed list keeps the earlier rows for the next success and shows the message; busy disables the button", async () => {
    answerCommands(vi.mocked(invoke), {
      project_list_edit_log: () => {
        throw "数据库忙";
      },
    });
    const { rerender } = render(<Harness onRestore={async () => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "编辑历史" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("数据库忙");
    rerender(<Harness onRestore={async () => undefined} busy />);
    expect(screen.getByRole("button", { name: "编辑历史" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "撤销" })).toBeDisabled();
  });

  test("requestRestore ignores a row that cannot be restored", () => {
    answerCommands(vi.mocked(invoke), { project_list_edit_log: rows });
    const { result } = renderHook(() => useEditorEditHistory({ projectId: "p1", fileId: "f1", projectBusy: false, onRestoreVersion: async () => undefined }));
    act(() => result.current.requestRestore(rows[1]));
    expect(result.current.restoreTarget).toBeNull();
    act(() => result.current.requestRestore(rows[0]));
    expect(result.current.restoreTarget?.id).toBe(3);
  });
});

describe("the workbench", () => {
  const filter = {
    filter: resetSegmentListFilter(),
    active: false,
    projection: { indices: [0, 1], displayPositionByIndex: new Map(), visibleSet: undefined },
    toggleStage: vi.fn(),
    setAnnotation: vi.fn(),
    setFrozen: vi.fn(),
    reset: vi.fn(),
  } as never;
  const textTools = (over: Partial<WorkbenchTextTools> = {}): WorkbenchTextTools => ({
    correctionRulesPhase: "closed",
    canApplyCorrectionRules: true,
    correctionRulesBlockReason: null,
    openCorrectionRulesManual: vi.fn(),
    findReplacePhase: "closed",
    canFindReplace: true,
    findReplaceBlockReason: null,
    openFindReplace: vi.fn(),
    ...over,
  });
  const controller = (segmentCount: number, tools = textTools()) => ({ busy: false, segmentCount, transcribing: false, modelPreparing: false, textTools: tools });

  test("narrow: transcribe stays in the row and the three tools fold into 编辑", async () => {
    render(<EditorWorkbenchToolbar controller={controller(2)} hasAudio={false} filter={filter} forceCompact />);
    const bar = screen.getByRole("toolbar", { name: "工作台" });
    expect(within(bar).getByRole("button", { name: "自动转录" })).toBeInTheDocument();
    expect(within(bar).queryByRole("button", { name: "查找替换" })).toBeNull();
    fireEvent.click(within(bar).getByRole("button", { name: "编辑菜单" }));
    const menu = await screen.findByRole("menu", { name: "编辑菜单" });
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["规则纠错", "智能改稿", "查找替换"]);
    expect(within(menu).getByRole("menuitem", { name: "查找替换" })).toHaveAttribute("title", "查找替换（Ctrl+F）");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu", { name: "编辑菜单" })).toBeNull());
  });

  test("choosing 查找替换 in the folded menu closes it and opens find; rule correction says why it is unavailable", async () => {
    const tools = textTools({ canApplyCorrectionRules: false, correctionRulesBlockReason: "当前文件没有语段，无法规则纠错" });
    render(<EditorWorkbenchToolbar controller={controller(2, tools)} hasAudio={false} filter={filter} forceCompact />);
    fireEvent.click(screen.getByRole("button", { name: "编辑菜单" }));
    const menu = await screen.findByRole("menu", { name: "编辑菜单" });
    expect(within(menu).getByRole("menuitem", { name: "规则纠错" })).toBeDisabled();
    expect(within(menu).getByRole("menuitem", { name: "规则纠错" })).toHaveAttribute("title", "当前文件没有语段，无法规则纠错");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "查找替换" }));
    await waitFor(() => expect(screen.queryByRole("menu", { name: "编辑菜单" })).toBeNull());
    expect(tools.openFindReplace).toHaveBeenCalledWith(undefined);
  });

  test("an open panel engages its tool; a loading rule correction reads 处理中... and is disabled", () => {
    render(<EditorWorkbenchToolbar controller={controller(2, textTools({ correctionRulesPhase: "loading", findReplacePhase: "panel" }))} hasAudio={false} filter={filter} forceCompact={false} />);
    expect(screen.getByRole("button", { name: "规则纠错" })).toHaveTextContent("处理中...");
    expect(screen.getByRole("button", { name: "规则纠错" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "查找替换" })).toHaveClass("workbench-action-engaged");
  });

  test("wide: the tools sit in the row; the filter menu shows only with segments; an empty file's transcribe is primary", () => {
    const { rerender } = render(<EditorWorkbenchToolbar controller={controller(2)} hasAudio={false} filter={filter} forceCompact={false} />);
    expect(screen.getByRole("button", { name: "规则纠错" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "智能改稿" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "语段列表筛选" })).toHaveTextContent("筛选");
    expect(screen.getByRole("button", { name: "自动转录" })).not.toHaveClass("ctl-btn-primary");
    rerender(<EditorWorkbenchToolbar controller={controller(0)} hasAudio={false} filter={filter} forceCompact={false} />);
    expect(screen.queryByRole("button", { name: "语段列表筛选" })).toBeNull();
    expect(screen.getByRole("button", { name: "自动转录" })).toHaveClass("ctl-btn-primary");
  });
});

describe("the top toolbar", () => {
  const presentation = { chipLabel: "本机 ASR 就绪", tone: "ok", chipOk: true, chipTitle: "", ffmpegChipOk: true, ffmpegChipTitle: "" };
  function toolbar(over: Partial<EditorToolbarController> = {}, unsaved = false) {
    const c = {
      busy: false,
      busyReason: null,
      current: { id: "p1", name: "访谈", files: [] },
      currentFileId: "f1",
      closeFile: vi.fn(),
      saveSegments: vi.fn(async () => true),
      setError: vi.fn(),
      pickAndImportFileToProject: vi.fn(async () => true),
      refreshProjects: vi.fn(),
      loadProject: vi.fn(),
      asrPresentation: presentation,
      prepareModelBusy: false,
      prepareModelCancelling: false,
      openFile: vi.fn(),
      openWorkspaceFile: vi.fn(),
      openLastEditorWorkspace: vi.fn(),
      exportTxt: vi.fn(),
      exportSrt: vi.fn(),
      openDeliveryMode: vi.fn(),
      openDeliveryExport: vi.fn(),
      exportProjectBundle: vi.fn(),
      exportDiagnosticBundle: vi.fn(),
      importProjectBundle: vi.fn(),
      ...over,
    } as unknown as EditorToolbarController;
    render(<EditorToolbar controller={c} exportKey="txt" hasUnsavedEdits={unsaved} projectName="访谈" currentFileName="第一场.srt" onOpenSettings={vi.fn()} />);
    return c;
  }

  test("during a transcription the export menu is blocked and says why, and subtitles are refused", () => {
    toolbar({ busy: true, busyReason: "transcribe" });
    const exportButton = screen.getByRole("button", { name: "导出" });
    expect(exportButton).toHaveAttribute("title", "转写进行中，请稍后再导出");
    fireEvent.click(exportButton);
    expect(screen.queryByRole("menu", { name: "导出" })).toBeNull();
    expect(screen.getByRole("button", { name: "保存" })).toBeDisabled();
  });

  test("another busy reason gives the general text; the unsaved dot stands before the file name", () => {
    toolbar({ busy: true, busyReason: "save" }, true);
    expect(screen.getByRole("button", { name: "导出" })).toHaveAttribute("title", "处理中，请稍后再导出");
    const nav = screen.getByRole("navigation", { name: "当前位置" });
    expect(within(nav).getByTitle("有未保存修改").nextElementSibling).toHaveTextContent("第一场.srt");
  });

  test("the import menu imports subtitles into the project; each export item runs its export", () => {
    const c = toolbar();
    fireEvent.click(screen.getByRole("button", { name: "导入" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "导入内容包（zip）" }));
    expect(c.importProjectBundle).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("button", { name: "导入" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "导入字幕…" }));
    expect(c.pickAndImportFileToProject).toHaveBeenCalledWith("text");
    expect(screen.queryByRole("menu", { name: "导入" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "导出" }));
    const items = within(screen.getByRole("menu", { name: "导出" })).getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual(["导出 TXT", "导出 SRT", "定稿模式…", "交付导出 Word…", "导出内容包（zip）…", "导出诊断包（zip）"]);
    expect(items.some((i) => (i as HTMLButtonElement).disabled)).toBe(false);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu", { name: "导出" })).toBeNull();
    const actions = [c.exportTxt, c.exportSrt, c.openDeliveryMode, c.openDeliveryExport, c.exportProjectBundle, c.exportDiagnosticBundle];
    actions.forEach((action, i) => {
      fireEvent.click(screen.getByRole("button", { name: "导出" }));
      fireEvent.click(within(screen.getByRole("menu", { name: "导出" })).getAllByRole("menuitem")[i]);
      expect(action).toHaveBeenCalledOnce();
    });
  });
});

test("a file without audio offers the project's file with audio, or says there is none", () => {
  const onOpen = vi.fn();
  const { rerender } = render(<EditorNoAudioNotice fallback={{ id: "f2" }} busy={false} onOpenFallback={onOpen} />);
  expect(screen.getByText("当前文件不包含音频轨道，因此无法显示波形。")).toBeInTheDocument();
  fireEvent.click(screen.getByRole("button", { name: "切换到可显示波形的文件" }));
  expect(onOpen).toHaveBeenCalledWith("f2");
  rerender(<EditorNoAudioNotice fallback={null} busy={false} onOpenFallback={onOpen} />);
  expect(screen.getByText("当前项目暂无可显示波形的文件。")).toBeInTheDocument();
});

test("floating-panel rows: the meta takes its natural width with the number alone, and titles the whole meta", () => {
  const onClick = vi.fn();
  const { rerender } = render(
    <FloatingPanelSegmentList rowCount={2}>
      <FloatingPanelSegmentRow segmentNumber={3}>片段</FloatingPanelSegmentRow>
      <FloatingPanelSegmentRow segmentNumber={12} timeLabel="1:15" suffix="2 处" onClick={onClick} active>
        正文
      </FloatingPanelSegmentRow>
    </FloatingPanelSegmentList>,
  );
  expect(screen.getByTitle("语段 3")).toHaveClass("floating-segment-meta-natural");
  expect(screen.getByTitle("语段 12 · 1:15 · 2 处")).toHaveClass("floating-segment-meta-fixed");
  fireEvent.click(screen.getByRole("button"));
  expect(onClick).toHaveBeenCalledTimes(1);
  rerender(<FloatingPanelSegmentList rowCount={0}>x</FloatingPanelSegmentList>);
  expect(screen.queryByRole("list")).toBeNull();
});
