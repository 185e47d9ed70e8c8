// The find-and-replace panel over the editor: the search phase (fields, position line, result list,
// replace buttons) and the replace-all preview. It renders the controller's state and adds no keys of
// its own; Enter and its variants belong to the controller.
import { IconChevronDown, IconChevronUp, IconSearch } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { FindReplaceDialogState } from "../../controllers/useFindReplaceController";
import {
  EMPTY_TEXT_LABEL,
  FIND_REPLACE_FIND_INPUT_ID,
  FIND_REPLACE_PANEL_ID,
  FIND_REPLACE_PREVIEW_ID,
  FIND_REPLACE_REPLACE_INPUT_ID,
  matchPositionLabel,
} from "../../services/editor/findReplace";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { readViewport, type Viewport } from "../../utils/viewport";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import type { PanelBounds } from "../../services/panel/panelGeometry";
import { FloatingPanelSegmentList, FloatingPanelSegmentRow } from "./FloatingPanelSegmentRows";

const PANEL_LAYOUT_REVISION = 6;
const FALLBACK_HEIGHT = 360;

export function resolveFindReplacePanelBounds(viewport: Pick<Viewport, "width" | "height">) {
  const maxWidth = Math.min(640, Math.max(320, viewport.width - 32));
  const maxHeight = Math.min(720, Math.max(280, viewport.height - 32));
  return { margin: 16, maxWidth, maxHeight, minWidth: Math.min(400, maxWidth), defaultWidth: Math.min(480, maxWidth), previewWidth: Math.min(520, maxWidth) };
}

export type FindReplaceMatchTextProps = {
  text: string;
  charStart: number;
  charEnd: number;
  variant?: "block" | "inline" | "snippet";
  className?: string;
  highlightClassName?: string;
};

export function FindReplaceMatchText({ text, charStart, charEnd, variant = "block", className, highlightClassName }: FindReplaceMatchTextProps) {
  const start = Math.min(Math.max(0, charStart), text.length);
  const end = Math.min(Math.max(start, charEnd), text.length);
  const classes = [`find-match-text find-match-text-${variant}`, className].filter(Boolean).join(" ");
  const Tag = variant === "block" ? "p" : "span";
  if (start === end) return <Tag className={classes}>{text === "" ? EMPTY_TEXT_LABEL : text}</Tag>;
  return (
    <Tag className={classes}>
      {text.slice(0, start)}
      <mark className={highlightClassName ?? "find-match-mark"}>{text.slice(start, end)}</mark>
      {text.slice(end)}
    </Tag>
  );
}

export type FindReplaceDialogProps = {
  state: FindReplaceDialogState;
  busy: boolean;
  onClose: () => void;
  onFindChange: (text: string) => void;
  onReplaceChange: (text: string) => void;
  onRunSearch: () => void;
  onSelectMatch: (globalIndex: number) => void;
  onPrev: () => void;
  onNext: () => void;
  onReplaceCurrent: () => void;
  onReplaceAndNext: () => void;
  onRequestReplaceAll: () => void;
  onConfirmReplaceAll: () => void;
  onCancelReplaceAllPreview: () => void;
};

type PanelState = Extract<FindReplaceDialogState, { phase: "panel" }>;
type PreviewState = Extract<FindReplaceDialogState, { phase: "replaceAllPreview" }>;

export function FindReplaceDialogPanelFooter(p: { canAct: boolean; onReplaceCurrent: () => void; onReplaceAndNext: () => void; onRequestReplaceAll: () => void }) {
  return (
    <>
      <span className="find-replace-footer-group">
        <button type="button" className={CONTROL_BTN_SECONDARY} title="Ctrl + Enter 替换当前" disabled={!p.canAct} onClick={p.onReplaceCurrent}>
          替换当前
        </button>
        <button type="button" className={CONTROL_BTN_SECONDARY} title="Enter 替换并下一处" disabled={!p.canAct} onClick={p.onReplaceAndNext}>
          替换并下一处
        </button>
      </span>
      <button type="button" className={CONTROL_BTN_PRIMARY} disabled={!p.canAct} onClick={p.onRequestReplaceAll}>
        全部替换…
      </button>
    </>
  );
}

// Rows listed at first and added per press of the list's "more" button: thousands of rows would
// take seconds to lay out before the panel could show.
export const LISTED_ROWS_STEP = 200;

