// The settings window's page "LLM 配置": the local/cloud switch, the cloud provider chips, the
// status banner with its detect or probe button, the connection form and the prompt editor.
// Everything it does comes from `useEnvLlmConfigPanel`.
import { useState } from "react";
import type { LlmPromptDefaults } from "../../ipc/postprocessApi";
import { useEnvLlmConfigPanel, type EnvLlmConfigPanelController } from "../../controllers/useEnvLlmConfigPanel";
import type { LlmOllamaTone } from "../../services/llm/llmEnvPresentation";
import { cloudLlmProviders, llmProviderChipLabel } from "../../services/llm/llmProviderCatalog";
import { normalizeLlmApiKeyId } from "../../services/llm/llmRuntimeStorage";
import {
  isSavedApiKeyMaskDisplayed,
  localSecretStoreReferenceMessage,
  normalizeSavedApiKeyInputChange,
  resolveSavedApiKeyInputDisplay,
  shouldClearSavedKeyFromMaskInput,
} from "../../services/secrets/savedApiKeyInput";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_BTN_SECONDARY_COMPACT, CONTROL_TEXT_INPUT, CONTROL_TEXTAREA } from "../../services/theme/styleConstants";
import "../../styles/llm.css";

const TONE_TOOLTIP: Record<LlmOllamaTone, string> = { ok: "连接就绪", warn: "待验证或未就绪", error: "未连接或未配置", idle: "检测中" };
const PRIMARY_CHIPS: readonly [string, string][] = [
  ["deepseek", "DeepSeek"],
  ["kimi", "Kimi"],
  ["qwen", "Qwen"],
];

const PROMPT_BLOCKS: readonly { title: string; hint: string; system: keyof LlmPromptDefaults; instructions: keyof LlmPromptDefaults; rows: number; open: boolean }[] = [
  { title: "智能改稿", hint: "转写后批量改字、补标点。词表、纠错规则与输入语段会自动追加。", system: "stageBSystem", instructions: "stageBInstructions", rows: 10, open: true },
  { title: "自动标点", hint: "单条语段补标点。相邻语段和当前正文会自动追加。", system: "autoPunctuateSystem", instructions: "autoPunctuateInstructions", rows: 5, open: false },
  {
    title: "导出润色",
    hint: "导出稿逐行润色。任务指令是模板，必须保留：{line_count}、{batch_note}、{rule_hints}、{body}。",
    system: "exportPolishSystem",
    instructions: "exportPolishInstructions",
    rows: 12,
    open: false,
  },
];

function ModeSwitch({ c }: { c: EnvLlmConfigPanelController }) {
  const tones = c.status.modeTones;
  const option = (local: boolean) => {
    const tone = local ? tones.local : tones.cloud;
    const label = local ? "本机 Ollama" : "云端 API";
    const on = c.localPreset === local;
    return (
      <button
        type="button"
        role="radio"
        aria-checked={on}
        aria-label={`${label}，${TONE_TOOLTIP[tone]}`}
        title={TONE_TOOLTIP[tone]}
        className={on ? "env-radio-card env-radio-card-on llm-mode-option" : "env-radio-card llm-mode-option"}
        disabled={c.formBusy}
        onClick={local ? c.chooseLocal : c.chooseCloud}
      >
        <span className="llm-mode-label">
          <span className={`status-dot status-tone-${tone}`} data-tone={tone} aria-hidden="true" />
          {label}
        </span>
      </button>
    );
  };
  return (
    <div className="env-radio-cards" role="radiogroup" aria-label="LLM 来源">
      {option(true)}
      {option(false)}
    </div>
  );
}

