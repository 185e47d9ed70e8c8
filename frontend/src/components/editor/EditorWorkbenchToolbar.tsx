// The row between the waveform and the segment list: listening on the left (the playback controls),
// editing in the middle (transcribe, rule correction, smart revision, find and replace, the list
// filter). Below 1,024 px the three editing tools after transcribe fold into the "编辑" menu.
import { memo, useState } from "react";
import type { SegmentListFilterController } from "../../controllers/useSegmentListFilter";
import { useWorkbenchToolbarCompactFromElement } from "../../hooks/useWorkbenchToolbarCompact";
import { CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { captureTranscriptTextareaSelection, readTranscriptTextareaSelection } from "../../services/editor/transcriptSelectedText";
import { EditorPlaybackToolbar } from "./EditorPlaybackToolbar";
import { EditorSegmentListFilterMenu } from "./EditorSegmentListFilterMenu";
import { WorkbenchOverflowMenu } from "./WorkbenchOverflowMenu";

// `modelPreparing`: a local model preparation blocks the run of the current transcription source.
// `smartRevision`: the stage-B offer and the reason it cannot run now (shown as its title).
export type WorkbenchController = {
  busy: boolean;
  segmentCount: number;
  transcribing: boolean;
  modelPreparing: boolean;
  textTools: WorkbenchTextTools;
  smartRevision?: { offer: () => void; blockReason: string | undefined };
  requestTranscribe?: () => void;
};

// Rule correction and find and replace, from the editor's controllers.
export type WorkbenchTextTools = {
  correctionRulesPhase: "closed" | "loading" | "preview" | "empty";
  canApplyCorrectionRules: boolean;
  correctionRulesBlockReason: string | null;
  openCorrectionRulesManual: () => void;
  findReplacePhase: "closed" | "panel" | "replaceAllPreview";
  canFindReplace: boolean;
  findReplaceBlockReason: string | null;
  openFindReplace: (findText?: string) => void;
};

type EditingAction = { key: string; label: string; text: string; title: string; disabled: boolean; engaged: boolean; onPointerDown?: () => void; run?: () => void };

// The transcript's selected text, taken when the find button is pressed (the press takes the focus).
let findPressCapture = "";

// The folding tools: rule correction, smart revision and find and replace.
export function workbenchEditingActions(busy: boolean, tools: WorkbenchTextTools, smartRevision?: WorkbenchController["smartRevision"]): EditingAction[] {
  const blocked = (label: string, reason: string): EditingAction => ({ key: label, label, text: label, title: busy ? "处理中" : reason, disabled: true, engaged: false });
  const titleFor = (available: boolean, availableTitle: string, reason: string | null, fallback: string) => (busy ? "处理中" : available ? availableTitle : (reason ?? fallback));
  const rules: EditingAction = {
    key: "规则纠错",
    label: "规则纠错",
    text: tools.correctionRulesPhase === "loading" ? "处理中..." : "规则纠错",
    title: titleFor(tools.canApplyCorrectionRules, "按稳定纠错规则全文替换（预览后写回，不含 LLM）", tools.correctionRulesBlockReason, "规则纠错不可用"),
    disabled: !tools.canApplyCorrectionRules || tools.correctionRulesPhase === "loading",
    engaged: tools.correctionRulesPhase !== "closed",
    run: tools.openCorrectionRulesManual,
  };
  const find: EditingAction = {
    key: "查找替换",
    label: "查找替换",
    text: "查找替换",
    title: titleFor(tools.canFindReplace, `查找替换（${editorShortcutMenuHint("workflow.find")}）`, tools.findReplaceBlockReason, "查找替换不可用"),
    disabled: !tools.canFindReplace,
    engaged: tools.findReplacePhase !== "closed",
    onPointerDown: () => void (findPressCapture = captureTranscriptTextareaSelection()),
    run: () => {
      const seed = findPressCapture || readTranscriptTextareaSelection();
      findPressCapture = "";
      tools.openFindReplace(seed === "" ? undefined : seed);
    },
  };
  const smart: EditingAction = smartRevision
    ? { key: "智能改稿", label: "智能改稿", text: "智能改稿", title: busy ? "处理中" : (smartRevision.blockReason ?? "智能改稿：标点与词表有据改字"), disabled: busy, engaged: false, run: smartRevision.offer }
    : blocked("智能改稿", "智能改稿尚未接入");
  return [rules, smart, find];
}

export function EditorSegmentTranscribeActions({ controller, compactLayout }: { controller: WorkbenchController; compactLayout: boolean }) {
  const { busy, segmentCount, transcribing, modelPreparing, requestTranscribe } = controller;
  const primary = segmentCount === 0 && !transcribing && !modelPreparing && !busy;
  const actions = workbenchEditingActions(busy, controller.textTools, controller.smartRevision);
  const engagedClass = (a: EditingAction) => (a.engaged ? " workbench-action-engaged" : "");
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
        <WorkbenchOverflowMenu label="编辑" ariaLabel="编辑菜单" engaged={actions.some((a) => a.engaged)}>
          {(close) =>
            actions.map((a) => (
              <button
                key={a.key}
                type="button"
                role="menuitem"
                className={`workbench-menu-item${engagedClass(a)}`}
                aria-label={a.label}
                title={a.title}
                disabled={a.disabled}
                onPointerDown={a.onPointerDown}
                onClick={() => {
                  close();
                  a.run?.();
                }}
              >
                {a.text}
              </button>
            ))
          }
        </WorkbenchOverflowMenu>
      ) : (
        actions.map((a) => (
          <button
            key={a.key}
            type="button"
            className={`${CONTROL_BTN_SECONDARY_COMPACT}${engagedClass(a)}`}
            aria-label={a.label}
            title={a.title}
            disabled={a.disabled}
            onPointerDown={a.onPointerDown}
            onClick={a.run}
          >
            {a.text}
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

// Memoised: its props keep their identity while only segment texts change.
export const EditorWorkbenchToolbar = memo(function EditorWorkbenchToolbar({ controller, hasAudio, filter, forceCompact }: EditorWorkbenchToolbarProps) {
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
});
