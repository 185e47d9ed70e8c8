// The transcript's font catalogue: which installed families that render Chinese are offered, in
// which order and under which Chinese labels; the style stack of a family; and the persisted
// appearance settings (family, weight, italic).
import { readStorage, writeStorage } from "../../utils/safeStorage";
import type { FontCoverageProbe } from "./fontCoverageProbe";

export const TRANSCRIPT_FONT_KEYS = {
  family: "kerno.editor.transcript.fontFamily",
  weight: "kerno.editor.transcript.fontWeight",
  italic: "kerno.editor.transcript.fontItalic",
} as const;

// Installed by the setup script on this platform.
export const DEFAULT_TRANSCRIPT_FONT_FAMILY = "Noto Sans CJK SC";

export type TranscriptFontWeight = 500 | 700;
export type TranscriptFontCatalog = { families: string[]; displayLabels: Record<string, string> };
export type LocalFontRecord = { family: string; fullName: string; postscriptName: string; style: string };
export type NativeFontLabels = { byFamily: Map<string, string>; byPostscript: Map<string, string> };

const DEFAULT_FAMILIES = ["PingFang SC", "Songti SC", "Hiragino Sans GB", "Noto Sans CJK SC"];
const FALLBACK_STACK = ['"PingFang SC"', '"Hiragino Sans GB"', '"Noto Sans CJK SC"', "system-ui", "sans-serif"].join(", ");
const SAMPLE_TEXT = "语段";

// The families offered when installed; the Noto CJK ones are the Chinese fonts this platform installs.
export const TRANSCRIPT_FONT_CANDIDATES: readonly string[] = [
  "PingFang SC", "PingFang TC", "PingFang HK", "Songti SC", "Songti TC", "Heiti SC", "Heiti TC", "Kaiti SC", "Kaiti TC",
  "STSong", "STHeiti", "STKaiti", "STFangsong", "Hiragino Sans GB", "Hiragino Sans CNS", "Hiragino Mincho ProN",
  "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Serif CJK SC", "Noto Serif CJK TC", "Noto Sans SC", "Noto Sans TC", "Noto Sans HK", "Noto Sans JP", "Noto Serif SC", "Noto Serif TC",
  "Noto Serif JP", "Source Han Sans SC", "Source Han Sans CN", "Source Han Sans TC", "Source Han Sans", "Source Han Serif SC",
  "Source Han Serif CN", "Source Han Serif TC", "Source Han Serif", "LXGW WenKai", "Smiley Sans", "Alibaba PuHuiTi",
  "HarmonyOS Sans SC", "MiSans", "OPPOSans", "Segoe UI", "Microsoft YaHei", "SimSun", "SimHei", "NSimSun", "FangSong", "KaiTi",
  "Arial", "Helvetica Neue", "SF Pro Text", "SF Pro Display", "Avenir Next", "Times New Roman", "Georgia", "Menlo", "Monaco",
  "Fira Code", "Inter",
];

