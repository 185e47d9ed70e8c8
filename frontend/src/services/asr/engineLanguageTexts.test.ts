// What the 本机 ASR page and the start dialog say about languages and the engine's set-up, awake or
// asleep after an idle stop: the shipped engine here recognises English only, and sleeping changes
// nothing it can do, so the texts stay what they were while it answered.
import { describe, expect, test } from "vitest";
import { asrSetupReportFixture, engineHealthFixture, localRuntimeDiagnoseFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { parseAsrHealthJson, type AsrHealthCapabilities } from "./asrHealth";
import { buildAsrEnvPresentation, knownEngineCaps } from "./asrEnvPresentation";
import { modelCardFooterNote } from "./asrModelCardPresentation";
import { DEFAULT_LOCAL_ASR_HUB_MODEL_ID, localRecognitionLanguageLine, offeredRecognitionLanguages } from "./localAsrModelCatalog";
import type { LocalAsrRecognitionLanguage } from "./recognitionLanguage";
import { buildRuntimeInstallPresentation, isExternalSidecarSatisfyingSetup } from "./localAsrSetupWizardPresentation";

const englishEngine = (language: string): AsrHealthCapabilities =>
  parseAsrHealthJson(engineHealthFixture({ selected_model_ready: true, recognition_languages: ["en"], funasr_language: language }))!;

const ENGLISH_ONLY = "本机 ASR 只能识别英语，无法识别所选的中文录音。";

type State = "awake" | "asleep";
type Runtime = "installed" | "not installed";

// What the page and the start dialog show for a state, the app-data runtime record, and a chosen
// language; the engine last answered running `running`.
function shown(state: State, runtime: Runtime, chosen: LocalAsrRecognitionLanguage, running = "en") {
  const answer = englishEngine(running);
  const asleep = state === "asleep";
  const presentation = buildAsrEnvPresentation({
    health: asleep ? "error" : "ok",
    healthDetail: asleep ? "无法连接" : "",
    caps: asleep ? null : answer,
    selectedHubModelId: DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
    asyncTranscribeCapable: true,
    recognitionLanguage: chosen,
    supervisor: supervisorSnapshotFixture(asleep ? { phase: "stopped" } : {}),
  });
  const known = knownEngineCaps(asleep ? null : answer, presentation.sidecarIdleSleeping, answer);
  const report = asleep ? asrSetupReportFixture({ portStatus: "free" }, { healthReachable: false }) : asrSetupReportFixture();
  const record = localRuntimeDiagnoseFixture(
    { manifestConfigured: false },
    {},
    runtime === "installed" ? { status: "installed", version: "1.0.0", executablePath: "/d/local_runtime/asr-sidecar/kerno-asr-sidecar" } : {},
  );
  const wizard = buildRuntimeInstallPresentation(record, {
    externalSidecarReady: isExternalSidecarSatisfyingSetup(report, presentation.transcribeReady, presentation.sidecarIdleSleeping),
  });
  return {
    languages: offeredRecognitionLanguages(known?.recognition_languages, chosen).map((l) => l.label),
    startLine: localRecognitionLanguageLine(chosen, known?.recognition_languages),
    wizard: [wizard.statusLine, ...wizard.supplementalLines].join(" "),
    presentation,
  };
}

describe("language and set-up texts, awake or asleep", () => {
  const cases = (["awake", "asleep"] as const).flatMap((state) =>
    (["installed", "not installed"] as const).flatMap((runtime) => (["en", "auto", "zh"] as const).map((chosen) => [state, runtime, chosen] as const)),
  );

  test.each(cases)("%s, runtime %s, chosen %s", (state, runtime, chosen) => {
    const s = shown(state, runtime, chosen);
    const expected: Record<LocalAsrRecognitionLanguage, string[]> = {
      en: ["自动检测（本机只识别英语）", "英语"],
      auto: ["自动检测（本机只识别英语）", "英语"],
      zh: ["中文（本机 ASR 不支持）", "自动检测（本机只识别英语）", "英语"],
      ja: [],
      ko: [],
      yue: [],
    };
    expect(s.languages).toEqual(expected[chosen]);
    if (chosen === "zh") expect(s.startLine).toContain(`识别语言：中文（本机 ASR 不支持）。${ENGLISH_ONLY}`);
    else expect(s.startLine).not.toContain("不支持");
    // The engine that served is still the one that will serve: nothing reads as missing.
    expect(s.wizard).not.toMatch(/尚未安装|python -m kerno_asr/);
    if (runtime === "installed") expect(s.wizard).toContain("已安装 1.0.0");
  });

  test("on the 本机 ASR page a language waiting to be applied points at the button below, elsewhere at the page", () => {
    const { presentation } = shown("awake", "installed", "auto");
    expect(presentation.bannerDetail).toBe("识别语言已改为自动检测语言，尚未生效：请点击下方「应用并重启侧车」后再转写。");
    expect(presentation.blockReason).toBe("识别语言已改为自动检测语言，尚未生效：请在「环境 → 本机 ASR」点击「应用并重启侧车」后再转写。");
    expect(presentation.statusRows.find((r) => r.id === "transcribe")?.text).toBe("所选语言待应用");
  });

  test("on the page an unserved language points at the language choice below", () => {
    const { presentation } = shown("awake", "installed", "zh");
    expect(presentation.bannerDetail).toBe(`${ENGLISH_ONLY}请在「环境 → 在线 STT」配置在线服务转写这段录音，或在下方「识别语言」改选。`);
    expect(presentation.blockReason).toBe(`${ENGLISH_ONLY}请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。`);
    expect(presentation.statusRows.find((r) => r.id === "transcribe")?.text).toBe("不支持所选语言");
  });

  // The model card's footer and the 转写 row never disagree.
  test.each([
    ["zh", "en", false, "当前模型已就绪，但暂不可转写：见上方状态说明。"],
    ["auto", "en", false, "当前模型已就绪，但暂不可转写：见上方状态说明。"],
    ["en", "en", true, "当前模型已就绪，可直接转写。"],
  ] as const)("chosen %s on an engine running %s: 转写 row ok %s, footer %s", (chosen, running, ok, footer) => {
    const { presentation } = shown("awake", "installed", chosen, running);
    expect(presentation.statusRows.find((r) => r.id === "transcribe")?.ok).toBe(ok);
    expect(modelCardFooterNote(true, presentation.chipOk, true, "")).toBe(footer);
  });
});
