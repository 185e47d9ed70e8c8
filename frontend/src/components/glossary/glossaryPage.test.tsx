import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { openManualCorrectionMemoryDialog } from "../../services/glossary/manualCorrectionDialogStore";
import { GLOSSARY_PROMPT_DISMISS_KEY } from "../../services/glossary/glossaryPromptDismiss";
import { dismissToast, getToastSnapshot } from "../../services/ui/toast";
import { answerCommands, SERVE_URL, type CommandRoute } from "../../test/invokeRoutes";
import { buildLexiconHealthReport } from "../../services/correction/lexiconHealth";
import { GlossaryPage } from "./GlossaryPage";
import { LexiconHealthPanel } from "./LexiconHealthPanel";
import { ManualCorrectionMemoryDialogs } from "./ManualCorrectionMemoryDialog";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const PREVIEW = { enabledEntryCount: 0, termCount: 0, includedTermCount: 0, droppedTermCount: 0, submittedCharCount: 0, maxChars: 12000, truncated: false, preview: "" };

function routes(over: Record<string, CommandRoute> = {}): Record<string, CommandRoute> {
  return {
    glossary_list: [],
    glossary_hotwords_preview: PREVIEW,
    correction_memory_list: [],
    correction_glossary_mine_candidates: [],
    ...over,
  };
}

const calls = (cmd: string) => invokeMock.mock.calls.filter(([c]) => c === cmd);

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  invokeMock.mockReset();
});
afterEach(() => {
  vi.useRealTimers();
  for (const t of getToastSnapshot()) dismissToast(t.id);
});

