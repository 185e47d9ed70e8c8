// The row between the waveform and the segment list: listening on the left (the playback controls),
// editing in the middle (transcribe, rule correction, smart revision, find and replace, the list
// filter). Below 1,024 px the three editing tools after transcribe fold into the "编辑" menu.
import { useState } from "react";
import { PENDING_FEATURE_REASONS } from "../../config/pendingCommands";
import type { SegmentListFilterController } from "../../hooks/useSegmentListFilter";
import { useWorkbenchToolbarCompactFromElement } from "../../hooks/useWorkbenchToolbarCompact";
import { CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { EditorPlaybackToolbar } from "./EditorPlaybackToolbar";
import { EditorSegmentListFilterMenu } from "./EditorSegmentListFilterMenu";
import { WorkbenchOverflowMenu } from "./WorkbenchOverflowMenu";

// `modelPreparing`: a local model preparation blocks the run of the current transcription source.
export type WorkbenchController = {
  busy: boolean;
  segmentCount: number;
  transcribing: boolean;
  modelPreparing: boolean;
  requestTranscribe?: () => void;
};

type EditingAction = { key: string; label: string; title: string; disabled: boolean };

// The folding tools: each is unavailable until its panel exists, and says so in its title.
export function workbenchEditingActions(busy: boolean): EditingAction[] {
  const blocked = (label: string, reason: string): EditingAction => ({ key: label, label, title: busy ? "处理中" : reason, disabled: true });
  return [
    blocked("规则纠错", PENDING_FEATURE_REASONS.ruleCorrection),
    blocked("智能改稿", PENDING_FEATURE_REASONS.smartRevision),
    blocked("查找替换", PENDING_FEATURE_REASONS.findReplace),
  ];
}

export function EditorSegmentTranscribeActions({ controller, compactLayout }: { controller: WorkbenchController; compactLayout: boolean }) {
  const { busy, segmentCount, transcribing, modelPreparing, requestTranscribe } = controller;
  const primary = segmentCount === 0 && !transcribing && !modelPreparing && !busy;
  const actions = workbenchEditingActions(busy);
  return (
    <div className="workbench-actions" role="group" aria-label="转录与编辑">
      <button
        type="button"
        className={primary ? CONTROL_BTN_PRIMARY_COMPACT : CONTROL_BTN_SECONDARY_COMPACT}
        aria-label="自动转录"
        disabled={busy || modelPreparing || !requestTranscribe}
        title={modelPreparing ? "模型准备中，请稍候" : "打开对话框：选择本机或在线来源并开始转录"}
        onClick={requestTranscribe}
      >
        {modelPreparing ? "模型准备中..." : "自动转录"}
      </button>
      {compactLayout ? (
        <WorkbenchOverflowMenu label="编辑" ariaLabel="编辑菜单">
          {actions.map((a) => (
            <button key={a.key} type="button" role="menuitem" className="workbench-menu-item" aria-label={a.label} title={a.title} disabled={a.disabled}>
              {a.label}
            </button>
          ))}
        </WorkbenchOverflowMenu>
      ) : (
        actions.map((a) => (
          <button key={a.key} type="button" className={CONTROL_BTN_SECONDARY_COMPACT} aria-label={a.label} title={a.title} disabled={a.disabled}>
            {a.label}
          </button>
        ))
      )}
    </div>
  );
}

export type EditorWorkbenchToolbarProps = {
  controller: WorkbenchController;
  hasAudio: boolean;
  filter: SegmentListFilterController;
  forceCompact?: boolean;
};

export function EditorWorkbenchToolbar({ controller, hasAudio, filter, forceCompact }: EditorWorkbenchToolbarProps) {
  const [track, setTrack] = useState<HTMLDivElement | null>(null);
  const measured = useWorkbenchToolbarCompactFromElement(track);
  const compact = forceCompact ?? measured;
  const total = controller.segmentCount;
  return (
    <div ref={setTrack} className="editor-workbench" role="toolbar" aria-label="工作台">
      {hasAudio ? (
        <div className="editor-workbench-zone editor-workbench-start">
          <EditorPlaybackToolbar busy={controller.busy} />
        </div>
      ) : null}
      <div className="editor-workbench-zone editor-workbench-middle">
        <EditorSegmentTranscribeActions controller={controller} compactLayout={compact} />
        {total > 0 ? (
          <EditorSegmentListFilterMenu
            filter={filter.filter}
            filteredCount={filter.projection.indices.length}
            totalCount={total}
            busy={controller.busy}
            isActive={filter.active}
            onToggleStage={filter.toggleStage}
            onAnnotationChange={filter.setAnnotation}
            onFrozenChange={filter.setFrozen}
            onReset={filter.reset}
          />
        ) : null}
      </div>
    </div>
  );
}
