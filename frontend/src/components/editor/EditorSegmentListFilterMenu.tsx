// The segment list's filter menu in the workbench: stages, frozen and note criteria, and a reset
// while the filter is active. The filter itself, its rules and its storage live in its hook.
import type { ReactNode } from "react";
import { IconRefresh } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { TextStage } from "../../ipc/projectTypes";
import { formatSegmentListFilterTriggerLabel, type AnnotationFilter, type FrozenFilter, type SegmentListFilterState } from "../../services/editor/segmentListFilter";
import { normalizeSegmentTextStage, resolveSegmentStageLabels, TEXT_STAGES } from "../../services/editor/segmentStages";
import { STAGE_ICON_PATHS } from "../../services/editor/transcript/transcriptGutters";
import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";
import { WorkbenchOverflowMenu } from "./WorkbenchOverflowMenu";

export function SegmentStageIcon({ stage, className }: { stage?: unknown; className?: string }) {
  const s = normalizeSegmentTextStage(stage);
  return (
    <svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" className={className ? `seg-row-stage-chip--${s} ${className}` : `seg-row-stage-chip--${s}`}>
      <path d={STAGE_ICON_PATHS[s]} />
    </svg>
  );
}

export type EditorSegmentListFilterMenuProps = {
  filter: SegmentListFilterState;
  filteredCount: number;
  totalCount: number;
  busy: boolean;
  isActive: boolean;
  onToggleStage: (stage: TextStage) => void;
  onAnnotationChange: (choice: AnnotationFilter) => void;
  onFrozenChange: (choice: FrozenFilter) => void;
  onReset: () => void;
};

const FROZEN_CHOICES: [FrozenFilter, string][] = [["all", "全部"], ["frozen", "已冻结"], ["unfrozen", "未冻结"]];
const NOTE_CHOICES: [AnnotationFilter, string][] = [["all", "全部"], ["with", "有备注"], ["without", "无备注"]];

function Section({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <fieldset className="segment-filter-section">
      <legend className="segment-filter-legend">
        <span>{title}</span>
        <span className="segment-filter-hint">{hint}</span>
      </legend>
      {children}
    </fieldset>
  );
}

export function EditorSegmentListFilterMenu(p: EditorSegmentListFilterMenuProps) {
  if (p.totalCount <= 0) return null;
  const enabled = TEXT_STAGES.filter((s) => p.filter.stages[s]).length;
  const radios = <T extends string>(name: string, choices: [T, string][], value: T, onChange: (v: T) => void) =>
    choices.map(([v, label]) => (
      <label key={v} className="segment-filter-option">
        <input type="radio" name={name} checked={value === v} disabled={p.busy} onChange={() => onChange(v)} />
        {label}
      </label>
    ));
  return (
    <WorkbenchOverflowMenu
      label={formatSegmentListFilterTriggerLabel(p.filter, p.filteredCount, p.totalCount)}
      ariaLabel="语段列表筛选"
      engaged={p.isActive}
      align="end"
      panelMinWidth={172}
    >
      {(close) => (
        <div role="group" aria-label="语段筛选选项" className="segment-filter-panel">
          <Section title="阶段" hint={`${enabled}/${TEXT_STAGES.length}`}>
            {TEXT_STAGES.map((stage) => {
              const labels = resolveSegmentStageLabels(stage, stage === "finalized" ? "mark_only" : null);
              return (
                <label key={stage} className="segment-filter-option" title={labels.tooltip}>
                  <input type="checkbox" checked={p.filter.stages[stage]} disabled={p.busy} onChange={() => p.onToggleStage(stage)} />
                  <SegmentStageIcon stage={stage} />
                  {labels.category}
                </label>
              );
            })}
          </Section>
          <Section title="冻结" hint="单选">
            {radios("segment-filter-frozen", FROZEN_CHOICES, p.filter.frozen, p.onFrozenChange)}
          </Section>
          <Section title="备注" hint="单选">
            {radios("segment-filter-note", NOTE_CHOICES, p.filter.annotation, p.onAnnotationChange)}
          </Section>
          {p.isActive ? (
            <div className="segment-filter-footer">
              <button
                type="button"
                className={CONTROL_BTN_GHOST_COMPACT}
                disabled={p.busy}
                onClick={() => {
                  p.onReset();
                  close();
                }}
              >
                <IconRefresh size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
                重置筛选
              </button>
            </div>
          ) : null}
        </div>
      )}
    </WorkbenchOverflowMenu>
  );
}
