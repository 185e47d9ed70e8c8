// JSON of long lists written and read in slices, with the page given a turn between them, so that a
// 5,000-segment save or load never holds the page for longer than a slice. Short texts and lists go
// through JSON.stringify and JSON.parse at once. Not the transport: that is core.ts.
import { yieldToPage } from "../utils/yieldToPage";

// Elements written per slice, and text read per slice (characters).
const WRITE_SLICE = 250;
const READ_SLICE = 96 * 1024;
export const LONG_JSON_CHARS = 4 * READ_SLICE;

// A string the data cannot already hold in the same place: it stands for a list while the rest of
// the document is written or read in one go.
const placeholderFor = (name: string) => `\u0000kerno-slices-${name}-${Math.random().toString(36).slice(2)}`;

export const hasLongArray = (value: Record<string, unknown>): boolean =>
  Object.values(value).some((v) => Array.isArray(v) && v.length > WRITE_SLICE);

// `value` written as JSON, in parts whose concatenation is the text: each long array is written
// slice by slice. The replacer stands the long arrays in for placeholders, so it sees only the
// values around them, never the lists' own elements.
export async function stringifyInSlices(value: unknown, pause: () => Promise<void> = yieldToPage): Promise<string[]> {
  const lists: [string, unknown[]][] = [];
  let rest = JSON.stringify(value, (_key, v: unknown) => {
    if (!Array.isArray(v) || v.length <= WRITE_SLICE) return v;
    const placeholder = placeholderFor(String(lists.length));
    lists.push([JSON.stringify(placeholder), v]);
    return placeholder;
  });
  const parts: string[] = [];
  for (const [placeholder, list] of lists) {
    const at = rest.indexOf(placeholder);
    parts.push(rest.slice(0, at), "[");
    rest = rest.slice(at + placeholder.length);
    for (let i = 0; i < list.length; i += WRITE_SLICE) {
      await pause();
      const slice = JSON.stringify(list.slice(i, i + WRITE_SLICE));
      parts.push(i === 0 ? slice.slice(1, -1) : `,${slice.slice(1, -1)}`);
    }
    parts.push("]");
  }
  parts.push(rest);
  return parts;
}

type ArraySpan = { open: number; close: number; commas: number[] };

// The array of the text with the widest span, with the commas between its own elements; scanned in
// slices. Strings are skipped whole, so brackets and commas inside them do not count.
async function widestArray(text: string, pause: () => Promise<void>): Promise<ArraySpan | null> {
  const stack: { open: number; commas: number[] | null }[] = [];
  let widest: ArraySpan | null = null;
  let nextPause = READ_SLICE;
  for (let i = 0; i < text.length; i++) {
    if (i >= nextPause) {
      await pause();
      nextPause = i + READ_SLICE;
    }
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      // To the closing quote: one preceded by an even number of backslashes.
      let end = text.indexOf('"', i + 1);
      while (end !== -1) {
        let slashes = 0;
        while (text.charCodeAt(end - 1 - slashes) === 0x5c) slashes++;
        if (slashes % 2 === 0) break;
        end = text.indexOf('"', end + 1);
      }
      if (end === -1) return null;
      i = end;
    } else if (c === 0x5b) stack.push({ open: i, commas: [] });
    else if (c === 0x7b) stack.push({ open: i, commas: null });
    else if (c === 0x2c) stack[stack.length - 1]?.commas?.push(i);
    else if (c === 0x5d || c === 0x7d) {
      const frame = stack.pop();
      if (frame?.commas && (!widest || i - frame.open > widest.close - widest.open)) widest = { open: frame.open, close: i, commas: frame.commas };
    }
  }
  return widest;
}

function replacePlaceholder(node: unknown, placeholder: string, list: unknown[]): unknown {
  if (node === placeholder) return list;
  if (Array.isArray(node)) return node.map((v) => replacePlaceholder(v, placeholder, list));
  if (typeof node === "object" && node !== null) {
    for (const [k, v] of Object.entries(node)) (node as Record<string, unknown>)[k] = replacePlaceholder(v, placeholder, list);
  }
  return node;
}

// The value of a JSON text, as JSON.parse gives it (and failing as it does); a long text's widest
// array is read a slice of elements at a time.
export async function parseJsonInSlices(text: string, pause: () => Promise<void> = yieldToPage): Promise<unknown> {
  if (text.length <= LONG_JSON_CHARS) return JSON.parse(text);
  const array = await widestArray(text, pause);
  if (!array || array.commas.length === 0) return JSON.parse(text);
  const placeholder = placeholderFor("reply");
  const shell: unknown = JSON.parse(`${text.slice(0, array.open)}${JSON.stringify(placeholder)}${text.slice(array.close + 1)}`);
  const bounds = [array.open, ...array.commas, array.close];
  const list: unknown[] = [];
  for (let from = 0; from < bounds.length - 1; ) {
    let to = from + 1;
    while (to < bounds.length - 1 && bounds[to + 1] - bounds[from] <= READ_SLICE) to++;
    await pause();
    const slice = JSON.parse(`[${text.slice(bounds[from] + 1, bounds[to])}]`) as unknown[];
    for (const element of slice) list.push(element);
    from = to;
  }
  return replacePlaceholder(shell, placeholder, list);
}
