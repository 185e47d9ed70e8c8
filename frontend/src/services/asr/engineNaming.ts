// What the texts call the local engine and its model: the names the running engine gives itself
// in "/health" ("engine", "model_label"); without them (no engine answers) the generic words.
import { lastAsrHealthResult } from "./asrHealthResult";

export const GENERIC_ENGINE_NAME = "识别引擎";
export const GENERIC_MODEL_NAME = "语音模型";

type Named = { engine?: string | null; model_label?: string | null } | null | undefined;

const reported = (text: string | null | undefined) => {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? null : trimmed;
};

export function reportedEngineName(caps: Named): string | null {
  return reported(caps?.engine);
}

export function reportedModelLabel(caps: Named): string | null {
  return reported(caps?.model_label);
}

// Full-width punctuation and brackets need no space beside a Latin name.
const TIGHT = /[\s，。；：！？、（）「」【】]/;

// "{before}{name}{rest}": a reported name (written in Latin letters) is set off from the Chinese
// beside it by spaces; the generic word runs on with it.
function named(name: string | null, generic: string, before: string, rest: string): string {
  if (name === null) return `${before}${generic}${rest}`;
  const lead = before === "" || TIGHT.test(before.at(-1)!) || TIGHT.test(name[0]!) ? "" : " ";
  const tail = rest === "" || TIGHT.test(rest[0]!) || TIGHT.test(name.at(-1)!) ? "" : " ";
  return `${before}${lead}${name}${tail}${rest}`;
}

export function withEngineName(engine: string | null | undefined, before: string, rest: string): string {
  return named(reported(engine), GENERIC_ENGINE_NAME, before, rest);
}

export function withModelName(model: string | null | undefined, before: string, rest: string): string {
  return named(reported(model), GENERIC_MODEL_NAME, before, rest);
}

// The names of the engine that answered the last health refresh.
export function lastReportedEngineNames(): { engine: string | null; model: string | null } {
  const caps = lastAsrHealthResult.getState()?.caps ?? null;
  return { engine: reportedEngineName(caps), model: reportedModelLabel(caps) };
}

// The model card's note on the shipped model when it is not ready yet.
export function shippedModelCopyNote(model: string | null | undefined): string {
  return withModelName(model, "首次使用会自动从安装包复制内置", "；若未完成，请重启应用。清除缓存后也会自动重新复制。");
}

// The wizard's opening line.
export function wizardIntro(model: string | null | undefined): string {
  return withModelName(model, "首次使用会自动从安装包复制内置", "，无需联网或手动下载。");
}

// The wizard's health step once the engine's runtime is loaded.
export function engineRuntimeLoaded(engine: string | null | undefined): string {
  return withEngineName(engine, "", "运行时已加载（不含模型权重）");
}
