// The "bundle" sub-workspace: export and import of lexicon bundles, with their dialogs.
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { GlossaryLines } from "./GlossaryShared";
import { LexiconBundleExportDialog } from "./LexiconBundleExportDialog";
import { LexiconBundleImportDialog } from "./LexiconBundleImportDialog";

export function GlossaryBundleWorkspace({ p }: { p: GlossaryPageController }) {
  return (
    <section className="glossary-bundle" aria-label="词表包">
      <h3>词表包</h3>
      <p>
        导出/导入 <code>kerno_lexicon_bundle.v1.json</code>，仅含术语表与纠错记忆，不含语段正文。适合小团队交换词表。
      </p>
      <div className="glossary-form-actions">
        <button type="button" className={CONTROL_BTN_PRIMARY} disabled={p.disabled} onClick={() => void p.lex.openExport()}>导出词表包…</button>
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={p.disabled} onClick={() => void p.lex.startImport()}>导入词表包…</button>
      </div>
      <GlossaryLines status={p.bundleStatus} error={p.bundleError} />
      <p className="glossary-muted">导出前可预览条数并过滤不稳定记忆；导入时若与本地词条冲突，将提示逐条选择保留或覆盖。</p>
      <LexiconBundleExportDialog p={p} />
      <LexiconBundleImportDialog p={p} />
    </section>
  );
}
