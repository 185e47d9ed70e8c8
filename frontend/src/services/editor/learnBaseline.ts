// The texts a save hands the backend as "before this save", per uid, so that correction learning
// compares each segment with what was saved for it, including the neighbours a merge absorbed.
import type { CorrectionLearnBaselineTextDto } from "../../ipc/fileApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { joinMergedSegmentTexts } from "./segmentMergeJoin";

const trimmedUid = (s: SegmentDto) => (typeof s.uid === "string" ? s.uid.trim() : "");

export function segmentsToLearnBaselineAligned(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): CorrectionLearnBaselineTextDto[] {
  const liveUids = new Set(staged.map(trimmedUid).filter((u) => u !== ""));
  const savedPos = new Map<string, number>();
  saved.forEach((s, i) => {
    const u = trimmedUid(s);
    if (u !== "" && !savedPos.has(u)) savedPos.set(u, i);
  });
  const emitted = new Set<string>();
  const out: CorrectionLearnBaselineTextDto[] = [];
  for (const record of staged) {
    const uid = trimmedUid(record);
    if (uid === "" || emitted.has(uid)) continue;
    emitted.add(uid);
    const p = savedPos.get(uid);
    let text = p === undefined ? "" : (saved[p].text ?? "");
    if (p !== undefined && text !== "") {
      for (let q = p + 1; q < saved.length; q++) {
        const absorbed = trimmedUid(saved[q]);
        if (absorbed === "" || liveUids.has(absorbed)) break;
        text = joinMergedSegmentTexts(text, saved[q].text ?? "");
      }
    }
    out.push({ uid, text });
  }
  return out;
}
