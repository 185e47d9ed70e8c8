// The export dialog of a lexicon bundle: the preview's counts and cleanup hints, the stable-only
// switch and the optional source label.
import {
  formatLexiconBundleExportCleanupHints,
  formatLexiconBundleExportPreviewSummary,
} from "../../services/glossary/lexiconBundleTexts";
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import { CORRECTION_MEMORY_STABLE_HIT } from "../../services/glossary/correctionMemoryView";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

export function LexiconBundleExportDialog({ p }: { p: GlossaryPageController }) {
  const { lex } = p;
  const preview = lex.exportPreview;
  const close = () => {
    if (!p.disabled) lex.closeExport();
  };
  const header = lex.exportLoading
    ? "正在统计将导出的术语与规则…"
    : preview
      ? formatLexiconBundleExportPreviewSummary(preview, lex.stableOnly)
      : "无法加载导出预览";
  const hints = preview ? formatLexiconBundleExportCleanupHints(preview, lex.stableOnly) : [];
  return (
    <CompactFloatingDialog
      id="lexicon-bundle-export-v1"
      title="导出词表包"
      open={lex.exportOpen}
      onClose={close}
      canEscapeClose={() => !p.disabled}
      defaultWidth={460}
      fallbackHeight={420}
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={p.disabled} onClick={close}>取消</button>
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={lex.exportLoading || !preview || p.disabled} onClick={() => void lex.confirmExport()}>选择保存位置…</button>
        </>
      }
    >
      <p className="glossary-summary-line" role="status">{header}</p>
      <label className="glossary-check-field">
        <input type="checkbox" checked={lex.stableOnly} disabled={lex.exportLoading} onChange={(e) => lex.setStableOnly(e.target.checked)} />
        <span>{`仅导出稳定记忆（满 ${CORRECTION_MEMORY_STABLE_HIT} 次或已采纳）`}</span>
      </label>
      <label className="dialog-field">
        <span className="dialog-field-label">来源标签（可选）</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="例如：栏目 A / 用户 B" value={lex.sourceLabel} disabled={lex.exportLoading} onChange={(e) => lex.setSourceLabel(e.target.value)} />
      </label>
      {hints.length > 0 ? (
        <section className="glossary-bundle-hints">
          <h4>导出前建议关注</h4>
          <ul>
            {hints.map((h) => (
              <li key={h}>{h}</li>
            ))}
          </ul>
        </section>
      ) : preview ? (
        <p className="glossary-muted">未发现需清理的噪声记忆或同错形冲突。</p>
      ) : null}
      {p.bundleError ? <p className="glossary-error" role="alert">{p.bundleError}</p> : null}
    </CompactFloatingDialog>
  );
}
