// Turns pasted text (a spreadsheet selection, a delimited list or plain lines) into glossary terms.

const LIST_DELIMITERS = /[,，;；、]/;
const LIST_SPLIT = /[\n\r\t,，;；、]+/;

function normalizePaste(text: string): string {
  return text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n").replace(/\u00A0/g, " ");
}

function cleanCell(raw: string): string {
  let cell = raw.trim();
  if (cell.length >= 2) {
    const first = cell[0];
    const last = cell[cell.length - 1];
    if ((first === '"' && last === '"') || (first === "'" && last === "'")) cell = cell.slice(1, -1).trim();
  }
  return cell;
}

export function splitGlossaryPasteInput(input: string): string[] {
  const text = normalizePaste(input);
  if (text.trim() === "") return [];
  const hasTab = text.includes("\t");
  const hasNewline = text.includes("\n");
  let cells: string[];
  if (!hasTab && !hasNewline && LIST_DELIMITERS.test(text)) {
    cells = text.split(LIST_SPLIT);
  } else {
    const lines = text.split("\n").map((line) => line.trim()).filter((line) => line !== "");
    cells = hasTab ? lines.flatMap((line) => line.split("\t")) : lines;
  }
  const seen = new Set<string>();
  const pieces: string[] = [];
  for (const raw of cells) {
    const cell = cleanCell(raw);
    if (cell === "") continue;
    const key = cell.toLocaleLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    pieces.push(cell);
  }
  return pieces;
}
