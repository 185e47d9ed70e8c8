// The import dialog of a lexicon bundle with conflicts: one choice per conflicting entry.
import type { LexiconBundleConflict } from "../../ipc/lexiconBundleApi";
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import type { BundleChoice } from "../../controllers/glossary/useLexiconBundleController";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_SELECT_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

const TERM_CHOICES: readonly [BundleChoice, string][] = [
  ["local", "保留本地"],
  ["bundle", "使用包内"],
  ["merge_aliases", "合并别名"],
  ["skip", "跳过"],
];
const RULE_CHOICES: readonly [BundleChoice, string][] = [
  ["local", "保留本地规则"],
  ["bundle", "使用包内规则"],
  ["skip", "跳过"],
];

export const conflictChoiceOptions = (c: Pick<LexiconBundleConflict, "kind">) => (c.kind === "glossary" ? TERM_CHOICES : RULE_CHOICES);

export function LexiconBundleImportDialog({ p }: { p: GlossaryPageController }) {
  const { lex } = p;
  const pending = lex.pendingImport;
  const close = () => {
    if (!p.disabled) lex.cancelImport();
  };
  return (
    <CompactFloatingDialog
      id="lexicon-bundle-import-v1"
      title="导入词表包"
      open={pending !== null}
      onClose={close}
      canEscapeClose={() => !p.disabled}
      defaultWidth={520}
      fallbackHeight={480}
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={p.disabled} onClick={close}>取消</button>
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={p.disabled} onClick={() => void lex.applyImport()}>应用导入</button>
        </>
      }
    >
      <p className="glossary-summary-line">{lex.importSummary}</p>
      <ul className="glossary-conflict-list">
        {(pending?.preview.conflicts ?? []).map((c) => {
          const id = c.id ?? "";
          return (
            <li key={id} className="glossary-conflict-row">
              <p>{c.message ?? id}</p>
              <select
                className={CONTROL_SELECT_COMPACT}
                aria-label={`冲突处理方式：${id}`}
                value={lex.choices.get(id) ?? "local"}
                disabled={p.disabled}
                onChange={(e) => lex.setChoice(id, e.target.value as BundleChoice)}
              >
                {conflictChoiceOptions(c).map(([value, label]) => (
                  <option key={value} value={value}>{label}</option>
                ))}
              </select>
            </li>
          );
        })}
      </ul>
      {p.bundleError ? <p className="glossary-error" role="alert">{p.bundleError}</p> : null}
    </CompactFloatingDialog>
  );
}
