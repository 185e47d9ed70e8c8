// The rule-correction preview over the editor: loading, the empty result and the list of changes with
// their tick boxes, the conflict callout, the health report and the read-only hints. It renders the
// controller's state; the change widget also serves the smart-revision preview.
import { useEffect, useState } from "react";
import type { CorrectionRulesDialogState } from "../../controllers/useCorrectionRulesController";
import { CORRECTION_MEMORY_STABLE_HIT, type LearningCorrectionHint } from "../../services/correction/lexiconHealth";
import { resolveTextChangeRowDisplay, type CorrectionHighlight, type CorrectionHintPair } from "../../services/editor/stageACorrection";
import { splitGraphemes } from "../../services/text/grapheme";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { readViewport } from "../../utils/viewport";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import { resolveEditorPreviewPanelBounds } from "../../services/panel/editorPreviewPanelBounds";
import { PanelAsyncProgress } from "../widgets/PanelAsyncProgress";
import { LexiconHealthPanel } from "../glossary/LexiconHealthPanel";
import { FloatingPanelSegmentList, FloatingPanelSegmentRow } from "./FloatingPanelSegmentRows";

export const CORRECTION_RULES_PREVIEW_ID = "correction-rules-preview-v1";
const LAYOUT_REVISION = 7;

type Part = { text: string; marked: boolean };

// Graphemes grouped into runs of the same mark state; spans past the end are cut there.
export function correctionTextParts(text: string, spans: readonly CorrectionHighlight[]): Part[] {
  const g = splitGraphemes(text);
  if (g.length === 0) return [{ text: "", marked: false }];
  const marked = g.map((_, i) => spans.some((s) => i >= s.startG && i < Math.min(s.endG, g.length)));
  const parts: Part[] = [];
  g.forEach((c, i) => {
    const last = parts[parts.length - 1];
    if (last && last.marked === marked[i]) last.text += c;
    else parts.push({ text: c, marked: marked[i] });
  });
  return parts.filter((p) => p.text !== "");
}

export type CorrectionRulesChangeTextProps = {
  beforeText: string;
  afterText: string;
  beforeHighlights: CorrectionHighlight[];
  afterHighlights: CorrectionHighlight[];
  variant: "snippet" | "wrap";
};

export function CorrectionRulesChangeText(p: CorrectionRulesChangeTextProps) {
  const render = (text: string, spans: CorrectionHighlight[], markClass: string) =>
    correctionTextParts(text, spans).map((part, i) =>
      part.marked ? (
        <mark key={i} className={markClass}>
          {part.text}
        </mark>
      ) : (
        <span key={i}>{part.text}</span>
      ),
    );
  return (
    <span className={`correction-change-text correction-change-${p.variant}`}>
      <span className="correction-change-line correction-change-before">{render(p.beforeText, p.beforeHighlights, "correction-change-removed")}</span>
      <span className="correction-change-line correction-rules-muted" aria-hidden="true">
        →
      </span>
      <span className="correction-change-line">{render(p.afterText, p.afterHighlights, "correction-change-added")}</span>
    </span>
  );
}

export type CorrectionRulesReadOnlyHintsDetailsProps = {
  learningHints: readonly LearningCorrectionHint[];
  transcribeHints: readonly CorrectionHintPair[];
  expanded: boolean;
  onExpandedChange: (expanded: boolean) => void;
};

function HintRow({ badge, title, before, after }: { badge: string; title: string; before: string; after: string }) {
  return (
    <li className="correction-rules-hint-row">
      <span className="correction-rules-hint-badge" title={title}>
        {badge}
      </span>
      <span className="correction-rules-hint-wrong">{before}</span>
      <span aria-hidden="true">→</span>
      <span>{after}</span>
    </li>
  );
}

