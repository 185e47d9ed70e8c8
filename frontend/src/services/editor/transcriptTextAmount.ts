// How much text a transcript holds, in the unit its language is read in: characters (字) for a
// text written in Chinese or Japanese script, words (词) for one written only in spaced words,
// such as an English interview.
import { countTranscriptBodyCharacters } from "./transcriptRowMetrics";

export type TranscriptTextAmount = { chars: number; words: number; ideographic: boolean };

const IDEOGRAPHIC = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3400-\u9fff]/u;
// A word: letters or digits, joined inside by an apostrophe (don't, it's).
const WORD = /[\p{L}\p{N}][\p{L}\p{N}\p{M}]*(?:['’][\p{L}\p{N}\p{M}]+)*/gu;

export const EMPTY_TEXT_AMOUNT: TranscriptTextAmount = { chars: 0, words: 0, ideographic: false };

export function measureTranscriptText(text: string | null | undefined): TranscriptTextAmount {
  const t = text ?? "";
  return { chars: countTranscriptBodyCharacters(t), words: t.match(WORD)?.length ?? 0, ideographic: IDEOGRAPHIC.test(t) };
}

export function addTextAmounts(a: TranscriptTextAmount, b: TranscriptTextAmount): TranscriptTextAmount {
  return { chars: a.chars + b.chars, words: a.words + b.words, ideographic: a.ideographic || b.ideographic };
}

// One formatter for every call: building a number format is far dearer than using one.
const GROUPED = new Intl.NumberFormat("zh-CN");

// Words only when no segment holds ideographic script; a Chinese text with a few English words
// stays counted in characters.
export function formatTranscriptTextAmount(amount: TranscriptTextAmount): string {
  if (!amount.ideographic && amount.words > 0) return `${GROUPED.format(amount.words)} 词`;
  return `${GROUPED.format(amount.chars)} 字`;
}
