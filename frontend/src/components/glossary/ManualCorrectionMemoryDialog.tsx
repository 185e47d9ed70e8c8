// The dialog "纳入更正记忆" and the learn prompt "加入术语表？" that may follow it; mounted with the
// workspace's dialogs, errors go to the application's error line.
import { useGlossaryLearnPromptController, type GlossaryLearnPromptController } from "../../controllers/glossary/useGlossaryLearnPromptController";
import { useManualCorrectionMemoryDialog } from "../../controllers/glossary/useManualCorrectionMemoryDialog";
import { updateManualCorrectionMemoryDialog } from "../../services/glossary/manualCorrectionDialogStore";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";
import "../../styles/glossary.css";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

type Props = { busy: boolean; setError: (text: string) => void };

export function GlossaryLearnPromptDialog({ prompt, busy }: { prompt: GlossaryLearnPromptController; busy: boolean }) {
  return (
    <CompactFloatingDialog
      id="glossary-learn-prompt-v1"
      title="加入术语表？"
      open={prompt.rows !== null}
      onClose={prompt.close}
      defaultWidth={420}
      fallbackHeight={320}
    >
      <p className="glossary-hint">以下正词来自纠错记忆，已多次手改确认。加入术语表后，该写法会作为热词参与下次转写（错形不会进入热词）。</p>
      {(prompt.rows ?? []).map((row) => (
        <div key={row.afterText} className="glossary-learn-card">
          <p className="glossary-row-term">{`「${row.afterText}」`}</p>
          <p className="glossary-muted">
            {`已记录 ${row.hitCount} 次`}
            {row.sampleBefore !== "" ? ` · 例：${row.sampleBefore} → ${row.afterText}` : ""}
          </p>
          <div className="glossary-form-actions">
            <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={() => prompt.dismissCard(row.afterText)}>暂不</button>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy} onClick={() => void prompt.addToGlossary(row)}>加入术语表</button>
          </div>
        </div>
      ))}
    </CompactFloatingDialog>
  );
}

export function ManualCorrectionMemoryDialogs({ busy, setError }: Props) {
  const prompt = useGlossaryLearnPromptController(setError);
  const { state, confirm, cancel } = useManualCorrectionMemoryDialog(busy, setError, prompt.checkGlossaryLearnAfterSave);
  const open = state.kind === "confirm";
  return (
    <>
      <CompactFloatingDialog
        id="manual-correction-memory-v1"
        title="纳入更正记忆"
        open={open}
        onClose={cancel}
        defaultWidth={420}
        fallbackHeight={360}
        footer={
          <>
            <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={cancel}>取消</button>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy} onClick={() => void confirm()}>纳入记忆</button>
          </>
        }
      >
        {open ? (
          <div className="glossary-form">
            <p className="glossary-hint">开始学习这一对词。之后在稿中把错形改成正形，每次保存都会累计；满 3 次将自动加入术语表并可用于「纠错规则」。</p>
            <label className="dialog-field">
              <span className="dialog-field-label">错形（选中文本）</span>
              <input className={CONTROL_TEXT_INPUT} value={state.wrong} readOnly />
            </label>
            <label className="dialog-field">
              <span className="dialog-field-label">正确形式</span>
              <input
                className={CONTROL_TEXT_INPUT}
                autoFocus
                placeholder="输入应写入稿本的正形"
                value={state.right}
                onChange={(e) => updateManualCorrectionMemoryDialog({ right: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                    e.preventDefault();
                    void confirm();
                  }
                }}
              />
            </label>
            <label className="glossary-check-field">
              <input type="checkbox" checked={state.alsoAddToGlossary} onChange={(e) => updateManualCorrectionMemoryDialog({ alsoAddToGlossary: e.target.checked })} />
              <span>同时加入转写词汇表</span>
            </label>
            <p className="glossary-hint">使用正形作为 term，纳入下次转写热词</p>
          </div>
        ) : null}
      </CompactFloatingDialog>
      <GlossaryLearnPromptDialog prompt={prompt} busy={busy} />
    </>
  );
}
