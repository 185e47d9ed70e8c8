import { describe, expect, test } from "vitest";
import type { CorrectionMemoryEntryRow } from "../../ipc/correctionApi";
import { normalizeGlossaryTerm, parseGlossaryHotwordsPreview, type GlossaryTerm } from "../../ipc/glossaryApi";
import { buildGlossaryCsvExport, GLOSSARY_CSV_HEADER } from "./glossaryCsv";
import { splitGlossaryPasteInput } from "./glossaryPaste";
import {
  correctionMemoryRowKey,
  correctionMemoryStableLabel,
  filterAndSortCorrectionMemory,
  groupCorrectionMemoryConflicts,
  parseCorrectionMemoryRowKey,
} from "./correctionMemoryView";
import {
  bulkAddOutcome,
  filterAndSortGlossaryTerms,
  formatGlossaryBatchLabel,
  formatGlossaryHotwordsPreflightLine,
  formatGlossaryHotwordsTranscribeSummary,
  glossaryHotwordCheckboxHint,
  glossaryMechanismNote,
  formatGlossaryImportStatus,
  hotwordBatchResultMessage,
  batchResultMessage,
} from "./glossaryTermList";
import { filterGlossaryLearnPromptsForFocus } from "./glossaryPromptDismiss";
import { buildLexiconHealthReport, listLearningCorrectionHintsForSegments } from "../correction/lexiconHealth";
import { formatPromoteToGlossaryToast, validateManualCorrectionMemoryPair } from "./manualCorrectionPair";

const term = (id: number, text: string, over: Partial<GlossaryTerm> = {}): GlossaryTerm =>
  ({ ...normalizeGlossaryTerm({ id, term: text, created_at_ms: 1000 + id }), ...over });

const memRow = (wrong: string, right: string, over: Partial<CorrectionMemoryEntryRow> = {}): CorrectionMemoryEntryRow => ({
  wrong,
  right,
  hitCount: 1,
  acceptedAsRule: false,
  updatedAtMs: 0,
  isStable: false,
  ...over,
});

describe("splitGlossaryPasteInput", () => {
  test.each([
    ["full-width delimiters on one line", "香板，提持、上座", ["香板", "提持", "上座"]],
    ["three lines", "香板\n提持\n上座\n", ["香板", "提持", "上座"]],
    ["commas stay inside lines", "a,b\nc", ["a,b", "c"]],
    ["two spreadsheet columns", "太虚\t大师\r\n印光\t\r\n\t法师", ["太虚", "大师", "印光", "法师"]],
    ["case-insensitive repeats keep the first", "Foo, foo ; FOO", ["Foo"]],
    ["quoted cells lose their quotes", "\"太虚\"\n' 印光 '\n\"\"", ["太虚", "印光"]],
    ["byte-order mark, CR line ends and no-break spaces", "\uFEFF香板\r提持\u00A0 \r", ["香板", "提持"]],
    ["one word without delimiters", "  制控  ", ["制控"]],
    ["blank text", " \n\t ", []],
  ])("%s", (_name, input, pieces) => {
    expect(splitGlossaryPasteInput(input)).toEqual(pieces);
  });
});

describe("buildGlossaryCsvExport", () => {
  test("writes the header and one escaped line per term in load order, without a trailing line feed", () => {
    const csv = buildGlossaryCsvExport([
      term(2, "制控", { note: "含,逗号", aliases: "zhi kong", updatedAtMs: 5000 }),
      term(1, "太虚", { note: '说"法"', domain: "佛学\n人物", hotwordEnabled: false, createdAtMs: 10, updatedAtMs: 0 }),
    ]);
    expect(csv).toBe(
      [GLOSSARY_CSV_HEADER, '制控,zhi kong,,"含,逗号",1,1002,5000', '太虚,,"佛学\n人物","说""法""",0,10,10'].join("\n"),
    );
    expect(csv.startsWith("term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms\n")).toBe(true);
    expect(csv.endsWith("\n")).toBe(false);
  });

  test("an empty list is the header alone", () => {
    expect(buildGlossaryCsvExport([])).toBe(GLOSSARY_CSV_HEADER);
  });
});

