// The term workspace's view rules: filter, search and order of the loaded terms, the display cap,
// and the texts of the hot-word summary, the batch bar and the batch results.
import type { GlossaryHotwordsPreview, GlossaryImportResult, GlossaryTerm } from "../../ipc/glossaryApi";
import { compareZhPinyin } from "../text/zhPinyinCompare";

export type GlossaryHotwordFilter = "all" | "enabled" | "disabled";
export type GlossaryListSortMode = "updated" | "pinyin-asc" | "pinyin-desc";

export const GLOSSARY_DISPLAY_CAP = 200;
export const GLOSSARY_SEARCH_DEBOUNCE_MS = 250;
export const GLOSSARY_ALIASES_ROW_MAX = 64;
const BATCH_LABEL_MAX = 3;

export const isHotword = (t: Pick<GlossaryTerm, "hotwordEnabled">) => t.hotwordEnabled !== false;

export function matchesGlossaryQuery(t: GlossaryTerm, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return [t.term, t.aliases, t.domain, t.note].filter((f) => f !== "").join("\n").toLowerCase().includes(q);
}

export function compareGlossaryTerms(mode: GlossaryListSortMode) {
  return (a: GlossaryTerm, b: GlossaryTerm): number => {
    let order: number;
    if (mode === "updated") order = (b.updatedAtMs || b.createdAtMs) - (a.updatedAtMs || a.createdAtMs);
    else order = mode === "pinyin-asc" ? compareZhPinyin(a.term, b.term) : compareZhPinyin(b.term, a.term);
    return order !== 0 ? order : a.id - b.id;
  };
}

export function filterAndSortGlossaryTerms(
  terms: readonly GlossaryTerm[],
  query: string,
  filter: GlossaryHotwordFilter,
  sort: GlossaryListSortMode,
): GlossaryTerm[] {
  return terms
    .filter((t) => (filter === "all" ? true : filter === "enabled" ? isHotword(t) : !isHotword(t)))
    .filter((t) => matchesGlossaryQuery(t, query))
    .sort(compareGlossaryTerms(sort));
}

export const formatGlossaryCapLine = (matched: number) =>
  `匹配 ${matched} 条，列表仅显示前 ${GLOSSARY_DISPLAY_CAP} 条。`;

export function truncateAliases(aliases: string): string {
  const chars = [...aliases];
  return chars.length > GLOSSARY_ALIASES_ROW_MAX ? `${chars.slice(0, GLOSSARY_ALIASES_ROW_MAX).join("")}…` : aliases;
}

const grouped = (n: number) => n.toLocaleString();

// The engine of the next transcription as far as hot words go: the local engine takes none, an
// online service gets them in its own form.
export type HotwordTarget = "local" | "online";

const LOCAL_ENGINE_TAKES_NO_HOTWORDS = "本机 ASR 不使用热词";
export const LOCAL_ENGINE_HOTWORDS_NOTE = `${LOCAL_ENGINE_TAKES_NO_HOTWORDS}，术语偏置只随在线 STT 转写提交。`;

export function formatGlossaryHotwordsTranscribeSummary(preview: GlossaryHotwordsPreview | null, target: HotwordTarget): string {
  if (target === "local") {
    const head = `下次转写走本机 ASR，${LOCAL_ENGINE_TAKES_NO_HOTWORDS}`;
    if (!preview || preview.termCount === 0) return `${head}；勾选「纳入下次转写（热词）」的词条只在在线 STT 转写时提交。`;
    return `${head}：已纳入的 ${preview.includedTermCount} 个热词只在在线 STT 转写时提交。`;
  }
  if (!preview || preview.termCount === 0) {
    return preview && preview.enabledEntryCount === 0
      ? "当前无词条纳入热词；请在下方勾选「纳入下次转写（热词）」或新建词条。"
      : "当前无热词；自动转录不会携带术语表。";
  }
  const base = `自动转录时将提交 ${preview.includedTermCount} 个热词（${preview.enabledEntryCount} 条已纳入词条，约 ${grouped(preview.submittedCharCount)} 字，上限 ${grouped(preview.maxChars)} 字）。`;
  return preview.truncated ? `${base} 另有 ${preview.droppedTermCount} 个热词因超出上限未纳入；完成后转写提示条会说明。` : base;
}