describe("term workspace", () => {
  const many = Array.from({ length: 250 }, (_, i) => ({ id: i + 1, term: `术语${String(i + 1).padStart(3, "0")}`, createdAtMs: 1000 + i }));

  test("250 matching terms show 200 rows, the cap line, and select-all-matches checks hidden ones too", async () => {
    answerCommands(invokeMock, routes({ glossary_list: many }));
    render(<GlossaryPage busy={false} workspaceId="vocabulary" />);
    const list = await screen.findByRole("list", { name: "术语列表" });
    expect(within(list).getAllByRole("listitem")).toHaveLength(200);
    expect(screen.getByText("匹配 250 条，列表仅显示前 200 条。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "全选筛选结果（250）" }));
    const bar = screen.getByRole("toolbar", { name: "批量操作" });
    expect(bar.textContent).toContain("等 250 条（含 50 条不在当前列表）");
    expect((screen.getByRole("checkbox", { name: "全选" }) as HTMLInputElement).checked).toBe(true);
  });

  test("typing a search and erasing it within 250 ms sends one reload, without the typed text", async () => {
    answerCommands(invokeMock, routes({ glossary_list: many.slice(0, 3) }));
    render(<GlossaryPage busy={false} workspaceId="vocabulary" />);
    await screen.findByRole("list", { name: "术语列表" });
    vi.useFakeTimers();
    invokeMock.mockClear();
    const search = screen.getByRole("searchbox", { name: "搜索术语" });
    fireEvent.change(search, { target: { value: "术语" } });
    await act(() => vi.advanceTimersByTimeAsync(100));
    fireEvent.change(search, { target: { value: "" } });
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(calls("glossary_list")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls("glossary_list")).toEqual([["glossary_list", { search: null }]]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(calls("glossary_list")).toHaveLength(1);
  });

  test("a batch hot-word switch sends only the terms that change and reports a partial result", async () => {
    const terms = [
      { id: 1, term: "制控", hotwordEnabled: false },
      { id: 2, term: "太虚" },
      { id: 3, term: "上座", hotword_enabled: 0 },
    ];
    answerCommands(invokeMock, routes({ glossary_list: terms, glossary_set_hotword_batch: { requested: 2, affected: 1 } }));
    render(<GlossaryPage busy={false} workspaceId="vocabulary" />);
    await screen.findByRole("list", { name: "术语列表" });
    for (const name of ["选择 制控", "选择 太虚", "选择 上座"]) fireEvent.click(screen.getByRole("checkbox", { name }));
    fireEvent.click(screen.getByRole("button", { name: "纳入热词" }));
    await screen.findByText("已将 1/2 条术语纳入热词（1 条未找到或已变更）。");
    expect(calls("glossary_set_hotword_batch")).toEqual([["glossary_set_hotword_batch", { ids: [1, 3], enabled: true }]]);
  });

  test("bulk add: only existing terms keep the dialog open with an empty text area", async () => {
    answerCommands(invokeMock, routes({ glossary_add_batch: { parsed: 2, added: 0, skippedDup: 2, skippedWrongForm: 0 } }));
    render(<GlossaryPage busy={false} workspaceId="vocabulary" />);
    await screen.findByText(/转写词汇表为空/);
    fireEvent.click(screen.getByRole("button", { name: "更多操作" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "批量添加…" }));
    const area = screen.getByRole("textbox", { name: "批量粘贴术语" });
    fireEvent.change(area, { target: { value: "香板，提持" } });
    expect(screen.getByText("将添加 2 条")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "批量添加" }));
    await waitFor(() => expect(screen.getAllByText("所选术语均已存在（忽略大小写）。").length).toBeGreaterThan(0));
    expect(calls("glossary_add_batch")).toEqual([["glossary_add_batch", { terms: ["香板", "提持"], hotwordEnabled: true }]]);
    expect((screen.getByRole("textbox", { name: "批量粘贴术语" }) as HTMLTextAreaElement).value).toBe("");
  });

  test("CSV export writes the loaded terms through the save command", async () => {
    answerCommands(invokeMock, routes({ glossary_list: [{ id: 1, term: "制控", note: "a,b", createdAtMs: 5 }], export_text_file: "/tmp/g.csv" }));
    render(<GlossaryPage busy={false} workspaceId="vocabulary" />);
    await screen.findByRole("list", { name: "术语列表" });
    fireEvent.click(screen.getByRole("button", { name: "更多操作" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "导出 CSV" }));
    await screen.findByText("已导出至 /tmp/g.csv");
    expect(calls("export_text_file")[0][1]).toEqual({
      defaultFilename: "glossary-export.csv",
      content: "term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms\n制控,,,\"a,b\",1,5,5",
    });
  });
});

describe("memory workspace", () => {
  test("rows carry their status labels and the conflict count; editing replaces the old pair", async () => {
    const rows = [
      { wrong: "智控", right: "制控", hitCount: 5, acceptedAsRule: false, updatedAtMs: 3 },
      { wrong: "智控", right: "质控", hitCount: 1, acceptedAsRule: true, updatedAtMs: 2 },
      { wrong: "上坐", right: "上座", hitCount: 2, acceptedAsRule: false, updatedAtMs: 1 },
    ];
    answerCommands(invokeMock, routes({ correction_memory_list: rows, correction_memory_save: null }));
    render(<GlossaryPage busy={false} workspaceId="memory" />);
    await screen.findByRole("list", { name: "纠错记忆列表" });
    expect(screen.getByLabelText("状态：已稳定")).toBeTruthy();
    expect(screen.getByLabelText("状态：已采纳")).toBeTruthy();
    expect(screen.getByLabelText("状态：学习中")).toBeTruthy();
    expect(screen.getByText("3 条纠错记忆 · 2 条已稳定 · 1 组冲突待处理")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /上坐 → 上座/ }));
    fireEvent.change(screen.getByPlaceholderText("例如：制控"), { target: { value: "上座部" } });
    fireEvent.click(screen.getByRole("button", { name: "保存修改" }));
    await screen.findByText("已更新纠错记忆");
    expect(calls("correction_memory_save")[0][1]).toEqual({
      payload: { wrong: "上坐", right: "上座部", acceptedAsRule: false, replaceWrong: "上坐", replaceRight: "上座" },
    });
  });
});

