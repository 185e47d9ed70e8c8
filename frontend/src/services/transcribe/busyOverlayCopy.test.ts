import { describe, expect, test } from "vitest";
import { busyOverlayCopy, shouldShowBusyOverlay } from "./busyOverlayCopy";

describe("the busy overlay's texts", () => {
  test.each([
    ["save", null, { title: "正在保存", lead: "写入本地数据库", detail: "请勿关闭应用" }],
    ["load", null, { title: "正在加载项目", lead: "读取语段与媒体", detail: "完整识别可能需数分钟" }],
    ["export", null, { title: "正在导出内容包", lead: "打包中，请稍候" }],
    ["export_polish", { batch: 2, total: 3 }, { title: "正在导出 Word", lead: "第 2/3 批", detail: "大模型润色中" }],
    ["export_polish", { batch: 1, total: 1 }, { title: "正在导出 Word", lead: "大模型润色并写入文档", detail: "处理可能需要数分钟" }],
    ["export_polish", null, { title: "正在导出 Word", lead: "大模型润色并写入文档", detail: "处理可能需要数分钟" }],
    ["stage_b", null, { title: "智能改稿处理中", lead: "请求 LLM 生成标点与改字候选", detail: "请勿切换文件或转写" }],
    [null, null, { title: "处理中", lead: "请稍候" }],
  ] as const)("%s with progress %o", (reason, polish, copy) => {
    expect(busyOverlayCopy(reason, polish)).toEqual(copy);
  });
});

describe("when the overlay shows", () => {
  const base = { busy: true, reason: "save" as const, duplicateImportOpen: false, stageBLoading: false };
  test.each([
    ["a save", base, true],
    ["idle", { ...base, busy: false }, false],
    ["a transcription (its banner card shows instead)", { ...base, reason: "transcribe" as const }, false],
    ["a batch transcription", { ...base, reason: "batch_transcribe" as const }, false],
    ["the duplicate-import dialog", { ...base, reason: "import" as const, duplicateImportOpen: true }, false],
    ["stage B while its dialog loads", { ...base, reason: "stage_b" as const, stageBLoading: true }, false],
    ["stage B without its loading dialog", { ...base, reason: "stage_b" as const }, true],
  ])("%s", (_name, state, shown) => {
    expect(shouldShowBusyOverlay(state)).toBe(shown);
  });
});
