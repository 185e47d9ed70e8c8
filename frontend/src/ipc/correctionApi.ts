import { invoke } from "./core";
import { pickBoolean, pickNumber, pickString, recordList, type WireRecord } from "./wire";

export type CorrectionRuleRow = { wrong: string; right: string; hitCount: number; acceptedAsRule: boolean };
export type CorrectionMemoryEntryRow = CorrectionRuleRow & { updatedAtMs: number; isStable: boolean };
export type GlossaryLearnPromptRow = { afterText: string; hitCount: number; sampleBefore: string };

export type CorrectionMemorySavePayload = {
  wrong: string;
  right: string;
  acceptedAsRule: boolean;
  replaceWrong?: string;
  replaceRight?: string;
};

const STABLE_HIT_COUNT = 3;

export function normalizeCorrectionRuleRow(r: WireRecord): CorrectionRuleRow {
  return {
    wrong: pickString(r, "wrong") ?? "",
    right: pickString(r, "right") ?? "",
    hitCount: pickNumber(r, "hitCount", "hit_count") ?? 0,
    acceptedAsRule: pickBoolean(r, "acceptedAsRule", "accepted_as_rule") ?? false,
  };
}

export function normalizeCorrectionMemoryRow(r: WireRecord): CorrectionMemoryEntryRow {
  const rule = normalizeCorrectionRuleRow(r);
  return {
    ...rule,
    updatedAtMs: pickNumber(r, "updatedAtMs", "updated_at_ms") ?? 0,
    isStable: pickBoolean(r, "isStable", "is_stable") ?? (rule.acceptedAsRule || rule.hitCount >= STABLE_HIT_COUNT),
  };
}

export function normalizeGlossaryLearnPromptRow(r: WireRecord): GlossaryLearnPromptRow {
  return {
    afterText: pickString(r, "afterText", "after_text") ?? "",
    hitCount: pickNumber(r, "hitCount", "hit_count") ?? 0,
    sampleBefore: pickString(r, "sampleBefore", "sample_before") ?? "",
  };
}

export async function correctionStableRulesList(): Promise<CorrectionRuleRow[]> {
  return recordList(await invoke<unknown>("correction_stable_rules_list")).map(normalizeCorrectionRuleRow);
}

export async function correctionMemoryList(): Promise<CorrectionMemoryEntryRow[]> {
  return recordList(await invoke<unknown>("correction_memory_list")).map(normalizeCorrectionMemoryRow);
}

export async function correctionMemorySave(payload: CorrectionMemorySavePayload): Promise<void> {
  return invoke<void>("correction_memory_save", { payload });
}

export async function correctionMemoryDelete(wrong: string, right: string): Promise<void> {
  return invoke<void>("correction_memory_delete", { wrong, right });
}

export async function correctionAcceptRule(beforeText: string, afterText: string): Promise<void> {
  return invoke<void>("correction_accept_rule", { beforeText, afterText });
}

export async function correctionGlossaryLearnPrompts(): Promise<GlossaryLearnPromptRow[]> {
  return recordList(await invoke<unknown>("correction_glossary_learn_prompts")).map(normalizeGlossaryLearnPromptRow);
}

export async function correctionGlossaryMineCandidates(): Promise<GlossaryLearnPromptRow[]> {
  return recordList(await invoke<unknown>("correction_glossary_mine_candidates")).map(normalizeGlossaryLearnPromptRow);
}
