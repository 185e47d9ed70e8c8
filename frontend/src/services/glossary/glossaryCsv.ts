// The glossary's CSV export: the loaded terms in load order, one line each, without a byte-order mark.
import type { GlossaryTerm } from "../../ipc/glossaryApi";

export const GLOSSARY_CSV_HEADER = "term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms";
export const GLOSSARY_CSV_DEFAULT_FILENAME = "glossary-export.csv";

export function escapeCsvField(value: string): string {
  return /[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export function buildGlossaryCsvExport(terms: readonly GlossaryTerm[]): string {
  const lines = terms.map((t) =>
    [
      escapeCsvField(t.term),
      escapeCsvField(t.aliases),
      escapeCsvField(t.domain),
      escapeCsvField(t.note),
      t.hotwordEnabled === false ? "0" : "1",
      String(t.createdAtMs),
      String(t.updatedAtMs || t.createdAtMs),
    ].join(","),
  );
  return [GLOSSARY_CSV_HEADER, ...lines].join("\n");
}
