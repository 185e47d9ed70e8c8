import { beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { SegmentDto } from "../ipc/projectTypes";
import { forgetStoredSegmentList, sendSegmentSave } from "./segmentSaveSend";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);

const record = (i: number, text = `第${i}句`): SegmentDto => ({
  uid: `u${i}`,
  idx: i,
  start_sec: i,
  end_sec: i + 1,
  text,
  confidence: 0.9,
  low_confidence: false,
  detail: null,
  kind: "speech",
  text_stage: "manual_transcribe",
  frozen: false,
});
const list = (n: number) => Array.from({ length: n }, (_, i) => record(i));

// A file store that answers as the backend does: a whole list replaces the stored one; changed records
// apply only to the revision they name, else nothing is saved.
function fakeStore() {
  const store = { files: new Map<string, { rows: SegmentDto[]; revision: string }>(), calls: [] as Record<string, any>[], revisions: 0, failNext: false };
  invokeMock.mockImplementation(async (cmd: string, args: Record<string, any> = {}) => {
    expect(cmd).toBe("file_save_segments");
    store.calls.push(args);
    if (store.failNext) {
      store.failNext = false;
      throw "保存语段失败: 磁盘已满";
    }
    const now = store.files.get(args.fileId) ?? { rows: [], revision: "" };
    let rows: SegmentDto[];
    if (args.baseRevision === undefined) rows = structuredClone(args.segments);
    else {
      if (args.baseRevision !== now.revision || args.rowCount !== now.rows.length) return { storedCount: 0, changedRows: [], revision: "", staleBase: true };
      rows = [...now.rows];
      args.sentRows.forEach((at: number, k: number) => (rows[at] = structuredClone(args.segments[k])));
    }
    const revision = `r${++store.revisions}`;
    store.files.set(args.fileId, { rows, revision });
    return { storedCount: rows.length, changedRows: [], revision, staleBase: false };
  });
  return store;
}

const OPTIONS = { countHits: true, explicitPairs: [], learnBaselineTexts: [] };
const sentShape = (args: Record<string, any>) => (args.baseRevision === undefined ? "whole" : `rows ${args.sentRows.join(",")}`);

beforeEach(() => {
  forgetStoredSegmentList();
  invokeMock.mockReset();
});

describe("a save sends the records changed since the list the file holds", () => {
  test.each([
    {
      name: "an edited record and a record rebuilt with the same fields",
      next: (l: SegmentDto[]) => l.map((s, i) => (i === 2 ? { ...s, text: "改过" } : i === 3 ? { ...s } : s)),
      sent: "rows 2",
    },
    { name: "nothing changed", next: (l: SegmentDto[]) => l, sent: "rows " },
    { name: "a field written absent where it was null", next: (l: SegmentDto[]) => l.map((s, i) => (i === 1 ? { ...s, confidence: undefined as unknown as null } : s)), sent: "rows 1" },
    { name: "a record inserted", next: (l: SegmentDto[]) => [...l.slice(0, 2), record(9), ...l.slice(2)], sent: "whole" },
  ])("$name", async ({ next, sent }) => {
    const store = fakeStore();
    const first = list(5).map((s, i) => (i === 1 ? { ...s, confidence: null } : s));
    await sendSegmentSave("f", first, OPTIONS);
    const second = next(first);
    const answer = await sendSegmentSave("f", second, OPTIONS);
    expect(store.calls.map(sentShape)).toEqual(["whole", sent]);
    expect(store.calls[1].learnBaselineTexts).toEqual([]);
    expect(answer.storedCount).toBe(second.length);
    expect(JSON.parse(JSON.stringify(store.files.get("f")!.rows))).toEqual(JSON.parse(JSON.stringify(second)));
  });
});

describe("the whole list is sent when the file may hold another", () => {
  test("another writer changed the file: nothing is applied, and the whole list follows in the same save", async () => {
    const store = fakeStore();
    await sendSegmentSave("f", list(4), OPTIONS);
    store.files.set("f", { rows: list(4).map((s) => ({ ...s, text: "别处写入" })), revision: "elsewhere" });
    const edited = list(4).map((s, i) => (i === 0 ? { ...s, text: "改" } : s));
    await sendSegmentSave("f", edited, OPTIONS);
    expect(store.calls.map(sentShape)).toEqual(["whole", "rows 0", "whole"]);
    expect(store.files.get("f")!.rows.map((s) => s.text)).toEqual(edited.map((s) => s.text));
  });

  test.each([
    { name: "the file stored the list otherwise than sent", answer: { storedCount: 3, changedRows: [1], revision: "r1", staleBase: false } },
    { name: "the answer names no revision", answer: { storedCount: 3, changedRows: [] } },
  ])("$name", async ({ answer }) => {
    invokeMock.mockResolvedValue(answer);
    await sendSegmentSave("f", list(3), OPTIONS);
    await sendSegmentSave("f", list(3), OPTIONS);
    expect(invokeMock.mock.calls.map(([, args]) => sentShape(args as Record<string, any>))).toEqual(["whole", "whole"]);
  });

  test("another file, and a failed save, start again from the whole list", async () => {
    const store = fakeStore();
    await sendSegmentSave("f", list(3), OPTIONS);
    await sendSegmentSave("g", list(3), OPTIONS);
    await sendSegmentSave("f", list(3), OPTIONS);
    store.failNext = true;
    await expect(sendSegmentSave("f", list(3), OPTIONS)).rejects.toBe("保存语段失败: 磁盘已满");
    await sendSegmentSave("f", list(3), OPTIONS);
    expect(store.calls.map((args) => `${args.fileId} ${sentShape(args)}`)).toEqual(["f whole", "g whole", "f whole", "f rows ", "f whole"]);
  });
});