export function CorrectionRulesReadOnlyHintsDetails({ learningHints, transcribeHints, expanded, onExpandedChange }: CorrectionRulesReadOnlyHintsDetailsProps) {
  const total = learningHints.length + transcribeHints.length;
  if (total === 0) return null;
  const both = learningHints.length > 0 && transcribeHints.length > 0;
  return (
    <details className="correction-rules-hints" open={expanded} onToggle={(e) => e.currentTarget.open !== expanded && onExpandedChange(e.currentTarget.open)}>
      <summary>
        {`只读提示（${total}）`}
        <span className="correction-rules-muted"> · 预览不会写回</span>
      </summary>
      <ul className="correction-rules-hints-list">
        {both ? <li className="correction-rules-muted">纠错记忆（学习中）</li> : null}
        {learningHints.map((h) => (
          <HintRow
            key={`l:${h.beforeText}:${h.afterText}`}
            badge={`${h.hitCount}/${CORRECTION_MEMORY_STABLE_HIT}`}
            title={`学习中，满 ${CORRECTION_MEMORY_STABLE_HIT} 次可升为稳定规则`}
            before={h.beforeText}
            after={h.afterText}
          />
        ))}
        {both ? <li className="correction-rules-muted">转写规则提示</li> : null}
        {transcribeHints.map((h) => (
          <HintRow key={`t:${h.beforeText}:${h.afterText}`} badge="转写" title="转写附带提示，本预览不会写回" before={h.beforeText} after={h.afterText} />
        ))}
      </ul>
    </details>
  );
}

export type CorrectionRulesPreviewDialogProps = {
  state: CorrectionRulesDialogState;
  busy: boolean;
  stableConflictMessage: string | null;
  previewFocusSegmentIdx: number | null;
  onCancel: () => void;
  onConfirm: () => void;
  onCloseEmpty: () => void;
  onToggleSegment: (segmentIdx: number) => void;
  onFocusSegment: (segmentIdx: number) => void;
};

