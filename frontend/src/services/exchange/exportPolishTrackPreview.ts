// Whether the DOCX export will mark a polished line with tracked insertions or deletions. Repeats
// the document writer's line and hunk rules, counted in graphemes with Unicode punctuation.
import { splitGraphemes } from "../text/grapheme";

const LCS_CELL_LIMIT = 2_500_000;
const HUNK_LIMIT = 10;
const SHORT_DELETION = 2;
const SHORT_INSERTION = 2;
const SMALL_DISTANCE = 4;
const SMALL_RATIO = 0.12;
const ORAL_FILLERS = new Set(Array.from("啊呃嗯喔噢呜哇鹅"));

type Op = "same" | "del" | "ins";

const STRIPPED = /[ \t\n\r\u3000\p{P}]/gu;
const WHITE_OR_PUNCT = /^[\s\p{P}\u3000]*$/u;

function stripForCompare(text: string): string[] {
  return splitGraphemes(text.replace(STRIPPED, ""));
}

export function collapseOralStutter(text: string): string {
  const g = splitGraphemes(text);
  const out: string[] = [];
  for (let i = 0; i < g.length; ) {
    let run = 1;
    while (i + run < g.length && g[i + run] === g[i]) run++;
    out.push(g[i]);
    i += run >= 3 ? run : 1;
  }
  return out.join("");
}

export function collapseOralFillerRuns(text: string): string {
  const out: string[] = [];
  for (const g of splitGraphemes(text)) {
    if (ORAL_FILLERS.has(g) && out[out.length - 1] === g) continue;
    out.push(g);
  }
  return out.join("");
}

const isStutterCleanup = (before: string, after: string) => collapseOralFillerRuns(collapseOralStutter(before)) === after;

function editOps(a: readonly string[], b: readonly string[]): Op[] {
  const n = a.length;
  const m = b.length;
  if (n * m > LCS_CELL_LIMIT) {
    let k = 0;
    while (k < n && k < m && a[k] === b[k]) k++;
    let s = 0;
    while (n - s > k && m - s > k && a[n - s - 1] === b[m - s - 1]) s++;
    return [
      ...Array<Op>(k).fill("same"),
      ...Array<Op>(n - s - k).fill("del"),
      ...Array<Op>(m - s - k).fill("ins"),
      ...Array<Op>(s).fill("same"),
    ];
  }
  const width = m + 1;
  const table = new Uint32Array((n + 1) * width);
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      table[i * width + j] = a[i - 1] === b[j - 1] ? table[(i - 1) * width + j - 1] + 1 : Math.max(table[(i - 1) * width + j], table[i * width + j - 1]);
    }
  }
  const ops: Op[] = [];
  let i = n;
  let j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
      ops.push("same");
      i--;
      j--;
    } else if (j === 0) {
      ops.push("del");
      i--;
    } else if (i === 0 || table[i * width + j - 1] >= table[(i - 1) * width + j]) {
      ops.push("ins");
      j--;
    } else {
      ops.push("del");
      i--;
    }
  }
  return ops.reverse();
}

function levenshtein(a: readonly string[], b: readonly string[]): number {
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++) {
      row.push(Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1)));
    }
    prev = row;
  }
  return prev[b.length];
}

function isSmallChange(before: string, after: string): boolean {
  const a = stripForCompare(before);
  const b = stripForCompare(after);
  const distance = levenshtein(a, b);
  return distance <= SMALL_DISTANCE || distance <= SMALL_RATIO * Math.max(a.length, b.length, 1);
}

type Hunk = { deleted: string[]; inserted: string[] };

function hunksOf(before: readonly string[], after: readonly string[]): Hunk[] {
  const hunks: Hunk[] = [];
  let open: Hunk | null = null;
  let i = 0;
  let j = 0;
  for (const op of editOps(before, after)) {
    if (op === "same") {
      open = null;
      i++;
      j++;
      continue;
    }
    if (!open) {
      open = { deleted: [], inserted: [] };
      hunks.push(open);
    }
    if (op === "del") open.deleted.push(before[i++]);
    else open.inserted.push(after[j++]);
  }
  return hunks;
}

function hunkIsMarked({ deleted, inserted }: Hunk): boolean {
  const d = deleted.join("");
  const s = inserted.join("");
  if (deleted.length === 0 && inserted.length === 0) return false;
  if (deleted.length + inserted.length > HUNK_LIMIT) return false;
  if (isStutterCleanup(d, s)) return true;
  if (WHITE_OR_PUNCT.test(d) && WHITE_OR_PUNCT.test(s)) return d !== s;
  if (inserted.length === 0) return deleted.length <= SHORT_DELETION;
  if (deleted.length === 0) return inserted.length <= SHORT_INSERTION;
  return isSmallChange(d, s);
}

export function lineWouldHaveWordTrackMarkup(before: string, after: string): boolean {
  if (before === after) return false;
  if (isStutterCleanup(before, after)) return true;
  const strippedBefore = stripForCompare(before).join("");
  if (strippedBefore === stripForCompare(after).join("")) return true;
  if (isSmallChange(before, after)) return true;
  return hunksOf(splitGraphemes(before), splitGraphemes(after)).some(hunkIsMarked);
}
