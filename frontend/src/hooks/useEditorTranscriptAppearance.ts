// The transcript's appearance while the editor view is mounted: the font catalogue (built once per
// mount from the installed fonts, once a file is open), and the family, weight and italic settings kept in local storage.
import { useCallback, useEffect, useRef, useState } from "react";
import { createCanvasFontCoverageProbe } from "../services/editor/fontCoverageProbe";
import { logRuntimeParity } from "../services/log/desktopLog";
import { whenPageIdle } from "../utils/whenPageIdle";
import {
  buildTranscriptFontOptions,
  defaultTranscriptFontCatalog,
  normalizeTranscriptFontFamily,
  readStoredTranscriptAppearance,
  writeStoredTranscriptAppearance,
  type FontFaceSetLike,
  type LocalFontRecord,
  type TranscriptFontWeight,
} from "../services/editor/transcriptFontCatalog";

type LocalFontWindow = Window & { queryLocalFonts?: () => Promise<readonly LocalFontRecord[]> };

export type EditorTranscriptAppearance = {
  fontOptions: string[];
  fontDisplayLabels: Record<string, string>;
  transcriptFontFamily: string;
  setTranscriptFontFamily: (family: string) => void;
  fontLoadBusy: boolean;
  transcriptFontWeight: TranscriptFontWeight;
  setTranscriptFontWeight: (weight: TranscriptFontWeight) => void;
  transcriptFontItalic: boolean;
  setTranscriptFontItalic: (italic: boolean) => void;
  transcriptFontControlDisabled: boolean;
  loadSystemFonts: () => Promise<void>;
  normalizeFontFamily: (family: string) => string;
};

export function useEditorTranscriptAppearance(busy: boolean, hasCurrentFile: boolean): EditorTranscriptAppearance {
  const [catalog, setCatalog] = useState(defaultTranscriptFontCatalog);
  const [stored] = useState(readStoredTranscriptAppearance);
  const [family, setFamily] = useState(stored.family);
  const [weight, setWeight] = useState<TranscriptFontWeight>(stored.weight);
  const [italic, setItalic] = useState(stored.italic);
  const [fontLoadBusy, setFontLoadBusy] = useState(false);

  useEffect(() => writeStoredTranscriptAppearance({ family, weight, italic }), [family, weight, italic]);

  const loadSystemFonts = useCallback(async () => {
    setFontLoadBusy(true);
    try {
      const w = window as LocalFontWindow;
      const next = await buildTranscriptFontOptions({
        queryLocalFonts: typeof w.queryLocalFonts === "function" ? () => w.queryLocalFonts!() : null,
        fonts: (document.fonts as unknown as FontFaceSetLike | undefined) ?? null,
        storedFamily: stored.family,
        coverage: createCanvasFontCoverageProbe(),
      });
      setCatalog(next);
      void logRuntimeParity("editor", `transcript_font family=${stored.family} options=${next.families.length}`);
      // The chosen family stays even when it is not listed; only an empty one takes the first entry.
      setFamily((f) => (normalizeTranscriptFontFamily(f) === "" ? (next.families[0] ?? f) : f));
    } finally {
      setFontLoadBusy(false);
    }
  }, [stored.family]);

  // Building the catalogue draws and reads back text for every candidate font: it waits until a file
  // is open (its font controls need one) and the page is idle after it, so that the file's rows come
  // first, not in the middle of its load.
  const catalogueAsked = useRef(false);
  useEffect(() => {
    if (!hasCurrentFile || catalogueAsked.current) return;
    return whenPageIdle(() => {
      catalogueAsked.current = true;
      void loadSystemFonts();
    });
  }, [hasCurrentFile, loadSystemFonts]);

  return {
    fontOptions: catalog.families,
    fontDisplayLabels: catalog.displayLabels,
    transcriptFontFamily: family,
    setTranscriptFontFamily: (f: string) => setFamily(normalizeTranscriptFontFamily(f)),
    fontLoadBusy,
    transcriptFontWeight: weight,
    setTranscriptFontWeight: setWeight,
    transcriptFontItalic: italic,
    setTranscriptFontItalic: setItalic,
    transcriptFontControlDisabled: busy || !hasCurrentFile,
    loadSystemFonts,
    normalizeFontFamily: normalizeTranscriptFontFamily,
  };
}