const EXACT_LABELS: Record<string, string> = {
  "PingFang SC": "苹方-简", "PingFang TC": "苹方-繁", "PingFang HK": "苹方-港", "Songti SC": "宋体-简", "Songti TC": "宋体-繁",
  "Heiti SC": "黑体-简", "Heiti TC": "黑体-繁", "Kaiti SC": "楷体-简", "Kaiti TC": "楷体-繁", STSong: "华文宋体", STHeiti: "华文黑体",
  STKaiti: "华文楷体", STFangsong: "华文仿宋", "Hiragino Sans GB": "冬青黑体-简", "Hiragino Sans CNS": "冬青黑体-繁",
  "Hiragino Mincho ProN": "冬青明朝", "Noto Sans CJK SC": "思源黑体-简", "Noto Sans SC": "思源黑体-简", "Noto Sans TC": "思源黑体-繁",
  "Noto Sans HK": "思源黑体-港", "Noto Sans JP": "思源黑体-日", "Noto Serif SC": "思源宋体-简", "Noto Serif TC": "思源宋体-繁",
  "Noto Serif JP": "思源宋体-日", "Source Han Sans SC": "思源黑体-简", "Source Han Sans CN": "思源黑体-简", "Source Han Sans TC": "思源黑体-繁",
  "Source Han Sans": "思源黑体", "Source Han Serif SC": "思源宋体-简", "Source Han Serif CN": "思源宋体-简", "Source Han Serif TC": "思源宋体-繁",
  "Source Han Serif": "思源宋体", "LXGW WenKai": "霞鹜文楷", "Smiley Sans": "得意黑", "Alibaba PuHuiTi": "阿里巴巴普惠体",
  "HarmonyOS Sans SC": "鸿蒙无衬线-简", MiSans: "小米无衬线", OPPOSans: "OPPO 无衬线", "Segoe UI": "Segoe 用户界面",
  "Microsoft YaHei": "微软雅黑", SimSun: "宋体", SimHei: "黑体", NSimSun: "新宋体", FangSong: "仿宋", KaiTi: "楷体",
};

const BASE_LABELS: readonly [string, string][] = [
  ["PingFang", "苹方"], ["Songti", "宋体"], ["Heiti", "黑体"], ["Kaiti", "楷体"], ["Noto Sans", "思源黑体"], ["Noto Serif", "思源宋体"],
  ["Source Han Sans", "思源黑体"], ["Source Han Serif", "思源宋体"], ["HarmonyOS Sans", "鸿蒙 Sans"], ["Yuanti", "圆体"], ["Baoli", "报隶"],
  ["Lantinghei", "兰亭黑"], ["Libian", "隶变"], ["Wawati", "娃娃体"], ["Weibei", "魏碑"], ["Xingkai", "行楷"], ["Hannotate SC", "手札体-简"],
  ["HanziPen SC", "翩翩体-简"], ["Hiragino Sans", "冬青黑体"],
];

const REGION_LABELS: readonly [string, string][] = [["SC", "简"], ["TC", "繁"], ["HK", "港"], ["JP", "日"], ["KR", "韩"], ["CN", "简"], ["GB", "简"], ["CNS", "繁"]];

const NAME_HINTS = [
  "SC", "TC", "HK", "JP", "KR", "CJK", "Han", "PingFang", "Songti", "Heiti", "Kaiti", "Noto Sans", "Noto Serif", "Source Han", "Hiragino",
  "WenKai", "YaHei", "SimSun", "SimHei", "FangSong", "KaiTi", "MiSans", "HarmonyOS", "Alibaba", "Smiley", "STSong", "STHeiti", "STKaiti",
  "STFangsong", "Segoe UI",
].map((h) => h.toLowerCase());

const STYLE_SUFFIX = /[-_.]?(Regular|Italic|Oblique|Bold|Light|Medium|Semibold|SemiBold|Heavy|Black|Thin|ExtraLight|UltraLight|DemiBold|Demi|Condensed|Extended|MT)$/i;
const CJK = /[\u4e00-\u9fff]/;

export function normalizeTranscriptFontFamily(family: string): string {
  let s = family;
  if (s.length >= 2 && s.startsWith('"') && s.endsWith('"')) s = s.slice(1, -1);
  if (s.length >= 2 && s.startsWith("'") && s.endsWith("'")) s = s.slice(1, -1);
  return s.trim();
}

function baseLabelFor(name: string): string | null {
  for (const [base, label] of BASE_LABELS) {
    if (name === base) return label;
    for (const [region, regionLabel] of REGION_LABELS) {
      const suffix = ` ${region}`;
      if (name.endsWith(suffix)) {
        const head = name.slice(0, -suffix.length);
        if (head === base || head.startsWith(`${base} `)) return `${label}-${regionLabel}`;
      }
      if (name.startsWith(`${base} `) && name.slice(base.length + 1) === region) return `${label}-${regionLabel}`;
    }
  }
  return null;
}

