// What the engine views say once the engine stops answering (every text agrees, none lists
// failures it never reported), how the supervisor is followed between refreshes, and the names
// the texts give the engine and its model: the ones the running engine reports.
import { beforeEach, describe, expect, test } from "vitest";
import { engineHealthFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { parseAsrHealthJson, type AsrHealthCapabilities } from "./asrHealth";
import { buildAsrEnvPresentation, type AsrEnvPresentation, type BuildAsrEnvPresentationInput } from "./asrEnvPresentation";
import { buildAsrCatalogPresentation, catalogOptionText } from "./asrModelCardPresentation";
import { engineRuntimeLoaded, shippedModelCopyNote, wizardIntro, withEngineName, withModelName } from "./engineNaming";
import { DEFAULT_LOCAL_ASR_HUB_MODEL_ID, type LocalAsrCatalogItem } from "./localAsrModelCatalog";
import { supervisorMoved, supervisorVouchesForEngine } from "./supervisorWatch";

const caps = (overrides: Record<string, unknown> = {}): AsrHealthCapabilities =>
  parseAsrHealthJson(engineHealthFixture({ selected_model_ready: true, ...overrides }))!;
const snapshot = supervisorSnapshotFixture;

// The engine's own catalogue as the last answering engine listed it: ready and running.
const readyCatalog: LocalAsrCatalogItem[] = [
  {
    hub_model_id: DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
    catalog_id: "paraformer-long-vad-punc",
    label: "PocketSphinx 英语模型（en-US）",
    recommend_long_audio: true,
    cached: true,
    active: true,
    ready_for_transcribe: true,
  },
];

const input = (overrides: Partial<BuildAsrEnvPresentationInput> = {}): BuildAsrEnvPresentationInput => ({
  health: "ok",
  healthDetail: "",
  caps: caps(),
  selectedHubModelId: DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
  catalogStatus: readyCatalog,
  asyncTranscribeCapable: true,
  ...overrides,
});

// Every word the engine views show at once: chip, banner, rows, and the model card's state,
// option and footer as the card builds them.
function everythingShown(p: AsrEnvPresentation, given: BuildAsrEnvPresentationInput): string[] {
  const engineAnswers = p.health !== "error" && given.caps !== null;
  const card = buildAsrCatalogPresentation({
    caps: given.caps,
    catalogStatus: given.catalogStatus ?? null,
    selectedHubModelId: given.selectedHubModelId ?? DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
    prepareBusy: false,
    prepareCancelling: false,
    prepareProgress: 0,
    jobLabel: "",
    shippedModelSetup: true,
    engineAnswers,
  });
  return [
    p.chipLabel,
    p.bannerTitle,
    p.bannerDetail,
    ...p.statusRows.map((row) => `${row.label} ${row.text}`),
    card.progressLabel,
    ...card.view.map((item) => catalogOptionText(item, true, engineAnswers)),
    card.modelsReady ? "当前模型已就绪，可直接转写。" : "",
  ];
}

describe("engine status once the engine stops answering", () => {
  const stale = { caps: null, catalogStatus: readyCatalog };
  test.each<[string, Partial<BuildAsrEnvPresentationInput>, string, Record<string, string>]>([
    ["idle stop", { health: "error", ...stale, supervisor: snapshot({ phase: "stopped" }) }, "ASR 已休眠", { env: "已休眠" }],
    ["lost engine", { health: "error", ...stale, supervisor: snapshot({ phase: "degraded", lastErrorCode: "health_lost" }) }, "ASR 未连接", { env: "连接失败" }],
    ["nothing listening", { health: "error", healthDetail: "无法连接 http://127.0.0.1:8741/health：refused", ...stale, supervisor: null }, "ASR 未连接", { env: "连接失败" }],
  ])("%s: no word says ready, and the rows wait for the engine", (_name, over, chipLabel, rows) => {
    const given = input(over);
    const p = buildAsrEnvPresentation(given);
    const shown = everythingShown(p, given);
    expect(p.chipLabel).toBe(chipLabel);
    for (const word of ["ASR 就绪", "可直接转写", "运行中", "已就绪", "未检测到", "可用"]) {
      expect(shown.filter((text) => text.includes(word))).toEqual([]);
    }
    expect(Object.fromEntries(p.statusRows.map((row) => [row.id, row.text]))).toEqual({
      ffmpeg: "待侧车恢复后检测",
      runtime: "待侧车恢复后检测",
      transcribe: "待侧车恢复后检测",
      ...rows,
    });
    expect(p.statusRows.filter((row) => row.id !== "env").every((row) => !row.ok && row.warn)).toBe(true);
    expect(shown).toContain("PocketSphinx 英语模型（en-US） · 本机 ASR 未运行");
    expect(shown).toContain("待侧车恢复后检测");
  });

  test("while the health is being read the rows say so", () => {
    const p = buildAsrEnvPresentation(input({ health: "checking", caps: null }));
    expect(p.statusRows.map((row) => row.text)).toEqual(["检测中", "检测中", "检测中", "检测中"]);
  });

  test("an answering, ready engine reads ready everywhere", () => {
    const given = input();
    const p = buildAsrEnvPresentation(given);
    const shown = everythingShown(p, given);
    expect(shown).toEqual(
      expect.arrayContaining(["ASR 就绪", "本机 ASR · 可直接转写", "运行时 PocketSphinx 就绪", "转写 所选模型可转写", "当前模型已就绪，可直接转写。"]),
    );
    expect(shown.some((text) => text.includes("待侧车恢复后检测"))).toBe(false);
  });
});

describe("following the supervisor", () => {
  test.each<[string, Partial<Parameters<typeof snapshot>[0]>, boolean]>([
    ["the same snapshot", {}, false],
    ["an idle stop", { phase: "stopped", lastTransitionMs: 5 }, true],
    ["a lost engine", { phase: "degraded", lastErrorCode: "health_lost", lastTransitionMs: 5 }, true],
    ["a new transition in the same phase", { lastTransitionMs: 9 }, true],
    ["a new application run", { runtimeSessionId: "t" }, true],
  ])("%s moves: %s", (_name, over, moved) => {
    expect(supervisorMoved(snapshot(), snapshot(over))).toBe(moved);
  });

  test("a failed background read counts as slow only while the supervisor holds or brings up an engine", () => {
    expect(supervisorVouchesForEngine(null)).toBe(true);
    for (const phase of ["ready", "unmanaged", "probing", "spawning", "warming", "stopping"] as const) {
      expect(supervisorVouchesForEngine(snapshot({ phase }))).toBe(true);
    }
    for (const phase of ["stopped", "degraded", "idle"] as const) {
      expect(supervisorVouchesForEngine(snapshot({ phase }))).toBe(false);
    }
  });
});

describe("texts name what the running engine reports", () => {
  const pocket = { engine: "PocketSphinx", model_label: "PocketSphinx 英语模型（en-US）" };

  test.each<[string, Record<string, unknown>, string, string]>([
    ["an engine that names itself", pocket, "PocketSphinx 就绪", "PocketSphinx 未就绪，请完成侧车连接或等待内置模型复制完成。"],
    ["another engine", { engine: "Vosk", model_label: "Vosk 小模型" }, "Vosk 就绪", "Vosk 未就绪，请完成侧车连接或等待内置模型复制完成。"],
    ["an engine that does not say", { engine: null, model_label: null }, "识别引擎就绪", "识别引擎未就绪，请完成侧车连接或等待内置模型复制完成。"],
  ])("%s", (_name, names, runtimeRow, notLoaded) => {
    const ready = buildAsrEnvPresentation(input({ caps: caps(names) }));
    expect(ready.statusRows.find((row) => row.id === "runtime")?.text).toBe(runtimeRow);
    const loading = buildAsrEnvPresentation(input({ caps: caps({ ...names, funasr_ready: false, selected_model_ready: false, funasr_required_models_cached: false }), catalogStatus: null }));
    expect(loading.bannerDetail).toBe(notLoaded);
    const all = [...everythingShown(ready, input({ caps: caps(names) })), loading.bannerDetail];
    expect(all.filter((text) => /FunASR|Paraformer/.test(text))).toEqual([]);
  });

  test.each<[string | null, string, string, string]>([
    [
      "PocketSphinx 英语模型（en-US）",
      "首次使用会自动从安装包复制内置 PocketSphinx 英语模型（en-US），无需联网或手动下载。",
      "首次使用会自动从安装包复制内置 PocketSphinx 英语模型（en-US）；若未完成，请重启应用。清除缓存后也会自动重新复制。",
      "内置 PocketSphinx 英语模型（en-US）已从安装包复制完成，可直接转写。",
    ],
    [
      null,
      "首次使用会自动从安装包复制内置语音模型，无需联网或手动下载。",
      "首次使用会自动从安装包复制内置语音模型；若未完成，请重启应用。清除缓存后也会自动重新复制。",
      "内置语音模型已从安装包复制完成，可直接转写。",
    ],
  ])("model %s", (model, intro, note, copied) => {
    expect(wizardIntro(model)).toBe(intro);
    expect(shippedModelCopyNote(model)).toBe(note);
    expect(withModelName(model, "内置", "已从安装包复制完成，可直接转写。")).toBe(copied);
  });

  test("a reported name is set off by spaces except beside punctuation", () => {
    expect(engineRuntimeLoaded("PocketSphinx")).toBe("PocketSphinx 运行时已加载（不含模型权重）");
    expect(engineRuntimeLoaded(" ")).toBe("识别引擎运行时已加载（不含模型权重）");
    expect(withEngineName("PocketSphinx", "超时：", "运行时未就绪")).toBe("超时：PocketSphinx 运行时未就绪");
    expect(withEngineName("PocketSphinx", "待", "就绪")).toBe("待 PocketSphinx 就绪");
    expect(withEngineName(null, "待", "就绪")).toBe("待识别引擎就绪");
  });
});

beforeEach(() => localStorage.clear());
