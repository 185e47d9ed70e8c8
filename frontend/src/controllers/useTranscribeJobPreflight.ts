// The transcription source (local engine or online service) following the online readiness, the
// vocabulary lines shown before a run, and the start dialog's open state.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { glossaryHotwordsPreview } from "../ipc/glossaryApi";
import type { SegmentDto } from "../ipc/projectTypes";
import { isOnlineTranscribeReady, readSelectedSttOnlineProviderId, STT_ONLINE_RUNTIME_CHANGED_EVENT } from "../services/stt/sttOnlineProviderContract";
import { OPEN_FILE_FIRST_MESSAGE } from "../services/transcribe/transcribeJob";
import {
  buildTranscribeVocabularyLines,
  followOnlineReadiness,
  readStoredTranscribeSource,
  readTranscribeSourceOverride,
  resolveEffectiveTranscribeSource,
  storeTranscribeSource,
  storeTranscribeSourceOverride,
  type TranscribeSource,
} from "../services/transcribe/transcribeSource";
import { BUSY_TRANSCRIBE_REFUSAL, refusedWhileBusy } from "./busyEditRefusal";
import type { SegmentPublishApi } from "./useSegmentPublish";

export type TranscribePreflightDeps = {
  busy: boolean;
  current: { id: string } | null;
  currentFileId: string | null;
  segmentPublish: SegmentPublishApi;
  setError: (text: string) => void;
  sttOnlineRuntimeEpoch: number;
  segments?: readonly SegmentDto[];
};

export function useTranscribeJobPreflight(deps: TranscribePreflightDeps) {
  const [source, setSource] = useState<TranscribeSource>(readStoredTranscribeSource);
  const [revision, setRevision] = useState(0);
  const [vocabularyLines, setVocabularyLines] = useState<string[]>([]);
  const [startDialogOpen, setStartDialogOpen] = useState(false);
  const live = useRef(deps);
  live.current = deps;

  useEffect(() => {
    const bump = () => setRevision((n) => n + 1);
    window.addEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, bump);
    return () => window.removeEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, bump);
  }, []);
  const onlineReady = useMemo(() => isOnlineTranscribeReady(), [deps.sttOnlineRuntimeEpoch, revision]);

  useEffect(() => {
    const next = followOnlineReadiness(source, onlineReady, readTranscribeSourceOverride());
    if (next === null) return;
    storeTranscribeSource(next);
    if (next === "local") storeTranscribeSourceOverride(null);
    setSource(next);
  }, [onlineReady, source]);

  const refreshVocabularyLines = useCallback(async () => {
    if (!live.current.currentFileId) {
      setVocabularyLines([]);
      return;
    }
    try {
      const preview = await glossaryHotwordsPreview();
      if (!preview) {
        setVocabularyLines([]);
        return;
      }
      const ready = isOnlineTranscribeReady();
      const onlineMode = readStoredTranscribeSource() === "online" && ready;
      setVocabularyLines(buildTranscribeVocabularyLines(preview, onlineMode, readSelectedSttOnlineProviderId()));
    } catch {
      setVocabularyLines([]);
    }
  }, []);

  useEffect(() => {
    void refreshVocabularyLines();
  }, [refreshVocabularyLines, deps.currentFileId, deps.sttOnlineRuntimeEpoch, revision, source]);

  const setTranscribeSource = useCallback((choice: TranscribeSource) => {
    storeTranscribeSource(choice);
    storeTranscribeSourceOverride(choice);
    setSource(choice);
  }, []);

  const requestTranscribe = useCallback(async () => {
    const d = live.current;
    if (refusedWhileBusy(d, BUSY_TRANSCRIBE_REFUSAL)) return;
    if (!d.current || !d.currentFileId) {
      d.setError(OPEN_FILE_FIRST_MESSAGE);
      return;
    }
    await refreshVocabularyLines();
    setStartDialogOpen(true);
  }, [refreshVocabularyLines]);

  const cancelTranscribeStart = useCallback(() => {
    if (!live.current.busy) setStartDialogOpen(false);
  }, []);
  const closeStartDialog = useCallback(() => setStartDialogOpen(false), []);
  const effectiveSource = useCallback(() => resolveEffectiveTranscribeSource(readStoredTranscribeSource(), isOnlineTranscribeReady()), []);

  const list = deps.segmentPublish.getCurrentSegmentsSnapshot();
  const segments = deps.segments ?? list;
  const hasExistingText = segments.some((s) => s.text.trim() !== "");
  const api = useMemo(
    () => ({
      transcribeSource: source,
      setTranscribeSource,
      onlineTranscribeReady: onlineReady,
      transcribeVocabularyPreflightLines: vocabularyLines,
      transcribeStartDialogOpen: startDialogOpen,
      requestTranscribe: () => void requestTranscribe(),
      cancelTranscribeStart,
      transcribeStartHasExistingText: hasExistingText,
      overwriteSegmentCount: segments.length,
    }),
    [source, setTranscribeSource, onlineReady, vocabularyLines, startDialogOpen, requestTranscribe, cancelTranscribeStart, hasExistingText, segments.length],
  );
  return { api, closeStartDialog, effectiveSource };
}

export type TranscribeJobPreflight = ReturnType<typeof useTranscribeJobPreflight>;
