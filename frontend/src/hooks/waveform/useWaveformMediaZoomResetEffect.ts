// A new medium resets the zoom to that file's default, unless its saved view is being restored; on
// long media the default follows the segments that arrive first.
import { useEffect, useRef } from "react";
import { peekFileViewRestorePendingForFile } from "../../services/editor/fileViewState";
import { LONG_MEDIA_EDITING_DURATION_SEC, type WaveformZoomLayoutIntent } from "../../services/waveform/viewport/pxPerSec";
import { packableSegmentSpansSignature } from "../../services/waveform/viewport/pxPerSecFit";
import { writeStoredWaveformPxPerSecForMedia } from "../../services/waveform/waveformPrefs";
import { isNearEditingDefaultForMedia, type DefaultZoomOptions } from "../../services/waveform/viewport/waveformZoomSlider";
import { shouldSkipMediaResetForFileViewRestore } from "../../controllers/useFileViewStateRestoreEffect";

export type MediaZoomResetInput = {
  fileId: string | null;
  mediaUrl: string | null;
  mediaDurationSec: number;
  segmentSpansSec: readonly number[];
  layoutIntent: WaveformZoomLayoutIntent;
  currentPxPerSec: number;
  viewportWidthPx: number;
  resetZoomForMedia: (viewportWidthPx: number, durationSec: number, options?: DefaultZoomOptions) => void;
};

const spansOption = (spans: readonly number[]): DefaultZoomOptions => (spans.length > 0 ? { segmentSpansSec: spans } : {});

export function useWaveformMediaZoomResetEffect(i: MediaZoomResetInput): void {
  const armed = useRef(false);
  const lastUrl = useRef<string | null>(null);
  const signature = useRef<string | null>(null);
  const live = useRef(i);
  live.current = i;

  useEffect(() => {
    const prev = lastUrl.current;
    lastUrl.current = i.mediaUrl;
    if (!i.mediaUrl) {
      armed.current = false;
      signature.current = null;
    } else if (prev !== null && prev !== i.mediaUrl) {
      armed.current = true;
      signature.current = null;
    }
  }, [i.mediaUrl]);

  useEffect(() => {
    const { fileId, mediaUrl, mediaDurationSec, viewportWidthPx, segmentSpansSec, resetZoomForMedia } = live.current;
    if (!armed.current || !mediaUrl) return;
    if (fileId && shouldSkipMediaResetForFileViewRestore(peekFileViewRestorePendingForFile(fileId), fileId)) {
      armed.current = false;
      return;
    }
    if (!(mediaDurationSec >= 0.5) || !(viewportWidthPx > 0)) return;
    armed.current = false;
    signature.current = packableSegmentSpansSignature(segmentSpansSec);
    resetZoomForMedia(viewportWidthPx, mediaDurationSec, spansOption(segmentSpansSec));
    writeStoredWaveformPxPerSecForMedia(viewportWidthPx, mediaDurationSec, spansOption(segmentSpansSec));
  }, [i.fileId, i.mediaUrl, i.mediaDurationSec, i.viewportWidthPx, i.segmentSpansSec]);

  const spansSignature = packableSegmentSpansSignature(i.segmentSpansSec);
  useEffect(() => {
    const { fileId, mediaUrl, mediaDurationSec, viewportWidthPx, segmentSpansSec, layoutIntent, currentPxPerSec, resetZoomForMedia } = live.current;
    if (!mediaUrl || !(mediaDurationSec >= LONG_MEDIA_EDITING_DURATION_SEC) || layoutIntent !== "default") return;
    if (fileId && peekFileViewRestorePendingForFile(fileId)) return;
    if (spansSignature === "" || spansSignature === signature.current || !(viewportWidthPx > 0)) return;
    const options = spansOption(segmentSpansSec);
    if (isNearEditingDefaultForMedia(currentPxPerSec, viewportWidthPx, mediaDurationSec, options) || Boolean(signature.current)) {
      signature.current = spansSignature;
      return;
    }
    signature.current = spansSignature;
    resetZoomForMedia(viewportWidthPx, mediaDurationSec, options);
    writeStoredWaveformPxPerSecForMedia(viewportWidthPx, mediaDurationSec, options);
  }, [spansSignature, i.layoutIntent, i.mediaDurationSec, i.viewportWidthPx]);
}
