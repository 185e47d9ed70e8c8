// AppID, APISecret, API key and accent of the online settings page; a saved secret shows as a mask.
import { OnlineSttField } from "./OnlineSttField";
import { normalizeSavedApiKeyInputChange, resolveSavedApiKeyInputDisplay, shouldClearSavedKeyFromMaskInput, isSavedApiKeyMaskDisplayed } from "../../services/secrets/savedApiKeyInput";
import { getSttOnlineProviderDefinition, SECRET_KEY_PREFIX } from "../../services/stt/sttOnlineProviderContract";
import type { EnvOnlineSttFormFields } from "../../services/stt/envOnlineSttPanelDraft";

export type OnlineSttRuntimeCredentialFieldsProps = {
  fields: EnvOnlineSttFormFields;
  keychainReady: boolean | undefined;
  disabled: boolean;
  onChange: (change: Partial<EnvOnlineSttFormFields>) => void;
  onClearSaved: () => void;
};

type SecretFieldProps = {
  label: string;
  placeholder: string;
  note?: string;
  typed: string;
  savedKeyId: string | undefined;
  keychainReady: boolean | undefined;
  disabled: boolean;
  onTyped: (value: string) => void;
  onClearSaved: () => void;
};

function SecretField(p: SecretFieldProps) {
  const state = { typed: p.typed, savedKeyId: p.savedKeyId, keyStoreReady: p.keychainReady === true };
  const masked = isSavedApiKeyMaskDisplayed(state);
  return (
    <OnlineSttField
      label={p.label}
      note={p.note}
      type="password"
      placeholder={p.placeholder}
      value={resolveSavedApiKeyInputDisplay(state)}
      disabled={p.disabled}
      onFocus={(event) => masked && event.currentTarget.select()}
      onChange={(event) => {
        const value = event.currentTarget.value;
        if (shouldClearSavedKeyFromMaskInput(value, masked)) p.onClearSaved();
        else p.onTyped(normalizeSavedApiKeyInputChange(value, masked));
      }}
    />
  );
}

function apiKeyFieldLabel(providerId: string): string {
  const def = getSttOnlineProviderDefinition(providerId);
  if (def?.credentialFieldLabel) return def.credentialFieldLabel;
  if (def?.authStyle === "header" && def.headerName) return `根凭证 / 令牌（HTTP 头 ${def.headerName}）`;
  return "根凭证 / API 密钥";
}

export function OnlineSttRuntimeCredentialFields({ fields: f, keychainReady, disabled, onChange, onClearSaved }: OnlineSttRuntimeCredentialFieldsProps) {
  const def = getSttOnlineProviderDefinition(f.olProviderId);
  return (
    <div className="env-online-credentials">
      {def?.requiresPersistedAppKey ? (
        <OnlineSttField
          label={def.persistedAppKeyFieldLabel ?? "应用标识（可持久化）"}
          type="text"
          placeholder="与控制台一致，保存在本机配置"
          value={f.olAppKey}
          disabled={disabled}
          onChange={(event) => onChange({ olAppKey: event.currentTarget.value })}
          note={
            def.requiresApiSecret ? (
              <>
                讯飞控制台三项须全部填写并保存：<strong> AppID、APISecret、APIKey</strong>。
              </>
            ) : undefined
          }
        />
      ) : null}
      {def?.requiresApiSecret ? (
        <SecretField
          label="APISecret"
          placeholder="控制台 APISecret"
          note="与 APIKey 配对；保存后写入本机密钥存储。"
          typed={f.olApiSecret}
          savedKeyId={f.savedApiSecretId}
          keychainReady={keychainReady}
          disabled={disabled}
          onTyped={(value) => onChange({ olApiSecret: value })}
          onClearSaved={onClearSaved}
        />
      ) : null}
      <SecretField
        label={apiKeyFieldLabel(f.olProviderId)}
        placeholder={def?.credentialPlaceholder ?? `${SECRET_KEY_PREFIX}… 或 Token`}
        note={def?.credentialHint}
        typed={f.olApiKey}
        savedKeyId={f.savedApiKeyId}
        keychainReady={keychainReady}
        disabled={disabled}
        onTyped={(value) => onChange({ olApiKey: value })}
        onClearSaved={onClearSaved}
      />
      {f.olProviderId === "iflytek-speed-asr" ? (
        <div className="env-online-field">
          <span className="env-pref-row-label">口音 / 方言</span>
          <p className="env-note">普通话（zh_cn 自动识别中英 + 202 种方言，无需手动选择）</p>
        </div>
      ) : null}
    </div>
  );
}
