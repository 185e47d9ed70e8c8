// "交付导出 Word": the layout mode and options of a delivery DOCX export.
import { useState } from "react";
import type { ProjectMetadata } from "../../ipc/projectTypes";
import { listDocxProjectMetadataPreviewLines, type DeliveryDocxExportRequest } from "../../services/exchange/deliveryDocxPlan";
import { DOCX_EXPORT_MODES, frozenLeftOutNote, type DocxExportMode } from "../../services/exchange/deliveryExportFormat";
import {
  assessExportPolishReadiness,
  exportModeRequiresLlmPolish,
  exportModeSupportsLlmPolish,
  exportWantsLlmPolish,
  resolveExportPolishBlockReason,
} from "../../services/exchange/exportPolishModes";
import { useLlmEnvStatus, useLlmRuntimeEpoch } from "../../controllers/useLlmEnvStatus";
import { CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { TopBarStatusIndicator } from "../widgets/TopBarStatusIndicator";
import { DeliveryOption } from "./DeliveryOption";

export type DeliveryExportDialogProps = {
  open: boolean;
  busy: boolean;
  project: ProjectMetadata | null;
  segments: readonly { text: string }[];
  // Frozen segments of the file, left out of the document.
  frozenCount: number;
  onClose: () => void;
  onExport: (request: DeliveryDocxExportRequest) => void;
  onOpenLlmSettings: () => void;
};

const POLISH_TEXT = {
  optional: { label: "大模型润色（可选）", hint: "仅改正文错别字与错误标点（标点优先检查）；超范围改写回退原文。自然段按语义合并且约 ≤300 字。导出时直接生成终稿。" },
  required: { label: "大模型润色（干净稿必选）", hint: "干净稿导出将自动经大模型整理错别字与标点，并按语义合段。" },
};

// Mounted only while open, so every opening starts from the defaults.
function DeliveryExportDialogBody(p: DeliveryExportDialogProps) {
  const [mode, setMode] = useState<DocxExportMode>("verbatim");
  const [withMetadata, setWithMetadata] = useState(false);
  const [llmPolish, setLlmPolish] = useState(false);
  const [withAppendix, setWithAppendix] = useState(false);
  const required = exportModeRequiresLlmPolish(mode);
  const textBlockReason = resolveExportPolishBlockReason(p.segments);
  // A blocked optional polish counts as not chosen, so the box cannot stay ticked while locked.
  const polishChosen = required || (llmPolish && textBlockReason === undefined);
  const wantsPolish = exportWantsLlmPolish(mode, polishChosen);
  const llm = useLlmEnvStatus(useLlmRuntimeEpoch()).presentation;
  const readiness = assessExportPolishReadiness(p.segments, mode, polishChosen, llm.blockReason);
  const metadataLines = listDocxProjectMetadataPreviewLines(p.project);
  const polishText = required ? POLISH_TEXT.required : POLISH_TEXT.optional;

  const chooseMode = (next: DocxExportMode) => {
    setMode(next);
    if (exportModeRequiresLlmPolish(next)) setLlmPolish(true);
    if (!exportModeSupportsLlmPolish(next)) setLlmPolish(false);
  };
  const close = () => {
    if (!p.busy) p.onClose();
  };
  const confirm = () => {
    p.onExport({ mode, includeRevisionAppendix: withAppendix, includeProjectMetadata: withMetadata, llmPolish: polishChosen });
  };

  return (
    <CompactFloatingDialog
      id="delivery-export-word-v2"
      title="交付导出 Word"
      open
      onClose={close}
      canEscapeClose={() => !p.busy}
      defaultWidth={440}
      fallbackHeight={480}
      bounds={{ minWidth: 360, minHeight: 380, maxWidth: 560, maxHeight: 720 }}
      fit="fill"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={close}>
            取消
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={p.busy || !readiness.canExport} onClick={confirm}>
            {p.busy ? "导出中…" : "导出 DOCX…"}
          </button>
        </>
      }
    >
      <p className="dialog-text">导出前将自动保存编辑器中未提交的语段正文，与当前波形列表一致。勾选大模型润色时，导出会直接生成终稿（无需预览）。</p>
      {p.frozenCount > 0 ? <p className="dialog-warning">{frozenLeftOutNote(p.frozenCount)}</p> : null}
      <section className="delivery-section" aria-label="版式">
        <h3 className="delivery-section-title">版式</h3>
        <div className="delivery-options" role="radiogroup" aria-label="版式">
          {DOCX_EXPORT_MODES.map((m) => (
            <DeliveryOption
              key={m.mode}
              type="radio"
              name="delivery-export-mode"
              label={m.label}
              hint={m.hint}
              checked={mode === m.mode}
              disabled={p.busy}
              onChange={() => chooseMode(m.mode)}
            />
          ))}
        </div>
      </section>
      <section className="delivery-section" aria-label="Word 抬头">
        <h3 className="delivery-section-title">Word 抬头</h3>
        <p className="delivery-option-hint">标题下方默认不写导出行。勾选后可追加 Hub「项目信息」中的场次字段。</p>
        <DeliveryOption
          type="checkbox"
          label="附带项目场次信息"
          hint="写入讲述人、时间、地点、主题、转录人；未填写的项自动省略。"
          checked={withMetadata}
          disabled={p.busy}
          onChange={setWithMetadata}
        />
        {withMetadata ? (
          <div className="delivery-metadata-preview" aria-label="将写入 Word 标题下方">
            <div className="delivery-option-label">将写入 Word 标题下方</div>
            {metadataLines.length > 0 ? (
              metadataLines.map((line) => <div key={line}>{line}</div>)
            ) : (
              <div className="delivery-option-hint">当前项目尚未填写场次信息；勾选后标题下方仍为空。请先在 Hub「项目信息」中填写。</div>
            )}
          </div>
        ) : null}
      </section>
      {exportModeSupportsLlmPolish(mode) ? (
        <section className="delivery-section" aria-label="大模型润色">
          <DeliveryOption
          type="checkbox"
            label={polishText.label}
            hint={polishText.hint}
            checked={polishChosen}
            disabled={p.busy || required || textBlockReason !== undefined}
            onChange={setLlmPolish}
          />
          {textBlockReason ? <p className="delivery-reason">{textBlockReason}</p> : null}
          {polishChosen ? (
            <TopBarStatusIndicator
              label={llm.chipLabel}
              ok={llm.ok}
              title={required ? llm.chipLabel : `${llm.chipLabel} · 点击打开 LLM 配置`}
              onClick={required ? undefined : p.onOpenLlmSettings}
              disabled={p.busy}
            />
          ) : null}
        </section>
      ) : null}
      <section className="delivery-section" aria-label="附录">
        <DeliveryOption type="checkbox" label="附加「修订摘要」附录" hint="摘录本项目近期编辑记录，非 Word 批注轨。" checked={withAppendix} disabled={p.busy} onChange={setWithAppendix} />
      </section>
      {wantsPolish && !readiness.canExport && !p.busy ? <p className="delivery-reason delivery-reason-error">{readiness.blockReason}</p> : null}
    </CompactFloatingDialog>
  );
}

export function DeliveryExportDialog(p: DeliveryExportDialogProps) {
  return p.open ? <DeliveryExportDialogBody {...p} /> : null;
}