export function CorrectionRulesPreviewDialog(props: CorrectionRulesPreviewDialogProps) {
  const { state, busy, previewFocusSegmentIdx } = props;
  const [healthExpanded, setHealthExpanded] = useState<boolean | undefined>(undefined);
  const [hintsExpanded, setHintsExpanded] = useState(false);
  const previewShown = state.phase === "preview";
  const closed = state.phase === "closed";
  // The two blocks start from their defaults at each opening.
  useEffect(() => {
    if (!closed) return;
    setHealthExpanded(undefined);
    setHintsExpanded(false);
  }, [closed]);
  useEffect(() => {
    if (!previewShown || previewFocusSegmentIdx === null) return;
    const frame = requestAnimationFrame(() =>
      document.getElementById(`correction-rules-preview-segment-${previewFocusSegmentIdx}`)?.scrollIntoView?.({ block: "nearest" }),
    );
    return () => cancelAnimationFrame(frame);
  }, [previewShown, previewFocusSegmentIdx]);
  if (state.phase === "closed") return null;

  const b = resolveEditorPreviewPanelBounds(readViewport());
  const fallback = Math.min(state.phase === "loading" ? 220 : state.phase === "empty" ? 280 : b.initialHeight, b.maxHeight);
  const close = () => {
    if (!busy) props.onCancel();
  };
  const hints = (s: Extract<CorrectionRulesDialogState, { phase: "preview" | "empty" }>) => (
    <>
      <LexiconHealthPanel report={s.lexiconHealth} expanded={healthExpanded} onExpandedChange={setHealthExpanded} />
      <CorrectionRulesReadOnlyHintsDetails
        learningHints={s.readOnlyLearningHints}
        transcribeHints={s.readOnlyTranscribeHints}
        expanded={hintsExpanded}
        onExpandedChange={setHintsExpanded}
      />
    </>
  );

  let body;
  let footer = null;
  if (state.phase === "loading") {
    body = <PanelAsyncProgress mode="busy" message="正在加载稳定纠错规则…" />;
  } else if (state.phase === "empty") {
    const after = state.trigger === "postTranscribe";
    body = (
      <div className="correction-rules-header">
        <p className="correction-rules-muted">
          {after
            ? "转写已落库。当前没有可应用的稳定纠错规则（需命中 ≥3 次或已采纳），或语段中无匹配项。"
            : "没有可用的稳定纠错规则（需命中 ≥3 次或已采纳），或当前语段中无匹配项。"}
        </p>
        {hints(state)}
        {after ? <p className="correction-rules-muted">可先用手动改正或查找替换继续改稿。</p> : null}
      </div>
    );
    footer = (
      <button type="button" className={CONTROL_BTN_SECONDARY} onClick={props.onCloseEmpty}>
        关闭
      </button>
    );
  } else {
    const selected = new Set(state.selectedSegmentIdxs);
    const scrollHeader = props.stableConflictMessage !== null || state.readOnlyLearningHints.length + state.readOnlyTranscribeHints.length > 0 || state.lexiconHealth.summaryLines.length > 0;
    body = (
      <>
        <div className={scrollHeader ? "correction-rules-header correction-rules-header-scroll" : "correction-rules-header"}>
          <p className="correction-rules-muted">
            {`共 ${state.ruleCount} 条规则， ${state.changes.length} 条语段有变更`}
            {state.hygieneTouchedCount > 0 ? ` （含文本清洗 ${state.hygieneTouchedCount} 段）` : ""}
            {" · 点击行定位语段"}
          </p>
          {props.stableConflictMessage ? (
            <p className="correction-rules-callout" role="alert">
              {props.stableConflictMessage}
            </p>
          ) : null}
          {hints(state)}
        </div>
        <div className="compact-dialog-list compact-dialog-list-long">
          <FloatingPanelSegmentList rowCount={state.changes.length}>
            {state.changes.map((change) => {
              const focused = change.segmentIdx === previewFocusSegmentIdx;
              const display = resolveTextChangeRowDisplay(change.beforeText, change.afterText, focused);
              return (
                <FloatingPanelSegmentRow
                  key={change.segmentIdx}
                  id={`correction-rules-preview-segment-${change.segmentIdx}`}
                  segmentNumber={change.segmentNumber}
                  active={focused}
                  disabled={busy}
                  bodyLayout={focused ? "wrap" : "truncate"}
                  onClick={() => props.onFocusSegment(change.segmentIdx)}
                  trailing={
                    <input
                      type="checkbox"
                      aria-label={`包含语段 ${change.segmentNumber}`}
                      checked={selected.has(change.segmentIdx)}
                      disabled={busy}
                      onClick={(e) => e.stopPropagation()}
                      onChange={() => props.onToggleSegment(change.segmentIdx)}
                    />
                  }
                >
                  <CorrectionRulesChangeText {...display} />
                </FloatingPanelSegmentRow>
              );
            })}
          </FloatingPanelSegmentList>
        </div>
      </>
    );
    footer = (
      <>
        <span className="correction-rules-muted correction-rules-footer-count">{`将写回 ${selected.size} / ${state.changes.length} 条语段`}</span>
        <span className="find-replace-footer-group">
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={props.onCancel}>
            取消
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy || selected.size === 0 || props.stableConflictMessage !== null} onClick={props.onConfirm}>
            确认写回
          </button>
        </span>
      </>
    );
  }

  return (
    <CompactFloatingDialog
      id={CORRECTION_RULES_PREVIEW_ID}
      title={state.phase === "preview" ? "规则纠错预览" : "规则纠错"}
      open
      onClose={close}
      canEscapeClose={() => !busy}
      fallbackHeight={fallback}
      defaultWidth={b.defaultWidth}
      resolvedBounds={{ margin: b.margin, minWidth: b.minWidth, minHeight: 200, maxWidth: b.maxWidth, maxHeight: b.maxHeight }}
      fit={state.phase === "preview" ? "autoFit" : "staticFit"}
      shellPreset="findReplace"
      phaseKey={state.phase === "loading" || state.phase === "preview" ? state.phase : "empty"}
      layoutRev={LAYOUT_REVISION}
      footer={footer}
      footerAlign={state.phase === "preview" ? "between" : "end"}
    >
      {body}
    </CompactFloatingDialog>
  );
}
