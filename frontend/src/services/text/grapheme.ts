// Counting and cutting text by user-perceived characters.

let segmenter: Intl.Segmenter | null | undefined;

function graphemeSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) {
    segmenter = typeof Intl.Segmenter === "function" ? new Intl.Segmenter("zh", { granularity: "grapheme" }) : null;
  }
  return segmenter;
}

export function splitGraphemes(text: string): string[] {
  if (text === "") return [];
  const seg = graphemeSegmenter();
  if (!seg) return Array.from(text);
  return Array.from(seg.segment(text), (s) => s.segment);
}

export function graphemeCount(text: string): number {
  return splitGraphemes(text).length;
}

export function sliceGraphemes(text: string, start: number, end?: number): string {
  return splitGraphemes(text).slice(start, end).join("");
}

export function graphemeIndexToCodeUnitOffset(text: string, index: number): number {
  if (index <= 0) return 0;
  const graphemes = splitGraphemes(text);
  if (index >= graphemes.length) return text.length;
  let offset = 0;
  for (let i = 0; i < index; i++) offset += graphemes[i].length;
  return offset;
}
