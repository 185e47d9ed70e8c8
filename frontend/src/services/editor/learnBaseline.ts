// The texts a save hands the backend as "before this save", per uid, so that correction learning
// compares each segment with what was saved for it, including the neighbours a merge absorbed.
import type { CorrectionLearnBaselineTextDto } from "../../ipc/fileApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { joinMergedSegmentTexts } from "./segmentMergeJoin";
import { hasOwnUids, sameUidPlaces, shareUidIndex, trimmedUid, uidFirstPlaces } from "./segmentUidIndex";

// Each uid of the staged list once, in its order, with the text saved for it. Only the entries whose
// text differs from the staged record's are kept: the backend learns nothing from a segment whose
// baseline is its text, nor from one without a baseline. One entry always stays, since an empty list
// tells the backend to compare with the texts it stored instead.
export function segmentsToLearnBaselineAligned(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): CorrectionLearnBaselineTextDto[] {
  if (!sameUidPlaces(saved, staged)) return keptEntries(baselineByUid(saved, staged));
  shareUidIndex(saved, staged);
  return baselineInPlace(saved, staged);
}

type BaselineEntry = [CorrectionLearnBaselineTextDto, SegmentDto];

const differs = ([entry, record]: BaselineEntry) => entry.text !== (record.text ?? "");

function keptEntries(all: BaselineEntry[]): CorrectionLearnBaselineTextDto[] {
  const changed = all.filter(differs);
  return (changed.length > 0 ? changed : all.slice(0, 1)).map(([entry]) => entry);
}

// Every record keeps its place and uid (the common case of a save after typing): nothing was merged
// or split, so each baseline is the saved text at the same place, and a uid's first place in the
// staged list is its first place in the saved one. Only the changed records are visited in full.
function baselineInPlace(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): CorrectionLearnBaselineTextDto[] {
  // A saved list with uids of its own has each at its first place.
  const firstAt = hasOwnUids(saved) ? null : uidFirstPlaces(saved);
  let first: CorrectionLearnBaselineTextDto | undefined;
  const changed: CorrectionLearnBaselineTextDto[] = [];
  staged.forEach((record, i) => {
    const text = saved[i].text ?? "";
    const same = text === (record.text ?? "");
    if (same && first !== undefined) return;
    const uid = trimmedUid(record);
    if (uid === "" || (firstAt !== null && firstAt.get(uid) !== i)) return;
    const entry = { uid, text };
    first ??= entry;
    if (!same) changed.push(entry);
  });
  return changed.length > 0 ? changed : first ? [first] : [];
}

// A merged segment's baseline is its own saved text followed by the saved texts of the neighbours it
// absorbed; a split's new half has none.
function baselineByUid(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): BaselineEntry[] {
  const liveUids = new Set(staged.map(trimmedUid).filter((u) => u !== ""));
  const savedPos = uidFirstPlaces(saved);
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
