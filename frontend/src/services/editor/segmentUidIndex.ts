// Where each trimmed uid first stands in a segment list, kept per list object: a save looks the saved
// list up by uid in more than one step, and the next save's saved list is mostly the list this one
// sent, whose uids stand where they stood. Lists are never changed in place, so a kept index holds.
import type { SegmentDto } from "../../ipc/projectTypes";

export const trimmedUid = (s: SegmentDto): string => (typeof s.uid === "string" ? s.uid.trim() : "");

const firstPlaces = new WeakMap<readonly SegmentDto[], ReadonlyMap<string, number>>();

// Trimmed uid → position of the first record that has it; records without one are left out.
export function uidFirstPlaces(list: readonly SegmentDto[]): ReadonlyMap<string, number> {
  let places = firstPlaces.get(list);
  if (places === undefined) {
    const built = new Map<string, number>();
    list.forEach((s, i) => {
      const uid = trimmedUid(s);
      if (uid !== "" && !built.has(uid)) built.set(uid, i);
    });
    places = built;
    firstPlaces.set(list, places);
  }
  return places;
}

// Lists in which every record has a uid (trimmed, not empty) that no other record of the list has:
// the lists normalised or prepared for a save, and those known to have their uids in the same places.
// A save of such a list skips the whole-list checks of its uids (a set of thousands of texts, more
// than once per save).
const ownUids = new WeakSet<readonly SegmentDto[]>();

export function markOwnUids<L extends readonly SegmentDto[]>(list: L): L {
  ownUids.add(list);
  return list;
}

export const hasOwnUids = (list: readonly SegmentDto[]): boolean => ownUids.has(list);

// Whether the saved list has uids of its own and `next` has the same uids in the same places; if so
// `next` is marked as having its own and shares the saved list's index. Each record of `next` then
// has its counterpart in the saved list at its own place.
export function inSavedPlaces(saved: readonly SegmentDto[], next: readonly SegmentDto[]): boolean {
  if (!ownUids.has(saved) || !sameUidPlaces(saved, next)) return false;
  shareUidIndex(saved, next);
  return true;
}

// Whether the list's index is built already.
export const hasUidIndex = (list: readonly SegmentDto[]): boolean => firstPlaces.has(list);

// Every record of `next` has the uid of `list`'s record at the same place (nothing merged, split,
// moved or renamed).
export function sameUidPlaces(list: readonly SegmentDto[], next: readonly SegmentDto[]): boolean {
  return list.length === next.length && next.every((s, i) => s.uid === list[i].uid);
}

// Gives `next`, whose uids stand where `list`'s do (sameUidPlaces), `list`'s index and mark if it has
// them.
export function shareUidIndex(list: readonly SegmentDto[], next: readonly SegmentDto[]): void {
  if (ownUids.has(list)) ownUids.add(next);
  const places = firstPlaces.get(list);
  if (places !== undefined && !firstPlaces.has(next)) firstPlaces.set(next, places);
}

// A copy of a list, with the list's index and mark if it has them.
export function copyWithUidIndex(list: readonly SegmentDto[]): SegmentDto[] {
  const copy = [...list];
  if (ownUids.has(list)) ownUids.add(copy);
  const places = firstPlaces.get(list);
  if (places !== undefined) firstPlaces.set(copy, places);
  return copy;
}
