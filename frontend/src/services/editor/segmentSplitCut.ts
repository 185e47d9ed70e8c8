// Where a split divides a segment's text: by the share of time before the split, moved to the
// nearest word boundary so that no word is cut in two. With the engine's word times the boundary
// nearest the split time in time wins; without them the nearest boundary in the text.

// One recognised word with its time, in seconds.
export type SegmentWordTime = { text: string; startSec: number; endSec: number };

// Characters that are words of their own: a cut may fall before or after any of them.
const CJK = /[\u3040-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/;
const WHITE = /\s/u;

const joinsWord = (ch: string | undefined) => ch !== undefined && !WHITE.test(ch) && !CJK.test(ch);

// A cut at i keeps words whole unless both neighbours belong to the same run of letters.
export const isWordBoundary = (text: string, i: number) => i <= 0 || i >= text.length || !(joinsWord(text[i - 1]) && joinsWord(text[i]));

// The boundary nearest to `at`, the earlier one on a tie.
export function nearestWordBoundary(text: string, at: number): number {
  const start = Math.min(Math.max(Math.round(at), 0), text.length);
  for (let d = 0; d <= text.length; d += 1) {
    if (start - d >= 0 && isWordBoundary(text, start - d)) return start - d;
    if (start + d <= text.length && isWordBoundary(text, start + d)) return start + d;
  }
  return start;
}

// The text position after each word, when every word is found in order in the text.
function locateWordEnds(text: string, words: readonly SegmentWordTime[]): number[] | null {
  const lower = text.toLowerCase();
  const ends: number[] = [];
  let from = 0;
  for (const w of words) {
    const needle = w.text.trim().toLowerCase();
    if (needle === "") return null;
    const at = lower.indexOf(needle, from);
    if (at < 0) return null;
    from = at + needle.length;
    ends.push(from);
  }
  return ends;
}

// The cut between the words whose gap lies nearest to t; none when the words do not match the text.
function cutFromWordTimes(text: string, t: number, words: readonly SegmentWordTime[]): number | null {
  const timed = words.filter((w) => Number.isFinite(w.startSec) && Number.isFinite(w.endSec));
  if (timed.length === 0) return null;
  const ends = locateWordEnds(text, timed);
  if (!ends) return null;
  // Gap k lies before word k (gap 0 before the first word, gap n after the last).
  const gapTime = (k: number) =>
    k === 0 ? timed[0].startSec : k === timed.length ? timed[k - 1].endSec : (timed[k - 1].endSec + timed[k].startSec) / 2;
  let best = 0;
  for (let k = 1; k <= timed.length; k += 1) if (Math.abs(gapTime(k) - t) < Math.abs(gapTime(best) - t)) best = k;
  return best === 0 ? 0 : best === timed.length ? text.length : ends[best - 1];
}

// The UTF-16 position at which a segment's text is cut for a split at t.
export function resolveSplitTextCut(segment: { start_sec: number; end_sec: number; text: string }, t: number, words?: readonly SegmentWordTime[]): number {
  const text = segment.text;
  if (words && words.length > 0) {
    const cut = cutFromWordTimes(text, t, words);
    if (cut !== null) return cut;
  }
  const span = segment.end_sec - segment.start_sec;
  const ratio = Math.min(1, Math.max(0, span > 0 ? (t - segment.start_sec) / span : 0));
  return nearestWordBoundary(text, text.length * ratio);
}