// How many of `total` rows to list: a step at first (again whenever `resetKey` changes), more on
// request, and always far enough to include the row at `mustInclude`.
function useListedRowCount(total: number, resetKey: unknown, mustInclude = -1) {
  const [requested, setRequested] = useState({ key: resetKey, count: LISTED_ROWS_STEP });
  const count = requested.key === resetKey ? requested.count : LISTED_ROWS_STEP;
  const listed = Math.min(total, Math.max(count, Math.ceil((mustInclude + 1) / LISTED_ROWS_STEP) * LISTED_ROWS_STEP));
  return { listed, more: () => setRequested({ key: resetKey, count: listed + LISTED_ROWS_STEP }) };
}

function MoreRowsButton({ listed, total, onMore }: { listed: number; total: number; onMore: () => void }) {
  if (listed >= total) return null;
  return (
    <button type="button" className={`${CONTROL_BTN_GHOST_COMPACT} find-replace-more-rows`} onClick={onMore}>
      {`再列出 ${Math.min(LISTED_ROWS_STEP, total - listed)} 处（还有 ${total - listed} 处未列出）`}
    </button>
  );
}

function positionLine(s: PanelState): string {
  if (s.searchPending) return "搜索中…";
  if (!s.searchCommitted) return "尚未查找";
  const label = matchPositionLabel(s.activeMatchIndex, s.matchCount);
  return s.matchCount > 0 ? `${label} · 点击行定位语段` : label;
}

export function FindReplaceDialogBody({ state: s, busy, ...p }: Omit<FindReplaceDialogProps, "state"> & { state: PanelState }) {
  const canAct = s.searchCommitted && s.matchCount > 0 && !busy;
  const active = s.activeMatchIndex;
  const rows = useListedRowCount(s.resultItems.length, s.committedFindQuery, active);
  useEffect(() => {
    if (active < 0) return;
    const frame = requestAnimationFrame(() => document.getElementById(`find-replace-match-${active}`)?.scrollIntoView?.({ block: "nearest" }));
    return () => cancelAnimationFrame(frame);
  }, [active]);
  return (
    <div className="find-replace-body">
      <label className="find-replace-field">
        <span className="find-replace-label">查找</span>
        <span className="find-replace-input-row">
          <input
            id={FIND_REPLACE_FIND_INPUT_ID}
            type="text"
            className="find-replace-input"
            value={s.findText}
            disabled={busy}
            autoComplete="off"
            onChange={(e) => p.onFindChange(e.target.value)}
          />
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} title="查找" aria-label="查找" disabled={s.findText === "" || busy} onClick={p.onRunSearch}>
            <IconSearch size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} title="上一处 (Shift+Enter)" aria-label="上一处" disabled={!canAct} onClick={p.onPrev}>
            <IconChevronUp size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} title="下一处" aria-label="下一处" disabled={!canAct} onClick={p.onNext}>
            <IconChevronDown size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
        </span>
      </label>
      <label className="find-replace-field">
        <span className="find-replace-label">替换为（可留空）</span>
        <input
          id={FIND_REPLACE_REPLACE_INPUT_ID}
          type="text"
          className="find-replace-input"
          value={s.replaceText}
          disabled={busy}
          autoComplete="off"
          onChange={(e) => p.onReplaceChange(e.target.value)}
        />
      </label>
      <p className="find-replace-position" role="status">
        {positionLine(s)}
      </p>
      {s.searchCommitted && !s.searchPending && s.matchCount === 0 ? <p className="find-replace-empty">{`未找到匹配「${s.committedFindQuery}」的语段。`}</p> : null}
      {s.searchCommitted && s.matchCount > 0 ? (
        <div className="find-replace-list compact-dialog-list">
          <FloatingPanelSegmentList rowCount={s.resultItems.length}>
            {s.resultItems.slice(0, rows.listed).map((item) => (
              <FloatingPanelSegmentRow
                key={item.globalIndex}
                id={`find-replace-match-${item.globalIndex}`}
                segmentNumber={item.segmentNumber}
                active={item.globalIndex === active}
                onClick={() => p.onSelectMatch(item.globalIndex)}
              >
                <FindReplaceMatchText text={item.displayText} charStart={item.highlightStart} charEnd={item.highlightEnd} variant="snippet" />
              </FloatingPanelSegmentRow>
            ))}
          </FloatingPanelSegmentList>
          <MoreRowsButton listed={rows.listed} total={s.resultItems.length} onMore={rows.more} />
        </div>
      ) : null}
    </div>
  );
}

export const reviewedDemotionNotice = (count: number) => `其中 ${count} 条已一校或定稿的语段会改动文本，保存后将退回“手改”。`;

