// The stage-B dialog: the one-time consent, the loading panel with batch progress, the preview of
// proposed changes to tick and write back, and the empty result. A click outside does nothing.
import { useEffect, useRef } from "react";
import type { PostTranscribeStageBController, PostTranscribeStageBDialogState } from "../../controllers/usePostTranscribeStageBController";
import type { PostTranscribeStageBSegmentChange } from "../../services/llm/stageB/runPostTranscribeStageBPreview";
import { STAGE_B_EMPTY_TEXT, stageBConsentText, stageBConsentTitle, stageBLoadingProgress } from "../../services/llm/stageB/stageBPresentation";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { extractSingleTextDiffParts } from "../../services/text/textDiff";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { PanelAsyncProgress } from "../widgets/PanelAsyncProgress";
import "../../styles/llm.css";

const SNIPPET_CONTEXT = 12;

// The before and after texts with the changed span marked; a snippet around it unless focused.
function ChangeText({ before, after, focused }: { before: string; after: string; focused: boolean }) {
  const parts = extractSingleTextDiffParts(before, after);
  if (!parts) return <span>{after || "（空）"}</span>;
  const prefix = focused || parts.prefix.length <= SNIPPET_CONTEXT ? parts.prefix : `…${parts.prefix.slice(-SNIPPET_CONTEXT)}`;
  const suffix = focused || parts.suffix.length <= SNIPPET_CONTEXT ? parts.suffix : `${parts.suffix.slice(0, SNIPPET_CONTEXT)}…`;
  return (
    <>
      <div className="stage-b-before" aria-label="原文">
        {prefix}
        {parts.removed ? <span className="stage-b-removed">{parts.removed}</span> : null}
        {suffix}
      </div>
      <div className="stage-b-after" aria-label="改稿">
        {prefix}
        {parts.inserted ? <mark className="stage-b-mark">{parts.inserted}</mark> : null}
        {suffix}
      </div>
    </>
  );
}

function ChangeRow({ change, selected, focused, c }: { change: PostTranscribeStageBSegmentChange; selected: boolean; focused: boolean; c: PostTranscribeStageBController }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (focused) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [focused]);
  return (
    <div ref={ref} className={focused ? "stage-b-change-row stage-b-change-row-focused" : "stage-b-change-row"} onClick={() => c.focusChange(change.segmentIdx)}>
      <div className="stage-b-change-head">
        <input
          type="checkbox"
          aria-label={`包含语段 ${change.segmentNumber}`}
          checked={selected}
          onClick={(e) => e.stopPropagation()}
          onChange={() => c.toggleChange(change.segmentIdx)}
        />
        <strong>#{change.segmentNumber}</strong>
        <span className="env-note">{change.timeLabel}</span>
        {change.evidenceSummary ? <span className="env-note">依据：{change.evidenceSummary}</span> : null}
      </div>
      <ChangeText before={change.beforeText} after={change.afterText} focused={focused} />
    </div>
  );
}

const hintsOf = (s: { pendingStageAHint?: string; packTruncationHint?: string }) =>
  [s.pendingStageAHint, s.packTruncationHint].filter((h): h is string => Boolean(h)).map((h) => (
    <p key={h} className="dialog-hint">
      {h}
    </p>
  ));

function dialogTitle(state: PostTranscribeStageBDialogState): string {
  if (state.phase === "consent") return stageBConsentTitle(state.loopback);
  return state.phase === "preview" ? "智能改稿预览" : "智能改稿";
}

export function PostTranscribeStageBDialog({ c, busy }: { c: PostTranscribeStageBController; busy: boolean }) {
  const state = c.dialog;
  if (state.phase === "closed") return null;
  let body: React.ReactNode = null;
  let footer: React.ReactNode = null;
  if (state.phase === "consent") {
    body = (
      <>
        {hintsOf(state)}
        <p className="dialog-hint">{stageBConsentText(state.segmentCount)}</p>
      </>
    );
    footer = (
      <>
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={c.cancel}>
          取消
        </button>
        <button type="button" className={CONTROL_BTN_PRIMARY} onClick={c.confirmConsent}>
          我已知晓，继续
        </button>
      </>
    );
  } else if (state.phase === "loading") {
    const progress = stageBLoadingProgress(state.done, state.total);
    body = (
      <>
        {hintsOf(state)}
        <PanelAsyncProgress
          mode="determinate"
          title="正在生成标点与改字候选…"
          stepDetail={`批次 ${progress.batch} / ${progress.steps}`}
          providerLabel={state.providerLabel}
          percent={progress.percent}
          onCancel={c.cancel}
        />
      </>
    );
  } else if (state.phase === "preview") {
    const selected = new Set(state.selectedSegmentIdxs);
    body = (
      <>
        {hintsOf(state)}
        <p className="dialog-hint">
          共 {state.changes.length} 条语段有改稿建议。暖色高亮为拟修改内容；含「同音推测」条目时请自行核对后再写回；勾选后点「确认写回」。
        </p>
        {state.dropDetail || state.droppedUngroundedOps > 0 ? (
          <p className="dialog-hint">
            {state.droppedUngroundedOps > 0 ? `已忽略 ${state.droppedUngroundedOps} 条建议。` : ""}
            {state.dropDetail ?? ""}
          </p>
        ) : null}
        {state.stepError ? <p className="dialog-hint dialog-error">{`${state.stepError} 已成功批次的候选仍可确认写回。`}</p> : null}
        <div className="stage-b-list" role="list" aria-label="改稿建议">
          {state.changes.map((change) => (
            <ChangeRow key={change.segmentIdx} change={change} selected={selected.has(change.segmentIdx)} focused={c.focusedIdx === change.segmentIdx} c={c} />
          ))}
        </div>
      </>
    );
    footer = (
      <>
        <span className="env-note">
          将写回 {state.selectedSegmentIdxs.length} / {state.changes.length} 条语段 · {state.provider}
        </span>
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={c.cancel}>
          取消
        </button>
        <button type="button" className={CONTROL_BTN_PRIMARY} disabled={state.selectedSegmentIdxs.length === 0 || busy} onClick={c.confirmWriteBack}>
          确认写回
        </button>
      </>
    );
  } else {
    body = (
      <>
        {hintsOf(state)}
        <p className="dialog-hint">{state.stepError ?? STAGE_B_EMPTY_TEXT}</p>
      </>
    );
    footer = (
      <button type="button" className={CONTROL_BTN_SECONDARY} onClick={c.cancel}>
        关闭
      </button>
    );
  }
  return (
    <CompactFloatingDialog
      id="post-transcribe-stage-b-v1"
      title={dialogTitle(state)}
      open
      onClose={c.cancel}
      onOverlayClose={() => undefined}
      defaultWidth={620}
      fallbackHeight={560}
      bounds={{ minWidth: 420, minHeight: 260, maxWidth: 900, maxHeight: 760 }}
      phaseKey={state.phase}
      footer={footer}
      footerAlign={state.phase === "preview" ? "between" : "end"}
    >
      <div className="dialog-form">{body}</div>
    </CompactFloatingDialog>
  );
}
