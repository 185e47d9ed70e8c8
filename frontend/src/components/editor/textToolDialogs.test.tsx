import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { CorrectionRulesDialogState } from "../../controllers/useCorrectionRulesController";
import type { FindReplaceDialogState } from "../../controllers/useFindReplaceController";
import { buildLexiconHealthReport } from "../../services/correction/lexiconHealth";
import { editorShortcutMenuHint, EDITOR_SHORTCUTS } from "../../services/editor/editorShortcuts";
import { EnvEditorShortcutsPanel } from "../env/EnvEditorShortcutsPanel";
import { CorrectionRulesPreviewDialog, correctionTextParts } from "./CorrectionRulesPreviewDialog";
import { FindReplaceDialog, resolveFindReplacePanelBounds } from "./FindReplaceDialog";

const handlers = () => ({
  onClose: vi.fn(),
  onFindChange: vi.fn(),
  onReplaceChange: vi.fn(),
  onRunSearch: vi.fn(),
  onSelectMatch: vi.fn(),
  onPrev: vi.fn(),
  onNext: vi.fn(),
  onReplaceCurrent: vi.fn(),
  onReplaceAndNext: vi.fn(),
  onRequestReplaceAll: vi.fn(),
  onConfirmReplaceAll: vi.fn(),
  onCancelReplaceAllPreview: vi.fn(),
});

const panel = (over: Partial<Extract<FindReplaceDialogState, { phase: "panel" }>> = {}): FindReplaceDialogState => ({
  phase: "panel",
  findText: "abc",
  committedFindQuery: "abc",
  searchPending: false,
  replaceText: "",
  activeMatchIndex: -1,
  matchCount: 0,
  searchCommitted: true,
  resultItems: [],
  ...over,
});

