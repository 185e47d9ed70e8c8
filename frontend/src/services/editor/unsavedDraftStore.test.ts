import { beforeEach, expect, test } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture as seg } from "../../test/fixtures";
import { draftChanges, draftSegments, readUnsavedDraft, UNSAVED_DRAFT_KEY_PREFIX, writeUnsavedDraft } from "./unsavedDraftStore";

const LONG = 5000;
const saved = Array.from({ length: LONG }, (_, i) => seg(`u${i}`, i, i + 1, { text: `第${i}句` }));
const target = { projectId: "p", fileId: "f", fileName: "访谈" };
const stored = () => localStorage.getItem(UNSAVED_DRAFT_KEY_PREFIX + "f") ?? "";

beforeEach(() => localStorage.clear());

// A draft holds what differs from the saved list, and gives the whole list back against the stored one.
test.each<{ name: string; edit: (list: SegmentDto[]) => SegmentDto[]; changed: number; order: boolean }>([
  { name: "a typed text: that record only", edit: (l) => l.map((s, i) => (i === 2 ? { ...s, text: "第2句又改" } : s)), changed: 1, order: false },
  { name: "a record equal in every field though copied: nothing", edit: (l) => l.map((s, i) => (i === 9 ? { ...s } : s)), changed: 0, order: false },
  {
    name: "a split: the new record and the shortened one, with the order",
    edit: (l) => [...l.slice(0, 3), { ...l[3], end_sec: 3.5 }, seg("new", 3.5, 4, { text: "后半" }), ...l.slice(4)],
    changed: 2,
    order: true,
  },
  { name: "a deletion: the order only", edit: (l) => l.filter((_, i) => i !== 4000), changed: 0, order: true },
])("$name", ({ edit, changed, order }) => {
  const live = edit(saved);
  writeUnsavedDraft({ ...target, ...draftChanges(live, saved), writtenAtMs: 1, sentOnExit: false });
  const draft = readUnsavedDraft("f")!;
  expect(draft.changed).toHaveLength(changed);
  expect(draft.order !== null).toBe(order);
  if (!order) expect(stored().length).toBeLessThan(1000);
  expect(draftSegments(draft, saved)).toEqual(live);
});

test("a draft written as a whole list is read as one", () => {
  const live = saved.slice(0, 3).map((s, i) => (i === 1 ? { ...s, text: "改" } : s));
  localStorage.setItem(UNSAVED_DRAFT_KEY_PREFIX + "f", JSON.stringify({ ...target, segments: live, writtenAtMs: 1, sentOnExit: true }));
  const draft = readUnsavedDraft("f")!;
  expect(draft.sentOnExit).toBe(true);
  expect(draftSegments(draft, saved.slice(0, 3))).toEqual(live);
});
