// Endpoint, time-out, credentials and the save / clear actions of the online settings page.
import { useEffect, useState } from "react";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import {
  clampSttOnlineTimeoutSec,
  getSttOnlineProviderDefinition,
  resolveSttOnlinePresetEndpointDisplay,
  STT_ONLINE_TIMEOUT_SEC_MAX,
  STT_ONLINE_TIMEOUT_SEC_MIN,
  sttOnlineProviderEndpointUserConfigurable,
} from "../../services/stt/sttOnlineProviderContract";
import type { EnvOnlineSttFormFields } from "../../services/stt/envOnlineSttPanelDraft";
import { OnlineSttField } from "./OnlineSttField";
import { OnlineSttRuntimeCredentialFields } from "./OnlineSttRuntimeCredentialFields";

export type OnlineSttRuntimeFormProps = {
  fields: EnvOnlineSttFormFields;
  keychainReady: boolean | undefined;
  disabled: boolean;
  onChange: (change: Partial<EnvOnlineSttFormFields>) => void;
  onSave: () => void;
  onClearSaved: () => void;
};

function authSummary(providerId: string): string {
  const def = getSttOnlineProviderDefinition(providerId);
  return def?.authStyle === "header" && def.headerName ? `HTTP 头 ${def.headerName}` : "标准令牌认证 / API 密钥";
}

function TimeoutField({ value, disabled, onCommit }: { value: number; disabled: boolean; onCommit: (sec: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const trimmed = text.trim();
    const sec = clampSttOnlineTimeoutSec(trimmed === "" ? Number.NaN : Number(trimmed));
    setText(String(sec));
    if (sec !== value) onCommit(sec);
  };
  return (
    <OnlineSttField
      label={`超时（秒，${STT_ONLINE_TIMEOUT_SEC_MIN}–${STT_ONLINE_TIMEOUT_SEC_MAX}）`}
      note="修改后需点击「保存在线配置」或「探测连接」才会用于转写。"
      type="number"
      min={STT_ONLINE_TIMEOUT_SEC_MIN}
      max={STT_ONLINE_TIMEOUT_SEC_MAX}
      step={1}
      value={text}
      disabled={disabled}
      onChange={(event) => setText(event.currentTarget.value)}
      onBlur={commit}
      onKeyDown={(event) => event.key === "Enter" && commit()}
    />
  );
}

export function OnlineSttRuntimeForm({ fields: f, keychainReady, disabled, onChange, onSave, onClearSaved }: OnlineSttRuntimeFormProps) {
  const def = getSttOnlineProviderDefinition(f.olProviderId);
  return (
    <section className="env-online-form" aria-label="在线 STT 配置">
      <p className="env-note">{`当前厂商：${def?.label ?? f.olProviderId} · 鉴权：${authSummary(f.olProviderId)}`}</p>
      {sttOnlineProviderEndpointUserConfigurable(f.olProviderId) ? (
        <OnlineSttField
          label="转写 POST 完整 URL"
          type="url"
          placeholder="https://your-gateway.example.com/v1/transcribe"
          value={f.olEndpoint}
          disabled={disabled}
          onChange={(event) => onChange({ olEndpoint: event.currentTarget.value })}
        />
      ) : (
        <div className="env-online-field">
          <span className="env-pref-row-label">预置转写端点</span>
          <code className="env-online-preset-endpoint">{resolveSttOnlinePresetEndpointDisplay(f.olProviderId)}</code>
          <p className="env-note">无需填 URL，保存凭证即可。</p>
        </div>
      )}
      <TimeoutField value={f.olTimeoutSec} disabled={disabled} onCommit={(sec) => onChange({ olTimeoutSec: sec })} />
      <OnlineSttRuntimeCredentialFields fields={f} keychainReady={keychainReady} disabled={disabled} onChange={onChange} onClearSaved={onClearSaved} />
      <div className="env-online-actions">
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={disabled || (!f.savedApiKeyId && !f.savedApiSecretId)} onClick={onClearSaved}>
          清除已保存密钥
        </button>
        <button type="button" className={CONTROL_BTN_PRIMARY} disabled={disabled} onClick={onSave}>
          保存在线配置
        </button>
      </div>
    </section>
  );
}
