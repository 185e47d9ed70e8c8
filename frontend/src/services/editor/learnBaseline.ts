// The texts a save hands the backend as "before this save", per uid, so that correction learning
// compares each segment with what was saved for it, including the neighbours a merge absorbed.
import type { CorrectionLearnBaselineTextDto } from "../../ipc/fileApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { joinMergedSegmentTexts } from "./segmentMergeJoin";

const trimmedUid = (s: SegmentDto) => (typeof s.uid === "string" ? s.uid.trim() : "");

// Each uid of the staged list once, in its order, with the text saved for it. Only the entries whose
// text differs from the staged record's are kept: the backend learns nothing from a segment whose
// baseline is its text, nor from one without a baseline. One entry always stays, since an empty list
// tells the backend to compare with the texts it stored instead.
export function segmentsToLearnBaselineAligned(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): CorrectionLearnBaselineTextDto[] {
  const all = samePlaces(saved, staged) ? baselineInPlace(saved, staged) : baselineByUid(saved, staged);
  const changed = all.filter(([entry, record]) => entry.text !== (record.text ?? ""));
  return (changed.length > 0 ? changed : all.slice(0, 1)).map(([entry]) => entry);
}

type BaselineEntry = [CorrectionLearnBaselineTextDto, SegmentDto];

// Every record keeps its place and uid (the common case of a save after typing): nothing was merged
// or split, so each baseline is the saved text at the same place.
const samePlaces = (saved: readonly SegmentDto[], staged: readonly SegmentDto[]) =>
  saved.length === staged.length && staged.every((s, i) => s.uid === saved[i].uid);

function baselineInPlace(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): BaselineEntry[] {
  const emitted = new Set<string>();
  const out: BaselineEntry[] = [];
  staged.forEach((record, i) => {
    const uid = trimmedUid(record);
    if (uid === "" || emitted.has(uid)) return;
    emitted.add(uid);
    out.push([{ uid, text: saved[i].text ?? "" }, record]);
  });
  return out;
}

// A merged segment's baseline is its own saved text followed by the saved texts of the neighbours it
// absorbed; a split's new half has none.
function baselineByUid(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): BaselineEntry[] {
  const liveUids = new Set(staged.map(trimmedUid).filter((u) => u !== ""));
  const savedPos = new Map<string, number>();
  saved.forEach((s, i) => {
    const u = trimmedUid(s);
    if (u !== "" && !savedPos.has(u)) savedPos.set(u, i);
  });
  const emitted = new Set<string>();
  const out: BaselineEntry[] = [];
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
    out.push([{ uid, text }, record]);
  }
  return out;
}