function ProviderChips({ c }: { c: EnvLlmConfigPanelController }) {
  const extras = cloudLlmProviders().filter((p) => !PRIMARY_CHIPS.some(([id]) => id === p.id));
  const [showMore, setShowMore] = useState(() => extras.some((p) => p.id === c.form.providerId));
  const chip = (id: string, label: string) => (
    <button key={id} type="button" className="llm-provider-chip" aria-pressed={c.form.providerId === id} disabled={c.formBusy} onClick={() => c.choosePreset(id)}>
      {label}
    </button>
  );
  return (
    <div className="llm-provider-chips" role="group" aria-label="云端厂商">
      {PRIMARY_CHIPS.map(([id, label]) => chip(id, label))}
      <button type="button" className="llm-provider-chip llm-provider-more" aria-expanded={showMore} onClick={() => setShowMore((v) => !v)}>
        更多…
      </button>
      {showMore ? extras.map((p) => chip(p.id, llmProviderChipLabel(p))) : null}
    </div>
  );
}

function StatusBanner({ c }: { c: EnvLlmConfigPanelController }) {
  const p = c.status.presentation;
  const local = p.mode === "local";
  const running = local ? c.status.detectBusy : c.probeBusy;
  const word = local ? "检测中" : "探测中";
  const title = running && !p.bannerTitle.includes("检测中") && !p.bannerTitle.includes("探测中") ? `${p.bannerTitle} · ${word}` : p.bannerTitle;
  const detail = running ? (local ? (p.bannerDetail.includes("正在检测") ? p.bannerDetail : "正在检测 127.0.0.1:11434…") : "正在探测连接…") : p.bannerDetail;
  const tone = running ? "warn" : p.tone;
  return (
    <div className={`env-asr-banner env-asr-banner-${tone}`} role="status" aria-label="LLM 状态">
      <div className="env-asr-banner-head">
        <span className={`status-dot status-tone-${tone}`} aria-hidden="true" />
        <h3 className="type-title env-asr-banner-title">{title}</h3>
        <span className={`llm-capability-badge ${p.capabilityBadgeClass}`}>{p.capabilityBadge}</span>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={c.formBusy || running} onClick={local ? c.detect : c.probe}>
          {local ? (running ? "检测中…" : "刷新 Ollama 检测") : running ? "探测中…" : "探测连接"}
        </button>
      </div>
      <p className="env-asr-banner-detail">{detail}</p>
    </div>
  );
}

function KeyField({ c }: { c: EnvLlmConfigPanelController }) {
  const keyState = { typed: c.apiKey, savedKeyId: c.savedApiKeyId, keyStoreReady: !c.keychain.checking && c.keychain.keychainReady };
  const maskShowing = isSavedApiKeyMaskDisplayed(keyState);
  const savedId = normalizeLlmApiKeyId(c.savedApiKeyId);
  return (
    <>
      <label className="llm-field">
        <span className="llm-field-label">API 密钥</span>
        <input
          type="password"
          className={CONTROL_TEXT_INPUT}
          placeholder="控制台创建后粘贴保存"
          autoComplete="off"
          value={resolveSavedApiKeyInputDisplay(keyState)}
          disabled={c.formBusy}
          onFocus={(e) => maskShowing && e.currentTarget.select()}
          onChange={(e) => {
            if (shouldClearSavedKeyFromMaskInput(e.target.value, maskShowing)) void c.clearSavedKey();
            else c.setApiKey(normalizeSavedApiKeyInputChange(e.target.value, maskShowing));
          }}
        />
      </label>
      <p className="env-note llm-key-status">{localSecretStoreReferenceMessage(savedId, c.keychain.checking ? null : c.keychain.keychainReady)}</p>
      {c.preset ? (
        <p className="env-note">
          {c.preset.intro}{" "}
          <a href={c.preset.docsUrl} target="_blank" rel="noreferrer">
            开放平台文档
          </a>
        </p>
      ) : null}
    </>
  );
}