describe("term list", () => {
  const terms = [
    term(1, "北京", { updatedAtMs: 300, aliases: "Beijing" }),
    term(2, "阿弥陀", { updatedAtMs: 300, hotwordEnabled: false }),
    term(3, "成都", { updatedAtMs: 900, note: "四川" }),
  ];

  test.each([
    ["updated", "all", "", [3, 1, 2]],
    ["pinyin-asc", "all", "", [2, 1, 3]],
    ["pinyin-desc", "all", "", [3, 1, 2]],
    ["updated", "enabled", "", [3, 1]],
    ["updated", "disabled", "", [2]],
    ["updated", "all", " beijing ", [1]],
    ["updated", "all", "四川", [3]],
  ] as const)("sort %s, filter %s, query %j", (sort, filter, query, ids) => {
    expect(filterAndSortGlossaryTerms(terms, query, filter, sort).map((t) => t.id)).toEqual(ids);
  });

  test("a term whose hot-word flag is missing counts as a hot word", () => {
    expect(normalizeGlossaryTerm({ id: 9, term: "x" }).hotwordEnabled).toBe(true);
    expect(normalizeGlossaryTerm({ id: 9, term: "x", hotword_enabled: 0 }).hotwordEnabled).toBe(false);
  });

  test("batch label: first three checked in checking order, the overflow and the hidden ones", () => {
    const byId = new Map(terms.map((t) => [t.id, t]));
    expect(formatGlossaryBatchLabel([3, 1], byId, 0)).toBe("成都、北京");
    expect(formatGlossaryBatchLabel([3, 1, 2, 4], byId, 1)).toBe("成都、北京、阿弥陀 等 4 条（含 1 条不在当前列表）");
    expect(formatGlossaryBatchLabel([77], byId, 1)).toBe("已选 1 条（含 1 条不在当前列表）");
  });

  test("batch results, full and partial", () => {
    expect(batchResultMessage(3, 3)).toBe("已删除 3 条术语。");
    expect(batchResultMessage(3, 1)).toBe("已删除 1/3 条（2 条未找到或已变更）。");
    expect(hotwordBatchResultMessage(true, 2, 2)).toBe("已将 2 条术语纳入热词。");
    expect(hotwordBatchResultMessage(false, 4, 3)).toBe("已将 3/4 条术语移出热词（1 条未找到或已变更）。");
  });

  test.each([
    [{ parsed: 3, added: 2, skippedDup: 1, skippedWrongForm: 0 }, { status: "批量添加 2 条，1 条重复已跳过。" }],
    [{ parsed: 2, added: 0, skippedDup: 2, skippedWrongForm: 0 }, { error: "所选术语均已存在（忽略大小写）。" }],
    [{ parsed: 2, added: 0, skippedDup: 1, skippedWrongForm: 1 }, { error: "未添加新术语：均为重复或纠错记忆中的错形（术语表请填正形）。" }],
    [{ parsed: 1, added: 0, skippedDup: 0, skippedWrongForm: 1 }, { error: "未添加：所列词条为纠错记忆中的错形，请使用正形作为主术语。" }],
    [{ parsed: 0, added: 0, skippedDup: 0, skippedWrongForm: 0 }, { error: "未添加任何术语。" }],
  ])("bulk add outcome %#", (result, outcome) => {
    expect(bulkAddOutcome(result)).toEqual(outcome);
  });

  test("import status carries both skip counts", () => {
    expect(formatGlossaryImportStatus({ parsed: 5, added: 2, skippedDup: 2, skippedWrongForm: 1 })).toBe(
      "已从表格导入 2 条（识别 5 行，2 条重复已跳过，1 条纠错错形已跳过（请用正形作主术语）；含 hotword_enabled 列时按列导入）。",
    );
  });
});

