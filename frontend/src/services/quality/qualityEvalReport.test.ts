import { describe, expect, test } from "vitest";
import type { QualityEvalReport, QualityEvalReportItem } from "../../ipc/qualityApi";
import { compareQualityReports, formatCerDelta, formatGateDelta, formatQualityCer, formatQualityPct, summarizeQualityReport } from "./qualityEvalReport";

const report = (items: QualityEvalReportItem[]): QualityEvalReport => ({ schemaVersion: "1", manifest: "m", asrBase: "b", items });
const gate = (termHitRate: number | null) => ({ id: "proper-noun-zhikong", cerChars: 0.1, termHitRate });

describe("summaries", () => {
  test("means skip non-finite values; errors count; a later gate item wins", () => {
    const s = summarizeQualityReport(
      report([
        { id: "a", cerChars: 0.2, termHitRate: 1, error: "超时" },
        { id: "b", cerChars: null, termHitRate: Number.NaN, skipped: "无音频" },
        gate(0.5),
        { id: "c", cerChars: 0.4 },
        gate(0.75),
      ]),
    );
    expect(s).toMatchObject({ itemCount: 5, errorCount: 1, gateTermHit: 0.75 });
    expect(s.meanCer).toBeCloseTo((0.2 + 0.1 + 0.4 + 0.1) / 4);
    expect(s.meanTermHit).toBeCloseTo((1 + 0.5 + 0.75) / 3);
  });

  test("all-null CER and a missing gate item give dashes", () => {
    const s = summarizeQualityReport(report([{ id: "a", cerChars: null }]));
    expect(formatQualityCer(s.meanCer)).toBe("—");
    expect(formatQualityPct(s.gateTermHit)).toBe("—");
    expect(formatGateDelta(compareQualityReports(report([{ id: "a" }]), report([gate(0.9)]))!.gateTermHitDelta)).toBe("—");
  });
});

describe("comparison and formats", () => {
  test.each([
    [0.9, 0.85, "+5.0 百分点"],
    [0.85, 0.9, "-5.0 百分点"],
    [0.5, 0.5, "+0.0 百分点"],
  ])("gate %s against %s shows %s", (now, base, text) => {
    expect(formatGateDelta(compareQualityReports(report([gate(now)]), report([gate(base)]))!.gateTermHitDelta)).toBe(text);
  });

  test("no baseline gives no delta; equal reports give +0.0000", () => {
    expect(compareQualityReports(report([gate(1)]), null)).toBeNull();
    expect(formatCerDelta(compareQualityReports(report([gate(1)]), report([gate(1)]))!.meanCerDelta)).toBe("+0.0000");
    expect(formatCerDelta(-0.01234)).toBe("-0.0123");
  });

  test.each([
    [0.875, "87.5%"],
    [null, "—"],
    [1, "100.0%"],
  ])("rate %s shows %s", (rate, text) => expect(formatQualityPct(rate)).toBe(text));
});
