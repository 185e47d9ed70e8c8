// Rules for a correction pair the user gives by hand, and the texts of promoting right forms to
// the glossary.
import { splitGraphemes } from "../text/grapheme";

const NOISE = new Set(["，", "。", "！", "？", "；", "、", ",", ".", "!", "?", ";", ":", "："]);
const MAX_LEARN_GRAPHEMES = 8;

export type CorrectionLearnPair = { wrong: string; right: string };

const isNoise = (g: string) => NOISE.has(g) || /^\s$/u.test(g);

function stripNoise(text: string): string {
  return splitGraphemes(text).filter((g) => !isNoise(g)).join("");
}

// Both forms without white space and punctuation; null when that leaves nothing to learn.
export function normalizeCorrectionLearnPair(wrong: string, right: string): CorrectionLearnPair | null {
  const w = stripNoise(wrong);
  const r = stripNoise(right);
  return w === "" || r === "" || w === r ? null : { wrong: w, right: r };
}

function isHanCodePoint(cp: number): boolean {
  return (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x20000 && cp <= 0x2a6df);
}

const isSingleHan = (g: string) => [...g].length === 1 && isHanCodePoint(g.codePointAt(0) ?? 0);

export function shouldLearnInferredReplacement(pair: CorrectionLearnPair): boolean {
  const lettersOnly = (s: string) => /^[A-Za-z]+$/.test(s);
  if (lettersOnly(pair.wrong) || lettersOnly(pair.right)) return false;
  const w = splitGraphemes(pair.wrong);
  const r = splitGraphemes(pair.right);
  if (w.length > MAX_LEARN_GRAPHEMES || r.length > MAX_LEARN_GRAPHEMES) return false;
  return !(w.length === 1 && r.length === 1 && isSingleHan(w[0]) && isSingleHan(r[0]));
}

export function validateManualCorrectionMemoryPair(wrong: string, right: string): { ok: CorrectionLearnPair } | { error: string } {
  const w = wrong.trim();
  const r = right.trim();
  if (r === "") return { error: "请输入正确形式。" };
  if (w === r) return { error: "正确形式与选中文本相同。" };
  const pair = normalizeCorrectionLearnPair(w, r);
  if (!pair) return { error: "仅标点或空白无法纳入记忆。" };
  if (!shouldLearnInferredReplacement(pair)) return { error: "该词对不符合纳入记忆规则（如单字替换）。" };
  return { ok: pair };
}

export type PromoteToGlossaryResult = { added: string[]; alreadyInGlossary: string[]; failed: string[] };

export function formatPromoteToGlossaryToast(r: PromoteToGlossaryResult): string | null {
  if (r.added.length === 1) return `已将「${r.added[0]}」加入转写词汇表`;
  if (r.added.length > 1) return `已将 ${r.added.length} 个词条加入转写词汇表`;
  if (r.alreadyInGlossary.length === 1 && r.failed.length === 0) return `「${r.alreadyInGlossary[0]}」已在转写词汇表中`;
  if (r.alreadyInGlossary.length > 0 && r.failed.length === 0) return "所选词条已在转写词汇表中";
  if (r.failed.length > 0) return "部分词条未能加入转写词汇表，请稍后在术语库重试";
  return null;
}

// The duplicate-term refusal is recognised by its wording only.
export const isDuplicateTermMessage = (message: string) => message.includes("已存在");

// " · 例 before→after" when the sample differs from the right form.
export function sampleNoteSuffix(sampleBefore: string, afterText: string): string {
  return sampleBefore !== "" && sampleBefore !== afterText ? ` · 例 ${sampleBefore}→${afterText}` : "";
}