describe("the find panel", () => {
  test("a committed search without matches says so with the query, and every action is disabled", () => {
    render(<FindReplaceDialog state={panel()} busy={false} {...handlers()} />);
    const dialog = document.getElementById("find-replace-v2")!;
    expect(within(dialog).getByText("未找到匹配「abc」的语段。")).toBeInTheDocument();
    expect(within(dialog).getByText("无匹配")).toBeInTheDocument();
    for (const name of ["上一处", "下一处", "替换当前", "替换并下一处", "全部替换…"]) expect(within(dialog).getByRole("button", { name })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "查找" })).toBeEnabled();
  });

  test("matches list their rows with the active one marked; a click selects; the position line invites a click", () => {
    const h = handlers();
    const items = [0, 1].map((i) => ({
      globalIndex: i, segmentIdx: i, segmentNumber: i + 1, timeLabel: "", startTimeLabel: "", fullText: "错", charStart: 0, charEnd: 1, displayText: "错", highlightStart: 0, highlightEnd: 1,
    }));
    render(<FindReplaceDialog state={panel({ matchCount: 2, activeMatchIndex: 1, resultItems: items })} busy={false} {...h} />);
    expect(screen.getByText("第 2/2 处 · 点击行定位语段")).toBeInTheDocument();
    const row = document.querySelector("#find-replace-match-1 button")!;
    expect(row).toHaveClass("floating-segment-row-active");
    fireEvent.click(document.querySelector("#find-replace-match-0 button")!);
    expect(h.onSelectMatch).toHaveBeenCalledWith(0);
    expect(screen.getByRole("button", { name: "全部替换…" })).toBeEnabled();
  });

  test("the preview is titled 全部替换预览, shows （空） for an empty replacement and goes back", () => {
    const h = handlers();
    render(<FindReplaceDialog state={{ phase: "replaceAllPreview", findText: "嗯", replaceText: "", rows: [], matchCount: 4, reviewedCount: 0, applying: null }} busy={false} {...h} />);
    expect(screen.getByText("全部替换预览")).toBeInTheDocument();
    expect(screen.getByText(/将替换 4 处「嗯」→「（空）」/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "返回" }));
    expect(h.onCancelReplaceAllPreview).toHaveBeenCalled();
    expect(document.getElementById("find-replace-v2-preview")).not.toBeNull();
    expect(screen.queryByRole("note")).toBeNull();
  });

  test("long lists show 200 rows and add 200 per press; the panel lists far enough for the active match", () => {
    const item = (i: number) => ({
      globalIndex: i, segmentIdx: i, segmentNumber: i + 1, timeLabel: "", startTimeLabel: "", fullText: "错", charStart: 0, charEnd: 1, displayText: "错", highlightStart: 0, highlightEnd: 1,
    });
    const row = (i: number) => ({
      ...item(i), label: `语段 ${i + 1}`, fullTextAfter: "对", beforeSnippet: "错", afterSnippet: "对", beforeDisplayText: "错", beforeHighlightStart: 0, beforeHighlightEnd: 1,
      afterDisplayText: "对", afterHighlightStart: 0, afterHighlightEnd: 1,
    });
    const rows = Array.from({ length: 450 }, (_, i) => row(i));
    const preview = render(<FindReplaceDialog state={{ phase: "replaceAllPreview", findText: "错", replaceText: "对", rows, matchCount: 450, reviewedCount: 0, applying: null }} busy={false} {...handlers()} />);
    const listed = () => document.querySelectorAll(".floating-segment-item").length;
    expect(listed()).toBe(200);
    fireEvent.click(screen.getByRole("button", { name: "再列出 200 处（还有 250 处未列出）" }));
    expect(listed()).toBe(400);
    fireEvent.click(screen.getByRole("button", { name: "再列出 50 处（还有 50 处未列出）" }));
    expect(listed()).toBe(450);
    expect(screen.queryByRole("button", { name: /再列出/ })).toBeNull();
    preview.unmount();

    const items = rows.map((_, i) => item(i));
    render(<FindReplaceDialog state={panel({ matchCount: 450, activeMatchIndex: 310, resultItems: items })} busy={false} {...handlers()} />);
    expect(listed()).toBe(400);
    expect(document.getElementById("find-replace-match-310")).not.toBeNull();
  });

  test("the preview says how many reviewed segments go back to 手改", () => {
    render(<FindReplaceDialog state={{ phase: "replaceAllPreview", findText: "错", replaceText: "对", rows: [], matchCount: 3, reviewedCount: 2, applying: null }} busy={false} {...handlers()} />);
    expect(screen.getByRole("note")).toHaveTextContent("其中 2 条已一校或定稿的语段会改动文本，保存后将退回“手改”。");
  });

  test.each([
    ["replace", "正在替换 3 处…（1/2）", 0.5],
    ["save", "已替换 3 处，正在保存…（2/2）", 1.5],
  ] as const)("a confirmed replace-all shows its %s step as a bar and keeps confirm off", (step, label, value) => {
    render(<FindReplaceDialog state={{ phase: "replaceAllPreview", findText: "错", replaceText: "对", rows: [], matchCount: 3, reviewedCount: 0, applying: step }} busy={false} {...handlers()} />);
    expect(screen.getByRole("status")).toHaveTextContent(label);
    expect(screen.getByRole("progressbar", { name: label })).toHaveAttribute("value", String(value));
    expect(screen.getByRole("button", { name: "确认替换并保存" })).toBeDisabled();
  });

  test("in a window 600 px wide the panel is at most 568 px and opens 480 px wide", () => {
    expect(resolveFindReplacePanelBounds({ width: 600, height: 800 })).toMatchObject({ maxWidth: 568, defaultWidth: 480, minWidth: 400, previewWidth: 520 });
  });
});

const report = buildLexiconHealthReport({ memoryEntries: [], stableRules: [], stableConflicts: [], segments: [] });
const ruleHandlers = () => ({ onCancel: vi.fn(), onConfirm: vi.fn(), onCloseEmpty: vi.fn(), onToggleSegment: vi.fn(), onFocusSegment: vi.fn() });
const preview = (over: Partial<Extract<CorrectionRulesDialogState, { phase: "preview" }>> = {}): CorrectionRulesDialogState => ({
  phase: "preview",
  changes: [
    { segmentIdx: 0, uid: "u0", segmentNumber: 1, timeLabel: "", startTimeLabel: "", beforeText: "阿里", afterText: "阿狸", replacementCount: 1, beforeHighlights: [{ startG: 1, endG: 2 }], afterHighlights: [{ startG: 1, endG: 2 }] },
  ],
  ruleCount: 1,
  hygieneTouchedCount: 0,
  lexiconHealth: report,
  selectedSegmentIdxs: [0],
  readOnlyTranscribeHints: [],
  readOnlyLearningHints: [{ beforeText: "张三", afterText: "章三", hitCount: 2 }],
  stableConflicts: [],
  trigger: "manual",
  ...over,
});

