// A file's proofreading progress: draft, first proof and finalized parts of one track.
import type { FileSummary } from "../../ipc/projectTypes";
import { CspLayout } from "../csp/CspLayout";
import { formatHubFileStageLegend, formatLedgerStageLabel, hubFileStageCounts } from "../../services/library/projectFileDisplay";

export type HubFileTranscribeState = { kind: "running"; percent: number | null } | { kind: "queued" };

export type HubFileStageMeterProps = {
  file: Pick<FileSummary, "file_type" | "segment_count" | "first_proof_count" | "finalized_count">;
  variant: "ledger" | "default";
  transcribe?: HubFileTranscribeState | null;
};

const PARTS = [
  { key: "draft", tone: "neutral", label: "草稿" },
  { key: "firstProof", tone: "warning", label: "一校" },
  { key: "finalized", tone: "success", label: "定稿" },
] as const;

export function HubFileStageMeter({ file, variant, transcribe }: HubFileStageMeterProps) {
  const root = `stage-meter stage-meter-${variant}`;
  if (transcribe) {
    const running = transcribe.kind === "running";
    const label = !running ? "排队中" : transcribe.percent === null ? "转写中" : `转写中 ${Math.round(transcribe.percent)}%`;
    return (
      <span className={root}>
        <span className={running ? "stage-meter-track stage-meter-track-indeterminate" : "stage-meter-track"} />
        <span className="stage-meter-label">{label}</span>
      </span>
    );
  }
  const counts = hubFileStageCounts(file);
  if (counts.total === 0) {
    return (
      <span className={root}>
        {variant === "default" ? <span className="stage-meter-track stage-meter-track-empty" /> : null}
        <span className="stage-meter-label">{file.file_type === "text" ? "无语段" : "未转录"}</span>
      </span>
    );
  }
  const legend = formatHubFileStageLegend(counts);
  const shown = PARTS.filter((p) => counts[p.key] > 0);
  return (
    <span className={root} title={legend} aria-label={legend} role="img">
      <span className="stage-meter-track">
        {shown.map((p) => (
          <CspLayout key={p.key} as="span" className={`stage-meter-part stage-meter-part-${p.tone}`} layout={{ flexGrow: counts[p.key] }} />
        ))}
      </span>
      {variant === "ledger" ? (
        <span className="stage-meter-label">{formatLedgerStageLabel(counts)}</span>
      ) : (
        <span className="stage-meter-legend">
          {PARTS.map((p, i) => (
            <span key={p.key} className={`stage-meter-legend-${p.tone}`}>
              {i > 0 ? " · " : ""}
              {p.label} {counts[p.key]}
            </span>
          ))}
        </span>
      )}
    </span>
  );
}
