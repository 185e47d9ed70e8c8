// The texts of the stage-B flow: error wording, the evidence summary of one change, the summary
// of dropped suggestions, the pack hint, the consent text and the loading panel's progress.
import type { GroundedLexiconOp, StageBLexiconDropStats } from "../../../ipc/postprocessApi";
import { ENV_NAV } from "../../env/envNav";
import { isPunctuationOnlyLineDiff } from "../../text/punctuationCompare";

export const STAGE_B_TITLE = "智能改稿";
export const STAGE_B_EMPTY_TEXT = "LLM 未对当前语段提出可写回的标点或改字建议。";

export function mapPostTranscribeStageBProofreadError(message: string): string {
  if (message.includes(STAGE_B_TITLE)) return message;
  return message.replaceAll("段界整理", STAGE_B_TITLE).replaceAll("词表校对", STAGE_B_TITLE).replaceAll("自动标点", STAGE_B_TITLE);
}

const EVIDENCE_LABELS: Record<string, string> = {
  punctuation: "标点",
  rule: "纠错记忆",
  glossary: "术语表",
  inconsistent_term: "术语统一",
  llm_homophone: "同音推测",
  homophone: "同音推测",
};

// Punctuation evidence speaks only for punctuation-only changes, every other kind only for the rest.
export function summarizeStageBEvidence(before: string, after: string, evidence: readonly GroundedLexiconOp["evidence"][]): string | undefined {
  const punctuationOnly = isPunctuationOnlyLineDiff(before, after);
  const parts = evidence
    .filter((e) => (e.type.trim().toLowerCase() === "punctuation") === punctuationOnly)
    .map((e) => {
      const type = e.type.trim().toLowerCase();
      const label = EVIDENCE_LABELS[type] ?? e.type;
      const ref = e.ref.trim();
      return ref ? `${label} · ${ref}` : label;
    });
  return parts.length > 0 ? parts.join("；") : undefined;
}

export type StageBDropSummary = { ignored: number; detail: string | undefined };

export function describeStageBDropSummary(stats: StageBLexiconDropStats): StageBDropSummary {
  const ignored = stats.parseMalformed + stats.invalid + stats.ungrounded + stats.evidenceMismatch;
  const parts = (
    [
      [stats.llmHomophone, `${stats.llmHomophone} 条同音推测已列入候选（无词表依据，请自行核对）`],
      [stats.parseMalformed, `JSON 结构不完整 ${stats.parseMalformed} 条`],
      [stats.invalid, `字段无效 ${stats.invalid} 条`],
      [stats.ungrounded, `改动过大或无法识别 ${stats.ungrounded} 条`],
      [stats.evidenceMismatch, `依据与改动不符 ${stats.evidenceMismatch} 条`],
    ] as const
  )
    .filter(([count]) => count > 0)
    .map(([, text]) => text);
  if (parts.length === 0) {
    return { ignored, detail: stats.unchanged > 0 ? `${stats.unchanged} 条 LLM 返回但未改动正文，未计入忽略。` : undefined };
  }
  let detail = `${parts.join("；")}。`;
  if (stats.unchanged > 0) detail += `另有 ${stats.unchanged} 条 LLM 返回但未改动正文。`;
  if (ignored > 0) detail += "其余已忽略。";
  return { ignored, detail };
}

export const emptyStageBDropStats = (): StageBLexiconDropStats => ({ parseMalformed: 0, unchanged: 0, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 });

export function addStageBDropStats(total: StageBLexiconDropStats, more: Partial<StageBLexiconDropStats> | undefined): StageBLexiconDropStats {
  const next = { ...total };
  for (const key of Object.keys(next) as (keyof StageBLexiconDropStats)[]) {
    const value = more?.[key];
    if (typeof value === "number" && Number.isFinite(value)) next[key] += value;
  }
  return next;
}

export function stageBPackTruncationHint(meta: { glossaryCount?: number; rulesCount?: number }): string {
  const counts =
    meta.glossaryCount !== undefined || meta.rulesCount !== undefined ? `（已载入术语 ${meta.glossaryCount ?? "?"} 条、规则 ${meta.rulesCount ?? "?"} 条）` : "";
  return `词表或纠错规则条目过多，本次请求仅携带部分 Pack 上下文${counts}。若改字候选偏少，可先完成「规则纠错」或精简热词与记忆。`;
}

export const stageBPendingStageAHint = (count: number) => `检测到 ${count} 条语段仍匹配稳定纠错规则，建议先使用「规则纠错」再智能改稿。`;

export const stageBConsentTitle = (loopback: boolean) => (loopback ? "将语段发送至本机 LLM" : "将语段发送至 LLM");

export const stageBConsentText = (count: number) =>
  `将对当前文件最多 ${count} 条有正文的语段请求标点与改字候选（按「${ENV_NAV.llm}」发送；一次请求合并标点与词表有据改字）。正文不会在未经确认的情况下被改写；不会合并或拆分语段。`;

export function stageBLoadingProgress(done: number, total: number): { batch: number; steps: number; percent: number } {
  const steps = Math.max(total, 1);
  const completed = Math.min(Math.max(done, 0), steps);
  const batch = completed < steps ? completed + 1 : steps;
  const percent = completed >= steps ? 100 : Math.min(99, Math.round((completed / steps) * 100));
  return { batch, steps, percent };
}