// The two steps of a confirmed replace-all, as a bar the user sees move.
export const replaceAllApplyLabel = (step: "replace" | "save", matchCount: number) =>
  step === "replace" ? `正在替换 ${matchCount} 处…（1/2）` : `已替换 ${matchCount} 处，正在保存…（2/2）`;

function ReplaceAllApplyProgress({ step, matchCount }: { step: "replace" | "save"; matchCount: number }) {
  const label = replaceAllApplyLabel(step, matchCount);
  return (
    <div className="find-replace-apply-progress" role="status">
      <progress max={2} value={step === "replace" ? 0.5 : 1.5} aria-label={label} />
      <span>{label}</span>
    </div>
  );
}

function FindReplacePreviewBody({ state: s }: { state: PreviewState }) {
  const listed = useListedRowCount(s.rows.length, s.rows);
  return (
    <div className="find-replace-body">
      <p className="find-replace-preview-text">
        {`将替换 ${s.matchCount} 处「${s.findText}」→「${s.replaceText === "" ? EMPTY_TEXT_LABEL : s.replaceText}」。确认后将自动保存并写入纠错记忆（查找词与替换词不同时）。`}
      </p>
      {s.reviewedCount > 0 ? <p className="find-replace-preview-text find-replace-preview-reviewed" role="note">{reviewedDemotionNotice(s.reviewedCount)}</p> : null}
      {s.applying ? <ReplaceAllApplyProgress step={s.applying} matchCount={s.matchCount} /> : null}
      <div className="find-replace-list compact-dialog-list">
        <FloatingPanelSegmentList rowCount={s.rows.length}>
          {s.rows.slice(0, listed.listed).map((row) => (
            <FloatingPanelSegmentRow key={row.globalIndex} segmentNumber={row.segmentNumber}>
              <FindReplaceMatchText
                text={row.beforeDisplayText}
                charStart={row.beforeHighlightStart}
                charEnd={row.beforeHighlightEnd}
                variant="snippet"
                highlightClassName="find-match-mark find-match-mark-removed"
              />
              <span className="find-replace-arrow" aria-hidden="true">
                →
              </span>
              <FindReplaceMatchText text={row.afterDisplayText} charStart={row.afterHighlightStart} charEnd={row.afterHighlightEnd} variant="snippet" />
            </FloatingPanelSegmentRow>
          ))}
        </FloatingPanelSegmentList>
        <MoreRowsButton listed={listed.listed} total={s.rows.length} onMore={listed.more} />
      </div>
    </div>
  );
}

export function FindReplaceDialog(props: FindReplaceDialogProps) {
  const { state, busy } = props;
  if (state.phase === "closed") return null;
  const preview = state.phase === "replaceAllPreview";
  const b = resolveFindReplacePanelBounds(readViewport());
  const bounds: PanelBounds = { margin: b.margin, minWidth: b.minWidth, minHeight: 200, maxWidth: b.maxWidth, maxHeight: b.maxHeight };
  const close = () => {
    if (!busy) props.onClose();
  };
  const canAct = state.phase === "panel" && state.searchCommitted && state.matchCount > 0 && !busy;
  const footer = preview ? (
    <>
      <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={props.onCancelReplaceAllPreview}>
        返回
      </button>
      <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy || (preview && state.applying !== null)} onClick={props.onConfirmReplaceAll}>
        确认替换并保存
      </button>
    </>
  ) : (
    <FindReplaceDialogPanelFooter canAct={canAct} onReplaceCurrent={props.onReplaceCurrent} onReplaceAndNext={props.onReplaceAndNext} onRequestReplaceAll={props.onRequestReplaceAll} />
  );
  return (
    <CompactFloatingDialog
      id={preview ? FIND_REPLACE_PREVIEW_ID : FIND_REPLACE_PANEL_ID}
      title={preview ? "全部替换预览" : "查找替换"}
      open
      onClose={close}
      canEscapeClose={() => !busy}
      fallbackHeight={FALLBACK_HEIGHT}
      defaultWidth={preview ? b.previewWidth : b.defaultWidth}
      resolvedBounds={bounds}
      fit="autoFit"
      shellPreset="findReplace"
      phaseKey={preview ? "preview" : "panel"}
      layoutRev={PANEL_LAYOUT_REVISION}
      footer={footer}
      footerAlign={preview ? "end" : "between"}
    >
      {state.phase === "panel" ? <FindReplaceDialogBody {...props} state={state} /> : <FindReplacePreviewBody state={state as PreviewState} />}
    </CompactFloatingDialog>
  );
}