function ConnectionForm({ c }: { c: EnvLlmConfigPanelController }) {
  const local = c.status.presentation.mode === "local";
  const listId = "llm-model-examples";
  return (
    <div className="llm-form">
      <label className="llm-field">
        <span className="llm-field-label">API 基址</span>
        <input className={CONTROL_TEXT_INPUT} value={c.form.baseUrl} placeholder={c.preset?.defaultBaseUrl} disabled={c.formBusy} onChange={(e) => c.setField("baseUrl", e.target.value)} />
      </label>
      {local ? <p className="env-note">须为 HTTPS；本地调试可用 http://127.0.0.1 或 localhost。</p> : null}
      <label className="llm-field">
        <span className="llm-field-label">模型 ID</span>
        <input className={CONTROL_TEXT_INPUT} list={listId} value={c.form.model} placeholder={c.preset?.defaultModel} disabled={c.formBusy} onChange={(e) => c.setField("model", e.target.value)} />
        <datalist id={listId}>
          {(c.preset?.modelExamples ?? []).map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </label>
      {c.localPreset ? <p className="env-note">本机 Ollama 不需要 API 密钥。模型 ID 须与 ollama list 一致（推荐 qwen2.5:7b）。</p> : <KeyField c={c} />}
      <div className="env-button-row">
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={c.formBusy} onClick={c.restorePresetDefaults}>
          恢复厂商默认
        </button>
        {!c.localPreset ? (
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={c.formBusy || !c.savedApiKeyId} onClick={() => void c.clearSavedKey()}>
            清除已保存密钥
          </button>
        ) : null}
        <button type="button" className={CONTROL_BTN_PRIMARY} disabled={c.formBusy} onClick={() => void c.save()}>
          {c.saveBusy ? "保存中…" : "保存配置"}
        </button>
      </div>
    </div>
  );
}

function PromptEditor({ c }: { c: EnvLlmConfigPanelController }) {
  const { prompts } = c;
  const changed = (field: keyof LlmPromptDefaults) => prompts.defaults !== null && (prompts.draft[field] ?? "").trim() !== prompts.defaults[field].trim();
  return (
    <section className="env-section" aria-label="提示词">
      <h2 className="type-title env-section-title">
        提示词 {prompts.customised ? <span className="llm-prompt-marker">已自定义</span> : null}
      </h2>
      <p className="env-note">查看并调整大模型使用的角色说明与任务指令。语段、词表、规则和分批信息仍由客户端自动补入。</p>
      {prompts.loadError ? <p className="env-note llm-prompt-error">{prompts.loadError}</p> : null}
      {PROMPT_BLOCKS.map((block) => (
        <details key={block.title} className="llm-prompt-block" open={block.open}>
          <summary>
            {block.title} {changed(block.system) || changed(block.instructions) ? <span className="llm-prompt-marker">已修改</span> : null}
          </summary>
          <p className="env-note">{block.hint}</p>
          {(
            [
              ["角色说明", block.system, 3],
              ["任务指令", block.instructions, block.rows],
            ] as const
          ).map(([label, field, rows]) => (
            <label key={field} className="llm-field">
              <span className="llm-field-label">{label}</span>
              <textarea
                className={`${CONTROL_TEXTAREA} llm-prompt-text`}
                aria-label={`${block.title} ${label}`}
                rows={rows}
                value={prompts.draft[field] ?? ""}
                disabled={prompts.defaults === null || c.formBusy}
                onChange={(e) => prompts.setField(field, e.target.value)}
              />
            </label>
          ))}
        </details>
      ))}
      <div className="env-button-row">
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={prompts.defaults === null || c.formBusy} onClick={prompts.resetAll}>
          恢复全部提示词默认
        </button>
      </div>
    </section>
  );
}

export function EnvLlmConfigPanelView({ c }: { c: EnvLlmConfigPanelController }) {
  return (
    <div className="env-page llm-config-page">
      <section className="env-section">
        <h2 className="type-title env-section-title">LLM 来源</h2>
        <ModeSwitch c={c} />
        {c.status.presentation.mode === "cloud" ? <ProviderChips key={c.form.providerId} c={c} /> : null}
        <StatusBanner c={c} />
        <ConnectionForm c={c} />
      </section>
      <PromptEditor c={c} />
    </div>
  );
}

export function EnvLlmConfigPanel({ busy = false }: { busy?: boolean }) {
  const c = useEnvLlmConfigPanel(busy);
  return <EnvLlmConfigPanelView c={c} />;
}