describe("bundle workspace", () => {
  const APPLY = { insertedGlossary: 2, skippedGlossary: 0, insertedRules: 1, mergedRules: 0, replacedRules: 0 };

  test("an import without conflicts applies at once, without the dialog", async () => {
    answerCommands(invokeMock, routes({
      lexicon_bundle_import_preview: { preview: { insertGlossary: 2, insertRules: 1, conflicts: [] }, bundleJson: "{\"b\":1}" },
      lexicon_bundle_import_apply: APPLY,
    }));
    render(<GlossaryPage busy={false} workspaceId="bundle" />);
    fireEvent.click(screen.getByRole("button", { name: "导入词表包…" }));
    await screen.findByText("词表包已导入：术语 +2，规则 +1，合并 0，替换 0。");
    expect(calls("lexicon_bundle_import_apply")).toEqual([["lexicon_bundle_import_apply", { bundleJson: "{\"b\":1}", resolutions: [] }]]);
    expect(screen.queryByRole("dialog", { name: "导入词表包" })).toBeNull();
  });

  test("conflicts open the dialog: untouched term conflicts merge aliases, rule conflicts keep the local rule", async () => {
    const conflicts = [
      { id: "g:制控", kind: "glossary", message: "术语「制控」别名不同" },
      { id: "r:智控", kind: "rule", message: "错形「智控」正形不同" },
      { id: "r:上坐", kind: "rule", message: "错形「上坐」正形不同" },
    ];
    answerCommands(invokeMock, routes({
      lexicon_bundle_import_preview: { preview: { insertGlossary: 1, skipGlossary: 1, conflicts }, bundleJson: "B" },
      lexicon_bundle_import_apply: APPLY,
    }));
    render(<GlossaryPage busy={false} workspaceId="bundle" />);
    fireEvent.click(screen.getByRole("button", { name: "导入词表包…" }));
    const dialog = await screen.findByRole("dialog", { name: "导入词表包" });
    expect(within(dialog).getByText("新增术语 1 条；跳过术语 1 条；新增规则 0 条；跳过规则 0 条；待处理冲突 3 项")).toBeTruthy();
    const termChoice = within(dialog).getByRole("combobox", { name: "冲突处理方式：g:制控" }) as HTMLSelectElement;
    expect(termChoice.value).toBe("merge_aliases");
    expect([...termChoice.options].map((o) => o.text)).toEqual(["保留本地", "使用包内", "合并别名", "跳过"]);
    const ruleChoice = within(dialog).getByRole("combobox", { name: "冲突处理方式：r:上坐" }) as HTMLSelectElement;
    expect([...ruleChoice.options].map((o) => o.text)).toEqual(["保留本地规则", "使用包内规则", "跳过"]);
    fireEvent.change(ruleChoice, { target: { value: "bundle" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "应用导入" }));
    await screen.findByText("词表包已导入：术语 +2，规则 +1，合并 0，替换 0。");
    expect(calls("lexicon_bundle_import_apply")[0][1]).toEqual({
      bundleJson: "B",
      resolutions: [
        { id: "g:制控", choice: "merge_aliases" },
        { id: "r:智控", choice: "local" },
        { id: "r:上坐", choice: "bundle" },
      ],
    });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "导入词表包" })).toBeNull());
  });

  test("the export dialog shows the preview and its hints; a cancelled save keeps it open", async () => {
    answerCommands(invokeMock, routes({
      lexicon_bundle_export_preview: (args) => ({
        glossaryCount: 4,
        rulesExportCount: args.stableOnly ? 1 : 3,
        rulesAllDedupedCount: 3,
        excludedHit1Unaccepted: 2,
        duplicateBeforeGroupCount: 4,
        duplicateBeforeSamples: ["甲", "乙", "丙", "丁"],
      }),
      lexicon_bundle_export: null,
    }));
    render(<GlossaryPage busy={false} workspaceId="bundle" />);
    fireEvent.click(screen.getByRole("button", { name: "导出词表包…" }));
    const dialog = await screen.findByRole("dialog", { name: "导出词表包" });
    await within(dialog).findByText("术语 4 条；纠错规则 1 条（将写入词表包）；全量去重后共 3 条");
    expect(within(dialog).getByText("4 组同错形对应多个正形（如 甲、乙、丙），导出时会保留命中更高的一条，建议在记忆库先合并")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /仅导出稳定记忆（满 3 次或已采纳）/ }));
    await within(dialog).findByText("将包含 2 条仅命中 1 次且未采纳的记忆（建议导出前清理）");
    // The save button waits for the preview of the new choice.
    const save = within(dialog).getByRole("button", { name: "选择保存位置…" });
    await waitFor(() => expect(save).toBeEnabled());
    fireEvent.click(save);
    await waitFor(() => expect(calls("lexicon_bundle_export")).toEqual([["lexicon_bundle_export", { stableOnly: false, optionalLabel: null }]]));
    expect(screen.getByRole("dialog", { name: "导出词表包" })).toBeTruthy();
  });
});