function regionSuffixLabel(name: string): string | null {
  const words = name.split(" ");
  if (words.length < 2) return null;
  const regionLabel = REGION_LABELS.find(([r]) => r === words[words.length - 1].toUpperCase())?.[1];
  if (!regionLabel) return null;
  let leadWords = words.slice(0, -1);
  if (leadWords.length > 1 && leadWords[leadWords.length - 1] === "CJK") leadWords = leadWords.slice(0, -1);
  const lead = leadWords.join(" ");
  if (lead === "") return null;
  const base = BASE_LABELS.find(([b]) => b === lead)?.[1];
  return `${base ?? lead}-${regionLabel}`;
}

export function transcriptFontFamilyDisplayLabel(family: string): string {
  const name = normalizeTranscriptFontFamily(family);
  if (name === "") return "默认字体";
  if (Object.hasOwn(EXACT_LABELS, name)) return EXACT_LABELS[name];
  if (CJK.test(name)) return name;
  return baseLabelFor(name) ?? regionSuffixLabel(name) ?? name;
}

export function transcriptFontFamilyCssStack(family: string): string {
  const name = normalizeTranscriptFontFamily(family);
  return name === "" ? FALLBACK_STACK : `"${name}", ${FALLBACK_STACK}`;
}

const canonicalKey = (name: string) => normalizeTranscriptFontFamily(name).replace(/\s+/g, "");

function postscriptKey(name: string): string {
  let key = canonicalKey(name);
  for (let next = key.replace(STYLE_SUFFIX, ""); next !== key; next = key.replace(STYLE_SUFFIX, "")) key = next;
  return key;
}

export function buildNativeFontLabels(fonts: readonly LocalFontRecord[]): NativeFontLabels {
  const byFamily = new Map<string, string>();
  const byPostscript = new Map<string, string>();
  for (const f of fonts) {
    const family = normalizeTranscriptFontFamily(f.family ?? "");
    const label = CJK.test(family) ? family : CJK.test(f.fullName ?? "") ? f.fullName : null;
    if (!label) continue;
    if (!byFamily.has(family)) byFamily.set(family, label);
    const key = postscriptKey(f.postscriptName ?? "");
    if (key !== "" && !byPostscript.has(key)) byPostscript.set(key, label);
  }
  return { byFamily, byPostscript };
}

export function nativeFontLabel(family: string, native: NativeFontLabels | null): string | null {
  const name = normalizeTranscriptFontFamily(family);
  if (name === "" || !native) return null;
  const direct = native.byFamily.get(name) ?? native.byPostscript.get(canonicalKey(name));
  if (direct) return direct;
  const key = canonicalKey(name);
  for (const [ps, label] of native.byPostscript) if (ps.startsWith(key) || key.startsWith(ps)) return label;
  return null;
}

export const resolveTranscriptFontDisplayLabel = (family: string, native: NativeFontLabels | null) =>
  nativeFontLabel(family, native) ?? transcriptFontFamilyDisplayLabel(family);

function duplicatesCandidate(font: LocalFontRecord): boolean {
  const key = postscriptKey(font.postscriptName ?? "");
  if (key === "") return false;
  return TRANSCRIPT_FONT_CANDIDATES.some((c) => {
    const ck = canonicalKey(c);
    return key === ck || key.startsWith(ck) || ck.startsWith(key);
  });
}

const looksChinese = (family: string) => {
  const lower = family.toLowerCase();
  return NAME_HINTS.some((h) => lower.includes(h));
};

export type FontFaceSetLike = { check: (font: string, text?: string) => boolean; load: (font: string, text?: string) => Promise<unknown> };

// The font set's answer, and where the page can draw, what it draws: the font set alone also says
// yes for a family that is not installed.
function rendersChinese(fonts: FontFaceSetLike, family: string, coverage: FontCoverageProbe | null): boolean {
  try {
    return fonts.check(`16px "${family}"`, SAMPLE_TEXT) && (coverage === null || coverage(family, looksChinese(family)));
  } catch {
    return false;
  }
}

