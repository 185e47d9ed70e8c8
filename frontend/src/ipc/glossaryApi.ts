import { invoke } from "./core";
import { isRecord, orNull, pickCounts, pickNumber, pickString, recordList, trimmedOrNull, type WireRecord } from "./wire";

export type GlossaryTerm = {
  id: number;
  term: string;
  aliases: string;
  domain: string;
  note: string;
  createdAtMs: number;
  updatedAtMs: number;
  hotwordEnabled: boolean;
};

export type GlossaryBatchResult = { requested: number; affected: number };

export type GlossaryImportResult = { parsed: number; added: number; skippedDup: number; skippedWrongForm: number };

export type GlossaryHotwordsPreview = {
  enabledEntryCount: number;
  termCount: number;
  includedTermCount: number;
  droppedTermCount: number;
  joinedCharCount: number;
  submittedCharCount: number;
  maxChars: number;
  truncated: boolean;
  preview: string;
};

export type GlossaryTermFields = {
  aliases?: string | null;
  domain?: string | null;
  note?: string | null;
  hotwordEnabled?: boolean | null;
};

// true or 1 means on, false or 0 off; anything else leaves the default (on).
function readHotwordEnabled(r: WireRecord): boolean {
  for (const key of ["hotwordEnabled", "hotword_enabled"]) {
    const value = r[key];
    if (value === true || value === 1) return true;
    if (value === false || value === 0) return false;
  }
  return true;
}

export function normalizeGlossaryTerm(raw: unknown): GlossaryTerm {
  const r: WireRecord = isRecord(raw) ? raw : {};
  const createdAtMs = pickNumber(r, "created_at_ms", "createdAtMs") ?? 0;
  return {
    id: pickNumber(r, "id") ?? 0,
    term: pickString(r, "term") ?? "",
    aliases: pickString(r, "aliases") ?? "",
    domain: pickString(r, "domain") ?? "",
    note: pickString(r, "note") ?? "",
    createdAtMs,
    updatedAtMs: pickNumber(r, "updated_at_ms", "updatedAtMs") ?? createdAtMs,
    hotwordEnabled: readHotwordEnabled(r),
  };
}

export function normalizeGlossaryBatchResult(raw: unknown): GlossaryBatchResult {
  const r: WireRecord = isRecord(raw) ? raw : {};
  return { requested: pickNumber(r, "requested") ?? 0, affected: pickNumber(r, "affected") ?? 0 };
}

export function normalizeGlossaryImportResult(raw: unknown): GlossaryImportResult | null {
  if (!isRecord(raw)) return null;
  return {
    parsed: pickNumber(raw, "parsed") ?? 0,
    added: pickNumber(raw, "added") ?? 0,
    skippedDup: pickNumber(raw, "skippedDup", "skipped_dup") ?? 0,
    skippedWrongForm: pickNumber(raw, "skippedWrongForm", "skipped_wrong_form") ?? 0,
  };
}

const termFieldArgs = (fields: GlossaryTermFields) => ({
  aliases: orNull(fields.aliases),
  domain: orNull(fields.domain),
  note: orNull(fields.note),
  hotwordEnabled: orNull(fields.hotwordEnabled),
});

export async function glossaryList(search?: string | null): Promise<GlossaryTerm[]> {
  return recordList(await invoke<unknown>("glossary_list", { search: trimmedOrNull(search) })).map(normalizeGlossaryTerm);
}

export async function glossaryAdd(term: string, fields: GlossaryTermFields = {}): Promise<GlossaryTerm> {
  return normalizeGlossaryTerm(await invoke<unknown>("glossary_add", { term, ...termFieldArgs(fields) }));
}

export async function glossaryAddBatch(terms: string[], hotwordEnabled = true): Promise<GlossaryImportResult | null> {
  return normalizeGlossaryImportResult(await invoke<unknown>("glossary_add_batch", { terms, hotwordEnabled }));
}

export async function glossaryUpdate(id: number, term: string, fields: GlossaryTermFields = {}): Promise<GlossaryTerm> {
  return normalizeGlossaryTerm(await invoke<unknown>("glossary_update", { id, term, ...termFieldArgs(fields) }));
}

export async function glossaryDelete(id: number): Promise<void> {
  return invoke<void>("glossary_delete", { id });
}

export async function glossaryDeleteBatch(ids: number[]): Promise<GlossaryBatchResult> {
  return normalizeGlossaryBatchResult(await invoke<unknown>("glossary_delete_batch", { ids }));
}

export async function glossarySetHotwordBatch(ids: number[], enabled: boolean): Promise<GlossaryBatchResult> {
  return normalizeGlossaryBatchResult(await invoke<unknown>("glossary_set_hotword_batch", { ids, enabled }));
}

export async function glossaryImportFromFile(): Promise<GlossaryImportResult | null> {
  return normalizeGlossaryImportResult(await invoke<unknown>("glossary_import_from_file"));
}

const PREVIEW_COUNTS = [
  "enabledEntryCount",
  "termCount",
  "includedTermCount",
  "droppedTermCount",
  "joinedCharCount",
  "submittedCharCount",
  "maxChars",
] as const;
const DEFAULT_HOTWORD_MAX_CHARS = 12000;

// A reply that is not an object reads as no preview.
export function parseGlossaryHotwordsPreview(raw: unknown): GlossaryHotwordsPreview | null {
  if (!isRecord(raw)) return null;
  const counts = pickCounts(raw, PREVIEW_COUNTS);
  return {
    ...counts,
    maxChars: counts.maxChars || DEFAULT_HOTWORD_MAX_CHARS,
    truncated: raw.truncated === true,
    preview: pickString(raw, "preview") ?? "",
  };
}

export async function glossaryHotwordsPreview(): Promise<GlossaryHotwordsPreview | null> {
  return parseGlossaryHotwordsPreview(await invoke<unknown>("glossary_hotwords_preview"));
}
