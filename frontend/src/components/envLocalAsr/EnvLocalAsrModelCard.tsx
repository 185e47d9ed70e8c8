import { isDefaultBundledAsrTarget } from "../../config/env";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { buildAsrCatalogPresentation, catalogOptionText, modelCardFooterNote } from "../../services/asr/asrModelCardPresentation";
import { shippedModelCopyNote } from "../../services/asr/engineNaming";
import { offeredRecognitionLanguages } from "../../services/asr/localAsrModelCatalog";
import { CONTROL_BTN_SECONDARY_COMPACT, CONTROL_SELECT_COMPACT } from "../../services/theme/styleConstants";
import { CspProgressFill } from "../csp/CspLayout";
import { EnvPrefRow } from "../env/EnvPrefBlocks";

export type EnvLocalAsrModelCardSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "asrCaps"
  | "asrKnownCaps"
  | "asrPresentation"
  | "localAsrModelCatalog"
  | "prepareModelBusy"
  | "prepareModelCancelling"
  | "prepareModelProgress"
  | "prepareModelFailure"
  | "prepareJobPresentation"
  | "funasrInstallMessage"
>;

function SelectRow(props: { label: string; value: string; disabled: boolean; onChange: (value: string) => void; options: { value: string; text: string }[] }) {
  return (
    <EnvPrefRow label={props.label}>
      <select
        className={CONTROL_SELECT_COMPACT}
        aria-label={props.label}
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
      >
        {props.options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.text}
          </option>
        ))}
      </select>
    </EnvPrefRow>
  );
}

// "转写模型": the selected model and language, the model's state with its bar, and the apply button.
export function EnvLocalAsrModelCard({ c }: { c: EnvLocalAsrModelCardSource }) {
  const catalog = c.localAsrModelCatalog;
  const shipped = isDefaultBundledAsrTarget();
  const running = c.prepareModelBusy || c.prepareModelCancelling;
  const engineAnswers = c.asrPresentation.health !== "error" && c.asrCaps !== null;
  const p = buildAsrCatalogPresentation({
    caps: c.asrCaps,
    catalogStatus: catalog.catalogStatus,
    selectedHubModelId: catalog.selectedHubModelId,
    prepareBusy: c.prepareModelBusy,
    prepareCancelling: c.prepareModelCancelling,
    prepareProgress: c.prepareModelProgress,
    jobLabel: c.prepareJobPresentation.label,
    shippedModelSetup: shipped,
    engineAnswers,
  });
  const locked = c.busy || running || catalog.applyBusy;
  const engineHub = c.asrCaps?.funasr_model_id?.trim() ?? "";
  return (
    <div className="env-asr-model-card">
      <SelectRow
        label="所选模型"
        value={catalog.selectedHubModelId}
        disabled={locked}
        onChange={catalog.setSelectedHubModelId}
        options={p.view.map((item) => ({ value: item.hub_model_id, text: catalogOptionText(item, shipped, engineAnswers) }))}
      />
      <SelectRow
        label="识别语言"
        value={catalog.recognitionLanguage}
        disabled={locked}
        onChange={catalog.setRecognitionLanguage}
        options={offeredRecognitionLanguages(c.asrKnownCaps?.recognition_languages, catalog.recognitionLanguage).map((language) => ({ value: language.id, text: language.label }))}
      />
      <div className="env-asr-model-state" aria-label="模型状态">
        <span className="env-pref-row-label">模型状态</span>
        <span className={p.tone === "success" ? "env-asr-model-state-label env-success" : "env-asr-model-state-label env-note"}>{p.progressLabel}</span>
        <CspProgressFill className="csp-progress-compact" percent={p.progress} />
        {running && c.funasrInstallMessage ? <p className="env-note env-asr-prepare-text">{c.funasrInstallMessage}</p> : null}
      </div>
      {engineAnswers && !p.sidecarMatchesSelection ? (
        <p className="env-note env-warning">
          {engineHub !== "" ? `已选 ${p.selectedLabel}，侧车 仍在 ${engineHub}。请先「应用并重启侧车」。` : `已选 ${p.selectedLabel}，侧车 未切换。请先「应用并重启侧车」。`}
        </p>
      ) : null}
      {c.prepareModelFailure ? (
        <div className="env-warning env-asr-prepare-failure" role="alert">
          <p>{c.prepareModelFailure.headline}</p>
          <ul>
            {c.prepareModelFailure.tips.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </div>
      ) : null}
      <div className="env-asr-model-footer">
        <p className="env-note">
          {modelCardFooterNote(p.modelsReady, c.asrPresentation.chipOk, engineAnswers, shippedModelCopyNote(c.asrCaps?.model_label))}
        </p>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={locked} onClick={() => void catalog.applySelectedModel()}>
          {catalog.applyBusy ? "正在应用…" : "应用并重启侧车"}
        </button>
      </div>
    </div>
  );
}