async function loadAndTest(fonts: FontFaceSetLike, family: string, coverage: FontCoverageProbe | null): Promise<boolean> {
  try {
    await fonts.load(`16px "${family}"`, SAMPLE_TEXT);
  } catch {
    // a failed load is judged by the test alone
  }
  return rendersChinese(fonts, family, coverage);
}

export function defaultTranscriptFontCatalog(): TranscriptFontCatalog {
  return { families: [...DEFAULT_FAMILIES], displayLabels: Object.fromEntries(DEFAULT_FAMILIES.map((f) => [f, transcriptFontFamilyDisplayLabel(f)])) };
}

export type BuildTranscriptFontOptionsInput = {
  queryLocalFonts?: (() => Promise<readonly LocalFontRecord[]>) | null;
  fonts: FontFaceSetLike | null;
  storedFamily: string | null;
  coverage?: FontCoverageProbe | null;
};

export async function buildTranscriptFontOptions({ queryLocalFonts, fonts, storedFamily, coverage = null }: BuildTranscriptFontOptionsInput): Promise<TranscriptFontCatalog> {
  if (!fonts) return defaultTranscriptFontCatalog();
  let native: NativeFontLabels | null = null;
  const others = new Set<string>();
  if (queryLocalFonts) {
    try {
      const local = await queryLocalFonts();
      native = buildNativeFontLabels(local);
      for (const f of local) {
        const family = normalizeTranscriptFontFamily(f.family ?? "");
        if (family !== "" && looksChinese(family) && rendersChinese(fonts, family, coverage) && !duplicatesCandidate(f)) others.add(family);
      }
    } catch {
      // access refused or not offered: only the candidates are tested
    }
  }
  const passed = await Promise.all(TRANSCRIPT_FONT_CANDIDATES.map((c) => loadAndTest(fonts, c, coverage)));
  const candidates = TRANSCRIPT_FONT_CANDIDATES.filter((_, i) => passed[i]);
  const stored = normalizeTranscriptFontFamily(storedFamily ?? "");
  if (stored !== "" && !candidates.includes(stored) && !others.has(stored) && (await loadAndTest(fonts, stored, coverage))) others.add(stored);
  const labelOf = (f: string) => resolveTranscriptFontDisplayLabel(f, native);
  const collator = new Intl.Collator("zh-Hans-CN");
  const rest = [...others].filter((f) => !candidates.includes(f)).sort((a, b) => collator.compare(labelOf(a), labelOf(b)));
  const families = [...candidates, ...rest];
  if (families.length === 0) return defaultTranscriptFontCatalog();
  return { families, displayLabels: Object.fromEntries(families.map((f) => [f, labelOf(f)])) };
}

export function readStoredTranscriptAppearance(): { family: string; weight: TranscriptFontWeight; italic: boolean } {
  const family = normalizeTranscriptFontFamily(readStorage(TRANSCRIPT_FONT_KEYS.family) ?? "");
  return {
    family: family || DEFAULT_TRANSCRIPT_FONT_FAMILY,
    weight: readStorage(TRANSCRIPT_FONT_KEYS.weight) === "700" ? 700 : 500,
    italic: readStorage(TRANSCRIPT_FONT_KEYS.italic) === "1",
  };
}

export function writeStoredTranscriptAppearance(a: { family: string; weight: TranscriptFontWeight; italic: boolean }): void {
  const family = normalizeTranscriptFontFamily(a.family);
  if (family !== "") writeStorage(TRANSCRIPT_FONT_KEYS.family, family);
  writeStorage(TRANSCRIPT_FONT_KEYS.weight, String(a.weight));
  writeStorage(TRANSCRIPT_FONT_KEYS.italic, a.italic ? "1" : "0");
}
