import { afterEach, describe, expect, test, vi } from "vitest";
import { invoke } from "./core";
import { normalizeCorrectionMemoryRow, normalizeGlossaryLearnPromptRow } from "./correctionApi";
import { adaptToLegacyProjectDetail } from "./fileApi";
import { normalizeGlossaryBatchResult, normalizeGlossaryImportResult, normalizeGlossaryTerm } from "./glossaryApi";
import { lexiconBundleImportPreview, normalizeLexiconBundleExportPreview, normalizeLexiconBundleImportPreview } from "./lexiconBundleApi";
import {
  formatLexiconBundleExportCleanupHints,
  formatLexiconBundleExportPreviewSummary,
  formatLexiconBundlePreviewSummary,
} from "../services/glossary/lexiconBundleTexts";
import { normalizeExchangeBundleImportPreview, normalizeImportExchangeBundleResult } from "./projectCrudApi";
import { fileSummaryFixture } from "../test/fixtures";
import type { ProjectDetail } from "./projectTypes";

vi.mock("./core", async (importOriginal) => ({ ...(await importOriginal<typeof import("./core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
afterEach(() => invokeMock.mockReset());

describe("glossary records in either casing", () => {
  test.each([
    ["hotword_enabled 0 reads as off", { id: 1, term: "甲", hotword_enabled: 0 }, false],
    ["hotwordEnabled false reads as off", { id: 1, term: "甲", hotwordEnabled: false }, false],
    ["hotword_enabled 1 reads as on", { id: 1, term: "甲", hotword_enabled: 1 }, true],
    ["a missing flag reads as on", { id: 1, term: "甲" }, true],
    ["a flag of the wrong type reads as on", { id: 1, term: "甲", hotwordEnabled: "no" }, true],
  ])("%s", (_case, raw, on) => {
    expect(normalizeGlossaryTerm(raw).hotwordEnabled).toBe(on);
  });

  test("times fall back from update to creation to 0; texts default to empty", () => {
    expect(normalizeGlossaryTerm({ id: 3, term: "乙", created_at_ms: 50 })).toEqual({
      id: 3,
      term: "乙",
      aliases: "",
      domain: "",
      note: "",
      createdAtMs: 50,
      updatedAtMs: 50,
      hotwordEnabled: true,
    });
    expect(normalizeGlossaryTerm({ id: 3, term: "乙", updatedAtMs: 70 })).toMatchObject({ createdAtMs: 0, updatedAtMs: 70 });
  });

  test("batch and import results", () => {
    expect(normalizeGlossaryBatchResult("nope")).toEqual({ requested: 0, affected: 0 });
    expect(normalizeGlossaryImportResult(null)).toBeNull();
    expect(normalizeGlossaryImportResult({ parsed: 4, added: 2, skipped_dup: 1, skippedWrongForm: 1 })).toEqual({
      parsed: 4,
      added: 2,
      skippedDup: 1,
      skippedWrongForm: 1,
    });
  });
});

describe("correction rows", () => {
  test.each([
    ["accepted as a rule", { wrong: "a", right: "b", accepted_as_rule: true, hit_count: 1 }, true],
    ["hit three times", { wrong: "a", right: "b", hitCount: 3 }, true],
    ["hit twice, not accepted", { wrong: "a", right: "b", hitCount: 2 }, false],
    ["an explicit flag wins", { wrong: "a", right: "b", hitCount: 9, isStable: false }, false],
  ])("memory row %s is stable: %s", (_case, raw, stable) => {
    expect(normalizeCorrectionMemoryRow(raw).isStable).toBe(stable);
  });

  test("learn-prompt rows read snake_case", () => {
    expect(normalizeGlossaryLearnPromptRow({ after_text: "正形", hit_count: 4, sample_before: "错形" })).toEqual({
      afterText: "正形",
      hitCount: 4,
      sampleBefore: "错形",
    });
  });
});

describe("exchange bundles", () => {
  const project = { id: "p", name: "访谈", files: [], created_at_ms: 1, updated_at_ms: 2 };

  test("an import result without counts reads as one imported, none failed", () => {
    expect(normalizeImportExchangeBundleResult({ project })).toEqual({
      project,
      importedCount: 1,
      failedCount: 0,
      failedLabels: [],
      lexiconWarning: null,
    });
  });

  test("a bare project detail is the project; snake_case counts are read; labels keep strings only", () => {
    expect(normalizeImportExchangeBundleResult({ ...project, imported_count: 2, failed_count: 1, failed_labels: ["乙", 3] })).toMatchObject({
      project: { id: "p" },
      importedCount: 2,
      failedCount: 1,
      failedLabels: ["乙"],
    });
  });

  test("a preview's conflicts in either casing", () => {
    const preview = normalizeExchangeBundleImportPreview({
      zip_path: "/b.zip",
      kind: "kerno_library_bundle",
      conflicts: [{ id: "c1", incoming_name: "a.wav", suggestedName: "a (2).wav", existing_file_id: "f9" }, "junk"],
    });
    expect(preview).toEqual({
      zipPath: "/b.zip",
      kind: "kerno_library_bundle",
      conflicts: [
        {
          id: "c1",
          incomingName: "a.wav",
          suggestedName: "a (2).wav",
          sourceProjectLabel: "",
          sourceKey: "",
          existingFileId: "f9",
          existingProjectId: null,
          existingProjectName: null,
        },
      ],
    });
  });
});

describe("lexicon bundles", () => {
  const exportPreview = normalizeLexiconBundleExportPreview({
    glossaryCount: 12,
    rules_export_count: 30,
    rulesAllDedupedCount: 41,
    excludedHit1Unaccepted: 7,
    excludedLearningUnaccepted: 4,
    duplicateBeforeGroupCount: 2,
    duplicateBeforeSamples: ["的", "得", "地", "底"],
    extra: Number.NaN,
  });

  test.each([
    [true, "术语 12 条；纠错规则 30 条（将写入词表包）；全量去重后共 41 条"],
    [false, "术语 12 条；纠错规则 30 条（将写入词表包）"],
  ])("export summary with stable-only %s", (stableOnly, text) => {
    expect(formatLexiconBundleExportPreviewSummary(exportPreview, stableOnly)).toBe(text);
  });

  test.each([
    [
      true,
      [
        "7 条仅命中 1 次且未采纳，勾选「仅稳定记忆」时将不导出",
        "4 条学习中（命中 2 次），勾选「仅稳定记忆」时将不导出",
        "2 组同错形对应多个正形（如 的、得、地），导出时会保留命中更高的一条，建议在记忆库先合并",
      ],
    ],
    [
      false,
      [
        "将包含 7 条仅命中 1 次且未采纳的记忆（建议导出前清理）",
        "2 组同错形对应多个正形（如 的、得、地），导出时会保留命中更高的一条，建议在记忆库先合并",
      ],
    ],
  ])("clean-up hints with stable-only %s", (stableOnly, hints) => {
    expect(formatLexiconBundleExportCleanupHints(exportPreview, stableOnly)).toEqual(hints);
  });

  test("duplicate groups without samples name none", () => {
    const preview = normalizeLexiconBundleExportPreview({ duplicateBeforeGroupCount: 1 });
    expect(formatLexiconBundleExportCleanupHints(preview, false)).toEqual([
      "1 组同错形对应多个正形，导出时会保留命中更高的一条，建议在记忆库先合并",
    ]);
  });

  test("import summary names merges and conflicts only when there are some", () => {
    const base = { insertGlossary: 3, skipGlossary: 1, insertRules: 5, skipRules: 0 };
    expect(formatLexiconBundlePreviewSummary(normalizeLexiconBundleImportPreview(base))).toBe(
      "新增术语 3 条；跳过术语 1 条；新增规则 5 条；跳过规则 0 条",
    );
    const busy = normalizeLexiconBundleImportPreview({ ...base, auto_resolved_rules: 2, conflicts: [{ id: "rule:x", kind: "rule" }] });
    expect(formatLexiconBundlePreviewSummary(busy)).toBe(
      "新增术语 3 条；跳过术语 1 条；新增规则 5 条；跳过规则 0 条；自动合并规则 2 条；待处理冲突 1 项",
    );
  });

  test("conflict texts that are blank count as missing", () => {
    const preview = normalizeLexiconBundleImportPreview({ conflicts: [{ id: "glossary:甲", kind: "glossary", term: "甲", beforeText: "  " }] });
    expect(preview.conflicts[0]).toMatchObject({ id: "glossary:甲", term: "甲", beforeText: null, localAliases: null });
  });

  test("an import preview: null when the dialog was cancelled, else the preview with its bundle text", async () => {
    invokeMock.mockResolvedValueOnce(null);
    await expect(lexiconBundleImportPreview()).resolves.toBeNull();
    invokeMock.mockResolvedValueOnce({ preview: { insertGlossary: 1 }, bundleJson: "{}" });
    await expect(lexiconBundleImportPreview()).resolves.toMatchObject({ preview: { insertGlossary: 1, conflicts: [] }, bundleJson: "{}" });
  });

  test("an import preview whose preview is no object is refused", async () => {
    invokeMock.mockResolvedValue({ preview: "x", bundleJson: "{}" });
    await expect(lexiconBundleImportPreview()).rejects.toThrow("词表包预览数据无效");
  });
});

describe("adaptToLegacyProjectDetail", () => {
  const project: ProjectDetail = { id: "p", name: "访谈", files: [fileSummaryFixture({ id: "f1" }), fileSummaryFixture({ id: "f2" })], created_at_ms: 1, updated_at_ms: 2 };
  const segment = { uid: "u", idx: 0, start_sec: 0, end_sec: 1, text: "你好", confidence: null, low_confidence: false, detail: null, kind: null, text_stage: "auto_transcribe" as const, frozen: false };

  test("loads the first file and carries its audio and segments", async () => {
    invokeMock.mockResolvedValue({ id: "f1", audio_path: null, segments: [segment] });
    const legacy = await adaptToLegacyProjectDetail(project);
    expect(invokeMock).toHaveBeenCalledWith("load_file", { fileId: "f1" });
    expect(legacy).toMatchObject({ id: "p", audio_storage_path: "", segments: [segment] });
  });

  test("a project without files has no audio and no segments", async () => {
    expect(await adaptToLegacyProjectDetail({ ...project, files: [] })).toMatchObject({ audio_storage_path: "", segments: [] });
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
