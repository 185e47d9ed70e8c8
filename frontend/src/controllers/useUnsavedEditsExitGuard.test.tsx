// A kept draft on offer counts as unsaved edits when the page or the window goes, and nothing the
// page does meanwhile removes it; once the offer ends, the page's usual draft keeping applies again.
// The draft sent on the way out is the page's last: what the page sees after it writes none.
import { renderHook } from "@testing-library/react";
import { beforeEach, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { invokeOnPageExit } from "../ipc/pageExitInvoke";
import { segmentFixture as seg } from "../test/fixtures";
import { answerCommands } from "../test/invokeRoutes";
import { decideAppWindowClose } from "../services/app/appWindowCloseGuard";
import { endDraftOffer, offerDraft, unsavedDraftWritesSettled } from "../services/editor/unsavedDraftStore";
import { withDraftOnOfferUnsaved } from "./useAppWindowCloseGuardEffect";
import { useUnsavedEditsExitGuard, type ExitGuardDeps } from "./useUnsavedEditsExitGuard";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
vi.mock("../ipc/pageExitInvoke", () => ({ invokeOnPageExit: vi.fn(() => "sent") }));
const exitMock = vi.mocked(invokeOnPageExit);

const list = [seg("u0", 0, 1, { text: "第1句" }), seg("u1", 1, 2, { text: "第2句" })];
const project = { id: "p", name: "访谈", files: [{ id: "f", name: "访谈.srt" }] } as unknown as NonNullable<ExitGuardDeps["editor"]["current"]>;

// The file open with nothing typed: the list is the saved one.
const deps: ExitGuardDeps = {
  editor: { current: project, currentFileId: "f", segments: list },
  dirty: { hasUnsavedEdits: () => false, hasUnsavedSegmentChanges: () => false, getSavedSnapshot: () => list, peekSavedSnapshot: () => list },
  getCurrentSegmentsSnapshot: () => list,
  flushSegmentTextDrafts: () => undefined,
  settlePendingSaves: () => null,
};

const leavingAsks = () => {
  const event = new Event("beforeunload", { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
};
const closeGoesAhead = (onBlocked: () => void) =>
  decideAppWindowClose(withDraftOnOfferUnsaved({ shouldBlockClose: () => false, onBlocked, isClosingAfterSave: () => false }));
const clearsOfTheOpenFile = () => invokeMock.mock.calls.filter(([cmd, args]) => cmd === "unsaved_draft_clear" && args?.fileId === "f").length;

beforeEach(() => {
  endDraftOffer();
  invokeMock.mockReset();
  exitMock.mockClear();
  answerCommands(invokeMock, { unsaved_draft_clear: null, unsaved_draft_write: null, ui_desktop_log: null });
});

test.each([
  { name: "the reopened file's draft on offer: leaving and closing ask, and the draft stays", offered: "f", asks: true, cleared: false },
  { name: "another file's draft on offer: leaving and closing ask", offered: "g", asks: true, cleared: true },
  { name: "no draft on offer: nothing is asked, and the file keeps no draft", offered: null, asks: false, cleared: true },
])("$name", async ({ offered, asks, cleared }) => {
  if (offered) offerDraft(offered);
  const hook = renderHook(() => useUnsavedEditsExitGuard(deps));
  const onBlocked = vi.fn();
  expect(leavingAsks()).toBe(asks);
  expect(closeGoesAhead(onBlocked)).toBe(!asks);
  expect(onBlocked).toHaveBeenCalledTimes(asks ? 1 : 0);
  // Closing the file, as the page's end of the file does.
  hook.unmount();
  await unsavedDraftWritesSettled();
  expect(clearsOfTheOpenFile() > 0).toBe(cleared);
});

test("a segment confirmed a moment ago and not yet saved: leaving the page asks", () => {
  const hook = renderHook(() => useUnsavedEditsExitGuard({ ...deps, settlePendingSaves: () => new Promise<void>(() => undefined) }));
  expect(leavingAsks()).toBe(true);
  hook.unmount();
});

test("once the draft on offer is taken or dropped, nothing holds the close", () => {
  offerDraft("f");
  endDraftOffer();
  expect(closeGoesAhead(() => undefined)).toBe(true);
});

// The file open with text typed after the last save.
const typed = [list[0], { ...list[1], text: "第2句改" }];
const unsavedDeps: ExitGuardDeps = {
  ...deps,
  editor: { ...deps.editor, segments: typed },
  dirty: { ...deps.dirty, hasUnsavedEdits: () => true, hasUnsavedSegmentChanges: () => true },
  getCurrentSegmentsSnapshot: () => typed,
};
const pageEvent = (type: string, persisted = false) => window.dispatchEvent(new PageTransitionEvent(type, { persisted }));
const goHidden = () => {
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
};
const draftWrites = () => invokeMock.mock.calls.filter(([cmd]) => cmd === "unsaved_draft_write").map(([, args]) => args?.draft as { sentOnExit: boolean });

test.each([
  { name: "gone: the draft sent on the way out is the last one written", backFromCache: false, writtenAfter: 0 },
  { name: "back from the page cache: drafts are kept again", backFromCache: true, writtenAfter: 1 },
])("$name", async ({ backFromCache, writtenAfter }) => {
  const hook = renderHook(() => useUnsavedEditsExitGuard(unsavedDeps));
  try {
    pageEvent("pagehide");
    expect(exitMock.mock.calls.map(([cmd, args]) => [cmd, (args.draft as { sentOnExit?: boolean } | undefined)?.sentOnExit])).toEqual([
      ["file_save_segments", undefined],
      ["unsaved_draft_write", true],
    ]);
    await unsavedDraftWritesSettled();
    const before = draftWrites().length;
    if (backFromCache) pageEvent("pageshow", true);
    goHidden();
    await unsavedDraftWritesSettled();
    expect(draftWrites().slice(before)).toHaveLength(writtenAfter);
  } finally {
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    hook.unmount();
    await unsavedDraftWritesSettled();
  }
});

test("a later draft of the page carries a later stamp even when the system clock goes back", async () => {
  const clock = vi.spyOn(Date, "now").mockReturnValueOnce(2_000_000_000_000).mockReturnValue(1_000_000_000_000);
  const hook = renderHook(() => useUnsavedEditsExitGuard(unsavedDeps));
  try {
    expect(leavingAsks()).toBe(true);
    await unsavedDraftWritesSettled();
    pageEvent("pagehide");
    const [asked] = draftWrites() as unknown as { writtenAtMs: number }[];
    const sentOnExit = exitMock.mock.calls.find(([cmd]) => cmd === "unsaved_draft_write")?.[1].draft as { writtenAtMs: number };
    expect(sentOnExit.writtenAtMs).toBeGreaterThan(asked.writtenAtMs);
  } finally {
    clock.mockRestore();
    hook.unmount();
    await unsavedDraftWritesSettled();
  }
});
