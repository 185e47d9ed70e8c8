// The recording time of a project: exact dates become YYYY, YYYY-MM or YYYY-MM-DD; wordings stay.

export const RECORDED_AT_PLACEHOLDER = "2024-03-15";

const APPROXIMATE_WORDS = ["约", "大概", "左右", "前后", "年代", "世纪", "上旬", "中旬", "下旬", "春", "夏", "秋", "冬", "月初", "月末"];

const FORMS: readonly RegExp[] = [
  /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$/,
  /^(\d{4})\s*年(?:\s*(\d{1,2})\s*月(?:\s*(\d{1,2})\s*日?)?)?$/,
  /^(\d{4})([/.-])(\d{1,2})(?:\2(\d{1,2}))?$/,
];

const pad2 = (n: number) => String(n).padStart(2, "0");

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function monthLength(year: number, month: number): number {
  if (month === 2) return isLeap(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function canonical(year: number, month?: number, day?: number): string | null {
  if (year < 1 || year > 9999) return null;
  if (month === undefined) return String(year).padStart(4, "0");
  if (month < 1 || month > 12) return null;
  if (day === undefined) return `${String(year).padStart(4, "0")}-${pad2(month)}`;
  if (day < 1 || day > monthLength(year, month)) return null;
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}

function parts(text: string): [number, number?, number?] | null {
  for (const [index, form] of FORMS.entries()) {
    const match = form.exec(text);
    if (!match) continue;
    // The separator form captures the separator itself in group 2.
    const groups = index === 2 ? [match[1], match[3], match[4]] : [match[1], match[2], match[3]];
    const [y, m, d] = groups.map((g) => (g === undefined ? undefined : Number.parseInt(g, 10)));
    return [y!, m, d];
  }
  return null;
}

export function normalizeRecordedAtInput(input: string): string {
  const text = input.trim().replace(/\s+/g, " ");
  if (text === "") return "";
  if (APPROXIMATE_WORDS.some((word) => text.includes(word))) return text;
  const found = parts(text);
  if (!found) return text;
  return canonical(...found) ?? text;
}

export const normalizeRecordedAtForSave = normalizeRecordedAtInput;
