// How the texts of two merged segments are joined: directly around CJK and full-width characters,
// with one space between other scripts, never with a line break.
const DIRECT_JOIN = /[\u3040-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/;

export function joinMergedSegmentTexts(first: string, second: string): string {
  const a = first.replace(/\s+$/u, "");
  const b = second.replace(/^\s+/u, "");
  if (a === "") return b;
  if (b === "") return a;
  return DIRECT_JOIN.test(a[a.length - 1]) || DIRECT_JOIN.test(b[0]) ? a + b : `${a} ${b}`;
}
