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

// Whether the list's index is built already.
export const hasUidIndex = (list: readonly SegmentDto[]): boolean => firstPlaces.has(list);

// Every record of `next` has the uid of `list`'s record at the same place (nothing merged, split,
// moved or renamed).
export function sameUidPlaces(list: readonly SegmentDto[], next: readonly SegmentDto[]): boolean {
  return list.length === next.length && next.every((s, i) => s.uid === list[i].uid);
}

// Gives `next`, whose uids stand where `list`'s do (sameUidPlaces), `list`'s index if it has one.
export function shareUidIndex(list: readonly SegmentDto[], next: readonly SegmentDto[]): void {
  const places = firstPlaces.get(list);
  if (places !== undefined && !firstPlaces.has(next)) firstPlaces.set(next, places);
}

// A copy of a list, with the list's index if it has one.
export function copyWithUidIndex(list: readonly SegmentDto[]): SegmentDto[] {
  const copy = [...list];
  const places = firstPlaces.get(list);
  if (places !== undefined) firstPlaces.set(copy, places);
  return copy;
}