describe("hot-word summary", () => {
  const preview = parseGlossaryHotwordsPreview({
    enabled_entry_count: 4,
    termCount: 6,
    includedTermCount: 5,
    droppedTermCount: 1,
    submittedCharCount: 12345,
    maxChars: 0,
    truncated: 1,
    preview: "a,b",
  });

  test("the reply is read in either casing, max chars defaults, truncated needs an exact true", () => {
    expect(preview).toMatchObject({ enabledEntryCount: 4, maxChars: 12000, truncated: false, preview: "a,b" });
    expect(parseGlossaryHotwordsPreview("nope")).toBeNull();
  });

  test.each([
    [null, "当前无热词；自动转录不会携带术语表。"],
    [{ ...preview!, termCount: 0, enabledEntryCount: 0 }, "当前无词条纳入热词；请在下方勾选「纳入下次转写（热词）」或新建词条。"],
    [{ ...preview!, termCount: 0, enabledEntryCount: 2 }, "当前无热词；自动转录不会携带术语表。"],
    [preview, "自动转录时将提交 5 个热词（4 条已纳入词条，约 12,345 字，上限 12,000 字）。"],
    [{ ...preview!, truncated: true }, "自动转录时将提交 5 个热词（4 条已纳入词条，约 12,345 字，上限 12,000 字）。 另有 1 个热词因超出上限未纳入；完成后转写提示条会说明。"],
  ])("summary for an online run %#", (p, text) => {
    expect(formatGlossaryHotwordsTranscribeSummary(p, "online")).toBe(text);
  });

  // The local engine takes no hot words: the page says where they go instead of promising them.
  test.each([
    [null, "下次转写走本机 ASR，本机 ASR 不使用热词；勾选「纳入下次转写（热词）」的词条只在在线 STT 转写时提交。"],
    [{ ...preview!, termCount: 0, enabledEntryCount: 0 }, "下次转写走本机 ASR，本机 ASR 不使用热词；勾选「纳入下次转写（热词）」的词条只在在线 STT 转写时提交。"],
    [{ ...preview!, includedTermCount: 1 }, "下次转写走本机 ASR，本机 ASR 不使用热词：已纳入的 1 个热词只在在线 STT 转写时提交。"],
  ])("summary for a local run %#", (p, text) => {
    expect(formatGlossaryHotwordsTranscribeSummary(p, "local")).toBe(text);
    expect(text).not.toContain("将提交");
  });

  test.each([
    ["local", "本表只影响在线 STT 转写（本机 ASR 不使用热词）；纠错记忆影响当前稿改正。", "勾选后主术语与别名会进入热词串，在线 STT 转写时提交；本机 ASR 不使用热词。"],
    ["online", "本表影响下次听写；纠错记忆影响当前稿改正。", "勾选后主术语与别名会进入下次 ASR 热词串。"],
  ] as const)("the mechanism note and the checkbox hint for a %s run", (target, note, hint) => {
    expect(glossaryMechanismNote(target)).toBe(note);
    expect(glossaryHotwordCheckboxHint(target)).toBe(hint);
  });

  test("preflight line", () => {
    expect(formatGlossaryHotwordsPreflightLine(null)).toBeNull();
    expect(formatGlossaryHotwordsPreflightLine(preview)).toBe("将携带 5 个热词（4 条词条）。");
    expect(formatGlossaryHotwordsPreflightLine({ ...preview!, truncated: true })).toBe("将携带 5 个热词（4 条词条）；另有 1 个因超出上限未纳入。");
  });
});

describe("correction memory view", () => {
  test.each([
    [{ acceptedAsRule: true, hitCount: 1 }, "已采纳"],
    [{ acceptedAsRule: false, hitCount: 5 }, "已稳定"],
    [{ acceptedAsRule: false, hitCount: 3 }, "已稳定"],
    [{ acceptedAsRule: false, hitCount: 2 }, "学习中"],
  ])("status label of %j is %s", (row, label) => {
    expect(correctionMemoryStableLabel(row)).toBe(label);
  });

  test("row keys round-trip; keys without the separator or with an empty side name nothing", () => {
    expect(parseCorrectionMemoryRowKey(correctionMemoryRowKey({ wrong: "智控", right: "制控" }))).toEqual({ wrong: "智控", right: "制控" });
    expect(parseCorrectionMemoryRowKey("智控制控")).toBeNull();
    expect(parseCorrectionMemoryRowKey("\u0000制控")).toBeNull();
  });

  test("conflict groups: several right forms for one wrong form, surrounding spaces do not count", () => {
    const rows = [
      memRow("智控", "制控", { hitCount: 2, updatedAtMs: 1 }),
      memRow("智控", "质控", { hitCount: 4 }),
      memRow("上座", "上座部"),
      memRow("上座", " 上座部 "),
      memRow(" ", "x"),
    ];
    const groups = groupCorrectionMemoryConflicts(rows);
    expect(groups.map((g) => [g.wrong, g.rows.map((r) => r.right)])).toEqual([["智控", ["质控", "制控"]]]);
  });

  test("search matches either form; pinyin order breaks ties by right form", () => {
    const rows = [memRow("北京", "北平", { updatedAtMs: 5 }), memRow("阿弥", "阿弥陀", { updatedAtMs: 9 }), memRow("北京", "白京", { updatedAtMs: 1 })];
    expect(filterAndSortCorrectionMemory(rows, "", "updated").map((r) => r.right)).toEqual(["阿弥陀", "北平", "白京"]);
    expect(filterAndSortCorrectionMemory(rows, "", "pinyin-asc").map((r) => r.right)).toEqual(["阿弥陀", "白京", "北平"]);
    expect(filterAndSortCorrectionMemory(rows, "北平", "updated").map((r) => r.right)).toEqual(["北平"]);
  });
});

