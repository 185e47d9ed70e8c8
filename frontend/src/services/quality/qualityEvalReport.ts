// Summaries of a quality report, the difference from a baseline, and their display texts.
import { formatChineseDateTime } from "../text/chineseDateTime";
import type { QualityEvalReport } from "../../ipc/qualityApi";

export const QUALITY_GATE_ITEM_ID = "proper-noun-zhikong";

export type QualityEvalSummary = {
  itemCount: number;
  errorCount: number;
  meanCer: number | null;
  meanTermHit: number | null;
  gateItemId: string;
  gateTermHit: number | null;
};

export type QualityEvalDelta = { meanCerDelta: number | null; gateTermHitDelta: number | null };

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function summarizeQualityReport(report: QualityEvalReport): QualityEvalSummary {
  let errorCount = 0;
  const cer = { sum: 0, count: 0 };
  const hit = { sum: 0, count: 0 };
  let gateTermHit: number | null = null;
  for (const item of report.items) {
    if (item.error) errorCount += 1;
    if (finite(item.cerChars)) {
      cer.sum += item.cerChars;
      cer.count += 1;
    }
    if (finite(item.termHitRate)) {
      hit.sum += item.termHitRate;
      hit.count += 1;
    }
    if (item.id === QUALITY_GATE_ITEM_ID) gateTermHit = finite(item.termHitRate) ? item.termHitRate : null;
  }
  return {
    itemCount: report.items.length,
    errorCount,
    meanCer: cer.count > 0 ? cer.sum / cer.count : null,
    meanTermHit: hit.count > 0 ? hit.sum / hit.count : null,
    gateItemId: QUALITY_GATE_ITEM_ID,
    gateTermHit,
  };
}

const difference = (current: number | null, base: number | null) => (current !== null && base !== null ? current - base : null);

export function compareQualityReports(current: QualityEvalReport, baseline: QualityEvalReport | null): QualityEvalDelta | null {
  if (!baseline) return null;
  const now = summarizeQualityReport(current);
  const base = summarizeQualityReport(baseline);
  return { meanCerDelta: difference(now.meanCer, base.meanCer), gateTermHitDelta: difference(now.gateTermHit, base.gateTermHit) };
}

const NONE = "—";
const sign = (value: number) => (value >= 0 ? "+" : "");

export const formatQualityPct = (rate: number | null | undefined) => (finite(rate) ? `${(rate * 100).toFixed(1)}%` : NONE);
export const formatQualityCer = (cer: number | null | undefined) => (finite(cer) ? cer.toFixed(4) : NONE);
export const formatFinishedAt = (ms: number | null | undefined) => (finite(ms) ? formatChineseDateTime(ms) : NONE);
export const formatCerDelta = (delta: number | null) => (delta === null ? NONE : `${sign(delta)}${delta.toFixed(4)}`);
export const formatGateDelta = (delta: number | null) => (delta === null ? NONE : `${sign(delta)}${(delta * 100).toFixed(1)} 百分点`);
