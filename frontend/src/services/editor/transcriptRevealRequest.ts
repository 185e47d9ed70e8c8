// A segment to select and bring into view once its file has opened in the editor (a content hit of
// the welcome search); the page that asks goes away before the file has loaded.
import { createModuleStore } from "../shared/createModuleStore";

export type TranscriptRevealRequest = { fileId: string; segmentIdx: number };

export const transcriptRevealRequestStore = createModuleStore<{ request: TranscriptRevealRequest | null }>(() => ({ request: null }));

export const requestTranscriptSegmentReveal = (fileId: string, segmentIdx: number) =>
  transcriptRevealRequestStore.setState({ request: { fileId, segmentIdx } });

// The list position of the requested segment for this file, or null; the request is kept until taken.
export function peekTranscriptRevealIndex(fileId: string | null, segments: readonly { idx: number }[]): number | null {
  const request = transcriptRevealRequestStore.getState().request;
  if (!request || request.fileId !== fileId || segments.length === 0) return null;
  const at = segments.findIndex((s) => s.idx === request.segmentIdx);
  return at >= 0 ? at : null;
}

export const clearTranscriptRevealRequest = () => transcriptRevealRequestStore.setState({ request: null });
