import { beforeEach, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture as seg } from "../../test/fixtures";
import { answerCommands } from "../../test/invokeRoutes";
import {
  clearUnsavedDraft,
  draftChanges,
  draftSegments,
  endDraftOffer,
  latestUnsavedDraft,
  LEGACY_DRAFT_KEY_PREFIX,
  migrateLegacyDrafts,
  nextDraftStampMs,
  offerDraft,
  readUnsavedDraft,
  unsavedDraftWritesSettled,
  writeUnsavedDraft,
  type UnsavedDraft,
} from "./unsavedDraftStore";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const LONG = 5000;
const saved = Array.from({ length: LONG }, (_, i) => seg(`u${i}`, i, i + 1, { text: `第${i}句` }));
const target = { projectId: "p", fileId: "f", fileName: "访谈" };
const draftOf = (text: string, writtenAtMs = 1, fileId = "f"): UnsavedDraft => ({
  ...target,
  fileId,
  ...draftChanges(saved.map((s, i) => (i === 2 ? { ...s, text } : s)), saved),
  writtenAtMs,
  sentOnExit: false,
});

// The data root's drafts, as the backend keeps them: the stored text by file id.
let dataRoot: Map<string, string>;
let writes: string[];
// While set, each write waits for it (a write held under way).
let holdWrites: Promise<void> | null;

beforeEach(() => {
  localStorage.clear();
  endDraftOffer();
  dataRoot = new Map();
  writes = [];
  holdWrites = null;
  invokeMock.mockReset();
  answerCommands(invokeMock, {
    unsaved_draft_write: async ({ fileId, draft }) => {
      if (fileId === "not-a-file") throw "无效的文件 ID";
      writes.push(fileId);
      await holdWrites;
      dataRoot.set(fileId, JSON.stringify(draft));
      return null;
    },
    unsaved_draft_read: ({ fileId }) => JSON.parse(dataRoot.get(fileId) ?? "null"),
    unsaved_draft_clear: ({ fileId }) => (dataRoot.delete(fileId), null),
    unsaved_draft_latest: () =>
      [...dataRoot.values()].map((text) => JSON.parse(text)).sort((a, b) => b.writtenAtMs - a.writtenAtMs)[0] ?? null,
  });
});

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
])("$name", async ({ edit, changed, order }) => {
  const live = edit(saved);
  writeUnsavedDraft({ ...target, ...draftChanges(live, saved), writtenAtMs: 1, sentOnExit: false });
  const draft = (await readUnsavedDraft("f"))!;
  expect(draft.changed).toHaveLength(changed);
  expect(draft.order !== null).toBe(order);
  if (!order) expect(dataRoot.get("f")!.length).toBeLessThan(1000);
  expect(draftSegments(draft, saved)).toEqual(live);
});

test("typing while a write is under way costs one more write, of the newest draft, and waits for none", async () => {
  let release = () => undefined as void;
  holdWrites = new Promise<void>((resolve) => (release = resolve));
  writeUnsavedDraft(draftOf("一", 1));
  for (let i = 2; i <= 50; i += 1) writeUnsavedDraft(draftOf(`一${"二".repeat(i)}`, i));
  writeUnsavedDraft(draftOf("别的文件", 3, "g"));
  expect(writes).toEqual(["f"]);
  release();
  await unsavedDraftWritesSettled();
  expect(writes).toEqual(["f", "f", "g"]);
  expect((await readUnsavedDraft("f"))!.writtenAtMs).toBe(50);
  expect((await latestUnsavedDraft())!.writtenAtMs).toBe(50);
  // A clear asked for after a write is stored after it.
  writeUnsavedDraft(draftOf("又一", 60));
  clearUnsavedDraft("f");
  expect(await readUnsavedDraft("f")).toBeNull();
});

test("a draft on offer stays until it is taken or dropped: saves' clears and later drafts leave it", async () => {
  writeUnsavedDraft(draftOf("未存的字", 5));
  await unsavedDraftWritesSettled();
  offerDraft("f");
  clearUnsavedDraft("f");
  writeUnsavedDraft(draftOf("", 6));
  expect(await readUnsavedDraft("f")).toMatchObject({ writtenAtMs: 5 });
  endDraftOffer();
  clearUnsavedDraft("f");
  expect(await readUnsavedDraft("f")).toBeNull();
});

test("drafts kept in local storage move under the data root, unless a newer one is there or it cannot be stored", async () => {
  const legacy = (draft: UnsavedDraft) => localStorage.setItem(LEGACY_DRAFT_KEY_PREFIX + draft.fileId, JSON.stringify(draft));
  legacy(draftOf("旧版草稿", 10));
  // Written as a whole list, as the first drafts were.
  const whole = saved.slice(0, 3).map((s, i) => (i === 1 ? { ...s, text: "改" } : s));
  localStorage.setItem(LEGACY_DRAFT_KEY_PREFIX + "h", JSON.stringify({ ...target, fileId: "h", segments: whole, writtenAtMs: 11, sentOnExit: true }));
  legacy(draftOf("较旧", 1, "g"));
  dataRoot.set("g", JSON.stringify(draftOf("较新", 20, "g")));
  legacy(draftOf("存不下", 12, "not-a-file"));

  await migrateLegacyDrafts();

  expect(draftSegments((await readUnsavedDraft("f"))!, saved)[2].text).toBe("旧版草稿");
  const wholeDraft = (await readUnsavedDraft("h"))!;
  expect(wholeDraft.sentOnExit).toBe(true);
  expect(draftSegments(wholeDraft, saved.slice(0, 3))).toEqual(whole);
  expect(draftSegments((await readUnsavedDraft("g"))!, saved)[2].text).toBe("较新");
  expect(Object.keys(localStorage)).toEqual([LEGACY_DRAFT_KEY_PREFIX + "not-a-file"]);
});

// A page open while the machine slept: its own monotonic clock lags the wall clock by the sleep, and a
// draft it writes now must still count as newer than one another page wrote before it.
test("a draft's stamp follows the wall clock, and a page's stamps only grow when the clock goes back", () => {
  const sleptMs = 8 * 3600_000;
  const pageClock = vi.spyOn(performance, "now").mockReturnValue(1_000);
  const wall = vi.spyOn(Date, "now").mockReturnValue(performance.timeOrigin + 1_000 + sleptMs);
  try {
    const other = draftOf("另一页在机器唤醒后写下", performance.timeOrigin + sleptMs);
    const afterWake = nextDraftStampMs();
    expect(afterWake).toBeGreaterThan(other.writtenAtMs);
    wall.mockReturnValue(performance.timeOrigin);
    expect(nextDraftStampMs()).toBeGreaterThan(afterWake);
  } finally {
    pageClock.mockRestore();
    wall.mockRestore();
  }
});

// The last run wrote its draft long ahead of the clock now (the clock was set back meanwhile). Once
// this page read that draft back, the drafts it writes replace it.
test("a draft read back from an earlier run stamped ahead of the clock is followed by later stamps", async () => {
  const earlier = draftOf("上次运行写下", Date.now() + 400 * 86_400_000);
  dataRoot.set("f", JSON.stringify(earlier));
  expect((await readUnsavedDraft("f"))!.writtenAtMs).toBe(earlier.writtenAtMs);
  expect(nextDraftStampMs()).toBeGreaterThan(earlier.writtenAtMs);
  dataRoot.set("g", JSON.stringify(draftOf("另一文件", Date.now() + 800 * 86_400_000, "g")));
  const latest = (await latestUnsavedDraft())!;
  expect(nextDraftStampMs()).toBeGreaterThan(latest.writtenAtMs);
});
