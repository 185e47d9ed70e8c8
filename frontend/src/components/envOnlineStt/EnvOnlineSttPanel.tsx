// The settings page "在线 STT": provider, endpoint, time-out and secrets, save, clear and probe.
import { ICON_SIZE, ICON_STROKE, PRODUCT_ICON } from "../../config/productIcons";
import { useEnvOnlineSttPanel } from "../../controllers/useEnvOnlineSttPanel";
import { glossaryBiasSummaryForProviderId } from "../../services/stt/sttVocabularyBias";
import { sttKeychainReferenceMessage } from "../../services/stt/sttConnectionUi";
import { OnlineSttProviderPicker } from "./OnlineSttProviderPicker";
import { OnlineSttRuntimeForm } from "./OnlineSttRuntimeForm";
import { OnlineSttStatusBanner } from "./OnlineSttStatusBanner";
import { LOCAL_ENGINE_HOTWORDS_NOTE } from "../../services/glossary/glossaryTermList";

export type EnvOnlineSttPanelProps = { busy?: boolean; scrollAnchor?: string; onRuntimeChanged?: () => void };

const NOOP = () => undefined;

export function EnvOnlineSttPanel({ busy = false, scrollAnchor, onRuntimeChanged = NOOP }: EnvOnlineSttPanelProps) {
  const c = useEnvOnlineSttPanel(busy, onRuntimeChanged);
  const f = c.core.fields;
  const InfoIcon = PRODUCT_ICON.navAbout;
  const bias = glossaryBiasSummaryForProviderId(f.olProviderId);
  return (
    <div id="online-stt-provider" className="env-page env-online-page" data-scroll-anchor={scrollAnchor}>
      <h2 className="type-heading env-page-title">在线 STT</h2>
      <OnlineSttStatusBanner presentation={c.presentation} busy={c.probeBusy} disabled={c.formBusy} onRefresh={() => void c.probe()} />
      <OnlineSttProviderPicker providerId={f.olProviderId} disabled={c.formBusy} onChange={c.onProviderChange} />
      <OnlineSttRuntimeForm
        fields={f}
        keychainReady={c.keychainReady}
        disabled={c.formBusy}
        onChange={c.core.patch}
        onSave={() => void c.saveAndProbe()}
        onClearSaved={() => void c.clearSavedApiKey()}
      />
      <div className="env-online-trailing-note">
        <InfoIcon size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
        <div>
          <p className="env-note">内置厂商端点已预置；仅「自定义代理」需填 HTTPS URL。</p>
          <p className="env-note" data-testid="online-stt-key-line">
            {sttKeychainReferenceMessage(f.savedApiKeyId, c.keychainReady, f.olProviderId)}
          </p>
          <p className="env-note">{bias ? `${LOCAL_ENGINE_HOTWORDS_NOTE} ${bias}` : LOCAL_ENGINE_HOTWORDS_NOTE}</p>
        </div>
      </div>
    </div>
  );
}