describe("manual correction pair", () => {
  test.each([
    ["智控", "制控", { ok: { wrong: "智控", right: "制控" } }],
    ["智控，", "制控", { ok: { wrong: "智控", right: "制控" } }],
    ["的", "地", { error: "该词对不符合纳入记忆规则（如单字替换）。" }],
    ["ok", "OK", { error: "该词对不符合纳入记忆规则（如单字替换）。" }],
    ["，。", "。", { error: "仅标点或空白无法纳入记忆。" }],
    ["智控", "  ", { error: "请输入正确形式。" }],
    ["智控", " 智控 ", { error: "正确形式与选中文本相同。" }],
    ["智控", "一二三四五六七八九", { error: "该词对不符合纳入记忆规则（如单字替换）。" }],
    ["智控", "一二三四五六七八", { ok: { wrong: "智控", right: "一二三四五六七八" } }],
    ["的", "ab的", { ok: { wrong: "的", right: "ab的" } }],
  ])("%s → %s", (wrong, right, expected) => {
    expect(validateManualCorrectionMemoryPair(wrong, right)).toEqual(expected);
  });

  test.each([
    [{ added: ["制控"], alreadyInGlossary: [], failed: [] }, "已将「制控」加入转写词汇表"],
    [{ added: ["a", "b"], alreadyInGlossary: ["c"], failed: [] }, "已将 2 个词条加入转写词汇表"],
    [{ added: [], alreadyInGlossary: ["制控"], failed: [] }, "「制控」已在转写词汇表中"],
    [{ added: [], alreadyInGlossary: ["a", "b"], failed: [] }, "所选词条已在转写词汇表中"],
    [{ added: [], alreadyInGlossary: ["a"], failed: ["b"] }, "部分词条未能加入转写词汇表，请稍后在术语库重试"],
    [{ added: [], alreadyInGlossary: [], failed: [] }, null],
  ])("promotion toast %#", (result, text) => {
    expect(formatPromoteToGlossaryToast(result)).toBe(text);
  });

  test("learn prompts: only the focused right forms, never a dismissed one", () => {
    const rows = [
      { afterText: " 制控 ", hitCount: 3, sampleBefore: "智控" },
      { afterText: "上座部", hitCount: 4, sampleBefore: "" },
      { afterText: "太虚", hitCount: 5, sampleBefore: "" },
    ];
    expect(filterGlossaryLearnPromptsForFocus(rows, ["制控", "太虚"], new Set(["太虚"])).map((r) => r.afterText)).toEqual([" 制控 "]);
    expect(filterGlossaryLearnPromptsForFocus(rows, [], new Set())).toEqual([]);
  });
});

describe("lexicon health", () => {
  test("no memory and no rules", () => {
    const report = buildLexiconHealthReport({ memoryEntries: [], stableRules: [], stableConflicts: [], segments: [] });
    expect(report.summaryLines).toEqual(["稳定纠错规则 0 条 · 记忆库共 0 条", "暂无纠错记忆与稳定规则。"]);
    expect(report.hasActionableIssues).toBe(false);
  });

  test("noise, learning, conflicts and orphans; an accepted hit-once pair is not noise; one-character rules never orphan", () => {
    const memory = [memRow("甲乙", "丙丁"), memRow("戊己", "庚辛", { hitCount: 2 }), memRow("壬癸", "子丑", { acceptedAsRule: true })];
    const rules = [
      { wrong: "壬癸", right: "子丑", hitCount: 1, acceptedAsRule: true },
      { wrong: "寅卯", right: "辰巳", hitCount: 3, acceptedAsRule: false },
      { wrong: "午", right: "未", hitCount: 3, acceptedAsRule: false },
    ];
    const report = buildLexiconHealthReport({ memoryEntries: memory, stableRules: rules, stableConflicts: [{ wrong: "x", rights: ["a", "b"] }], segments: [{ text: "说到壬癸" }, { text: "别的" }] });
    expect(report).toMatchObject({ noiseHit1Count: 1, learningHit2Count: 1, acceptedRuleCount: 1, stableConflictCount: 1, orphanRuleCount: 1, hasActionableIssues: true });
    expect(report.summaryLines).toEqual([
      "稳定纠错规则 3 条 · 记忆库共 3 条",
      "1 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）",
      "1 条学习中（命中 2/3，再命中 1 次可升为稳定规则）",
      "1 组同错形多正形冲突（须先解决再写回）",
      "1 条稳定规则在当前稿中无字面匹配（悬空规则）",
    ]);
  });

  test("learning hints: only pairs whose wrong form occurs without the right form, most hits first", () => {
    const memory = [
      memRow("智控", "制控", { hitCount: 1 }),
      memRow("上座", "上座部", { hitCount: 2 }),
      memRow("太需", "太虚", { hitCount: 2 }),
      memRow("稳定", "安定", { hitCount: 3 }),
      memRow("规则", "准则", { hitCount: 2 }),
    ];
    const segments = [{ text: "智控 上座部 稳定" }, { text: "太需 规则" }];
    const hints = listLearningCorrectionHintsForSegments(memory, [{ wrong: "规则", right: "准则" }], segments);
    expect(hints).toEqual([
      { beforeText: "太需", afterText: "太虚", hitCount: 2 },
      { beforeText: "智控", afterText: "制控", hitCount: 1 },
    ]);
  });
});