describe("manual correction pair from the editor", () => {
  test("a single-character Han swap is refused and the dialog stays", async () => {
    answerCommands(invokeMock, routes());
    const setError = vi.fn();
    render(<ManualCorrectionMemoryDialogs busy={false} setError={setError} />);
    act(() => openManualCorrectionMemoryDialog(" 的 "));
    const dialog = await screen.findByRole("dialog", { name: "纳入更正记忆" });
    fireEvent.change(within(dialog).getByPlaceholderText("输入应写入稿本的正形"), { target: { value: "地" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "纳入记忆" }));
    expect(setError).toHaveBeenLastCalledWith("该词对不符合纳入记忆规则（如单字替换）。");
    expect(calls("correction_memory_save")).toHaveLength(0);
    expect(screen.getByRole("dialog", { name: "纳入更正记忆" })).toBeTruthy();
  });

  test("a saved pair is followed by the learn prompt for its right form only; 暂不 remembers the refusal", async () => {
    answerCommands(invokeMock, routes({
      correction_memory_save: null,
      glossary_add: () => {
        throw "术语「制控」已存在";
      },
      correction_glossary_learn_prompts: [
        { afterText: "制控", hitCount: 3, sampleBefore: "智控" },
        { afterText: "上座", hitCount: 4, sampleBefore: "上坐" },
      ],
    }));
    render(<ManualCorrectionMemoryDialogs busy={false} setError={vi.fn()} />);
    act(() => openManualCorrectionMemoryDialog("智控，"));
    const dialog = await screen.findByRole("dialog", { name: "纳入更正记忆" });
    fireEvent.change(within(dialog).getByPlaceholderText("输入应写入稿本的正形"), { target: { value: "制控" } });
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "同时加入转写词汇表" }));
    fireEvent.keyDown(within(dialog).getByPlaceholderText("输入应写入稿本的正形"), { key: "Enter" });
    const prompt = await screen.findByRole("dialog", { name: "加入术语表？" });
    expect(calls("correction_memory_save")[0][1]).toEqual({ payload: { wrong: "智控", right: "制控", acceptedAsRule: false } });
    expect(calls("glossary_add")[0][1]).toMatchObject({ term: "制控", note: "纳入记忆时加入转写词汇表", hotwordEnabled: true });
    expect(getToastSnapshot().map((t) => t.message)).toContain("已纳入纠错记忆：「智控」→「制控」");
    expect(within(prompt).getByText("已记录 3 次 · 例：智控 → 制控")).toBeTruthy();
    expect(within(prompt).queryByText("「上座」")).toBeNull();
    fireEvent.click(within(prompt).getByRole("button", { name: "暂不" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "加入术语表？" })).toBeNull());
    expect(JSON.parse(localStorage.getItem(GLOSSARY_PROMPT_DISMISS_KEY) ?? "[]")).toEqual(["制控"]);
  });
});

describe("lexicon health panel", () => {
  test("opens by itself only when something needs attention, and reports toggles", () => {
    const quiet = buildLexiconHealthReport({ memoryEntries: [], stableRules: [], stableConflicts: [], segments: [] });
    const { container, unmount } = render(<LexiconHealthPanel report={quiet} />);
    const details = container.querySelector("details")!;
    expect(details.open).toBe(false);
    expect(details.querySelector("summary")!.textContent).toBe("词表卫生 · 只读");
    unmount();

    const noisy = buildLexiconHealthReport({ memoryEntries: [{ wrong: "甲乙", right: "丙丁", hitCount: 1, acceptedAsRule: false }], stableRules: [], stableConflicts: [], segments: [] });
    const onToggle = vi.fn();
    const view = render(<LexiconHealthPanel report={noisy} onExpandedChange={onToggle} />);
    const open = view.container.querySelector("details")!;
    expect(open.open).toBe(true);
    expect(open.querySelector("summary")!.textContent).toBe("词表卫生 · 有待关注项");
    expect(within(open).getByText("1 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）")).toBeTruthy();
    open.open = false;
    fireEvent(open, new Event("toggle"));
    expect(onToggle).toHaveBeenCalledWith(false);
  });
});