describe("the rule correction preview", () => {
  test("after a transcription without rules: the post-transcription wording, the closing hint and only 关闭", () => {
    const h = ruleHandlers();
    render(
      <CorrectionRulesPreviewDialog
        state={{ phase: "empty", readOnlyTranscribeHints: [], readOnlyLearningHints: [], lexiconHealth: report, trigger: "postTranscribe" }}
        busy={false}
        stableConflictMessage={null}
        previewFocusSegmentIdx={null}
        {...h}
      />,
    );
    expect(screen.getByText(/^转写已落库。/)).toBeInTheDocument();
    expect(screen.getByText("可先用手动改正或查找替换继续改稿。")).toBeInTheDocument();
    const footer = document.querySelector(".compact-dialog-footer") as HTMLElement;
    expect(within(footer).getAllByRole("button").map((b) => b.textContent)).toEqual(["关闭"]);
    fireEvent.click(within(footer).getByRole("button", { name: "关闭" }));
    expect(h.onCloseEmpty).toHaveBeenCalled();
  });

  test("a conflict message shows and keeps 确认写回 disabled; a learning hint reads 2/3", () => {
    render(<CorrectionRulesPreviewDialog state={preview()} busy={false} stableConflictMessage="稳定纠错规则存在冲突" previewFocusSegmentIdx={0} {...ruleHandlers()} />);
    expect(screen.getByRole("alert")).toHaveTextContent("稳定纠错规则存在冲突");
    expect(screen.getByRole("button", { name: "确认写回" })).toBeDisabled();
    expect(screen.getByText("只读提示（1）")).toBeInTheDocument();
    expect(screen.getByTitle("学习中，满 3 次可升为稳定规则")).toHaveTextContent("2/3");
  });

  test("unticking every change disables 确认写回 and the footer counts zero; a tick goes to the toggle, not the row", () => {
    const h = ruleHandlers();
    const { rerender } = render(<CorrectionRulesPreviewDialog state={preview()} busy={false} stableConflictMessage={null} previewFocusSegmentIdx={0} {...h} />);
    expect(screen.getByText("将写回 1 / 1 条语段")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "包含语段 1" }));
    expect(h.onToggleSegment).toHaveBeenCalledWith(0);
    expect(h.onFocusSegment).not.toHaveBeenCalled();
    rerender(<CorrectionRulesPreviewDialog state={preview({ selectedSegmentIdxs: [] })} busy={false} stableConflictMessage={null} previewFocusSegmentIdx={0} {...h} />);
    expect(screen.getByText("将写回 0 / 1 条语段")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "确认写回" })).toBeDisabled();
  });

  test("highlight spans past the end of a text are cut there", () => {
    expect(correctionTextParts("阿里", [{ startG: 1, endG: 9 }])).toEqual([
      { text: "阿", marked: false },
      { text: "里", marked: true },
    ]);
    expect(correctionTextParts("", [])).toEqual([{ text: "", marked: false }]);
  });
});

describe("the shortcuts page", () => {
  test("lists every shortcut's key label, and each agrees with the menu hint printed for it", () => {
    render(<EnvEditorShortcutsPanel />);
    expect(screen.getByRole("heading", { name: "编辑器快捷键" })).toBeInTheDocument();
    const headers = screen.getAllByRole("rowheader").map((th) => th.textContent);
    for (const def of EDITOR_SHORTCUTS) {
      expect(headers).toContain(def.keysLabel);
      const hint = editorShortcutMenuHint(def.id, "win");
      const key = hint.split("+").at(-1)!;
      if (!hint.includes("Ctrl")) continue;
      expect(def.keysLabel).toContain("Ctrl");
      if (hint.includes("Shift")) expect(def.keysLabel).toMatch(/Shift|⇧/);
      if (key.length === 1) expect(def.keysLabel.toUpperCase()).toContain(key);
    }
    expect(screen.getByRole("rowheader", { name: "Ctrl + J" }).nextElementSibling).toHaveTextContent("与下一条语段合并；连续多选时为批量合并");
  });
});