// The start dialog's one vocabulary line for a run on the local engine.
export function formatLocalEngineHotwordsLine(preview: GlossaryHotwordsPreview | null): string {
  if (!preview || preview.termCount === 0) return `${LOCAL_ENGINE_TAKES_NO_HOTWORDS}：术语表不影响本机识别。`;
  return `${LOCAL_ENGINE_TAKES_NO_HOTWORDS}：术语表的 ${preview.includedTermCount} 个热词不会影响本机识别，只在在线 STT 转写时提交。`;
}

export function glossaryMechanismNote(target: HotwordTarget): string {
  return target === "local"
    ? `本表只影响在线 STT 转写（${LOCAL_ENGINE_TAKES_NO_HOTWORDS}）；纠错记忆影响当前稿改正。`
    : "本表影响下次听写；纠错记忆影响当前稿改正。";
}

export function glossaryHotwordCheckboxHint(target: HotwordTarget): string {
  return target === "local"
    ? `勾选后主术语与别名会进入热词串，在线 STT 转写时提交；${LOCAL_ENGINE_TAKES_NO_HOTWORDS}。`
    : "勾选后主术语与别名会进入下次 ASR 热词串。";
}

// The transcription start dialog's line about the hot words it will carry.
export function formatGlossaryHotwordsPreflightLine(preview: GlossaryHotwordsPreview | null): string | null {
  if (!preview || preview.termCount === 0) return null;
  const base = `将携带 ${preview.includedTermCount} 个热词（${preview.enabledEntryCount} 条词条）`;
  return preview.truncated ? `${base}；另有 ${preview.droppedTermCount} 个因超出上限未纳入。` : `${base}。`;
}

// The batch bar's label: the first checked terms (in checking order), else the count.
export function formatGlossaryBatchLabel(checked: readonly number[], byId: ReadonlyMap<number, GlossaryTerm>, hiddenCount: number): string {
  const names = checked.map((id) => byId.get(id)?.term).filter((t): t is string => Boolean(t)).slice(0, BATCH_LABEL_MAX);
  let label: string;
  if (names.length === 0) label = `已选 ${checked.length} 条`;
  else label = names.join("、") + (checked.length > BATCH_LABEL_MAX ? ` 等 ${checked.length} 条` : "");
  return hiddenCount > 0 ? `${label}（含 ${hiddenCount} 条不在当前列表）` : label;
}

export function batchResultMessage(requested: number, affected: number): string {
  return affected === requested
    ? `已删除 ${affected} 条术语。`
    : `已删除 ${affected}/${requested} 条（${requested - affected} 条未找到或已变更）。`;
}

export function hotwordBatchResultMessage(enabled: boolean, requested: number, affected: number): string {
  const verb = enabled ? "纳入热词" : "移出热词";
  return affected === requested
    ? `已将 ${affected} 条术语${verb}。`
    : `已将 ${affected}/${requested} 条术语${verb}（${requested - affected} 条未找到或已变更）。`;
}

// The skip note shared by the bulk add and the table import.
export function formatGlossaryImportSkipSuffix(r: Pick<GlossaryImportResult, "skippedDup" | "skippedWrongForm">): string {
  const parts: string[] = [];
  if (r.skippedDup > 0) parts.push(`${r.skippedDup} 条重复已跳过`);
  if (r.skippedWrongForm > 0) parts.push(`${r.skippedWrongForm} 条纠错错形已跳过（请用正形作主术语）`);
  return parts.length > 0 ? `，${parts.join("，")}` : "";
}

// The outcome of a bulk add: a status when something was added, else the error to show.
export function bulkAddOutcome(r: GlossaryImportResult): { status: string } | { error: string } {
  if (r.added > 0) return { status: `批量添加 ${r.added} 条${formatGlossaryImportSkipSuffix(r)}。` };
  if (r.skippedDup > 0 && r.skippedWrongForm === 0) return { error: "所选术语均已存在（忽略大小写）。" };
  if (r.skippedWrongForm > 0) {
    return {
      error:
        r.skippedDup > 0
          ? "未添加新术语：均为重复或纠错记忆中的错形（术语表请填正形）。"
          : "未添加：所列词条为纠错记忆中的错形，请使用正形作为主术语。",
    };
  }
  return { error: "未添加任何术语。" };
}

export const formatGlossaryImportStatus = (r: GlossaryImportResult) =>
  `已从表格导入 ${r.added} 条（识别 ${r.parsed} 行${formatGlossaryImportSkipSuffix(r)}；含 hotword_enabled 列时按列导入）。`;
