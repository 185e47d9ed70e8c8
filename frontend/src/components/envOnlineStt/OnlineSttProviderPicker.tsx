// The provider chips of the online settings page with the chosen provider's notes and badges.
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import {
  getSttOnlineProviderDefinition,
  providerSupportsGlossaryBias,
  shortProviderLabel,
  sttOnlineProviderPickerOptions,
} from "../../services/stt/sttOnlineProviderContract";

export type OnlineSttProviderPickerProps = { providerId: string; disabled: boolean; onChange: (id: string) => void };

const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

export function OnlineSttProviderPicker({ providerId, disabled, onChange }: OnlineSttProviderPickerProps) {
  const def = getSttOnlineProviderDefinition(providerId);
  return (
    <section className="env-online-providers">
      <div className="env-online-chips" role="radiogroup" aria-label="在线 STT 厂商">
        {sttOnlineProviderPickerOptions().map((p) => (
          <button
            key={p.id}
            type="button"
            role="radio"
            aria-checked={p.id === providerId}
            className={p.id === providerId ? `${CONTROL_BTN_SECONDARY_COMPACT} env-online-chip env-online-chip-active` : `${CONTROL_BTN_SECONDARY_COMPACT} env-online-chip`}
            title={p.label}
            disabled={disabled}
            onClick={() => onChange(p.id)}
          >
            {shortProviderLabel(p.label)}
          </button>
        ))}
      </div>
      {def ? (
        <div className="env-online-provider-notes">
          <p className="env-note">{def.summary}</p>
          {def.billingNote ? <p className="env-note">{def.billingNote}</p> : null}
          <div className="env-online-badges">
            {def.experimental ? <span className="env-online-badge">实验</span> : null}
            {def.freeTierNote ? (
              <span className="env-online-badge" title={def.freeTierNote}>
                试用 / 免费额
              </span>
            ) : null}
            {providerSupportsGlossaryBias(def.id) ? (
              <span className="env-online-badge" title="转写时映射全局术语表">
                术语偏置
              </span>
            ) : null}
            {def.docsUrl ? (
              <span className="env-note">
                {"文档: "}
                <a href={def.docsUrl} target="_blank" rel="noopener noreferrer">
                  {hostOf(def.docsUrl)}
                </a>
              </span>
            ) : null}
          </div>
        </div>
      ) : null}
    </section>
  );
}
