import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { registerWaveformSegmentSelect, registerWaveformZoomStep } from "../services/waveform/waveformEditorBridge";
import { getToastSnapshot } from "../services/ui/toast";
import { nextLowConfidenceIdx, NO_LOW_CONFIDENCE_HINT, useEditorShortcutDispatcher, type EditorShortcutContext } from "./useEditorShortcutDispatcher";

type Where = "body" | "button" | "option" | "dialog" | "input" | "text";

function mount(o: { hasMedia?: boolean; segments?: number; lowConfidence?: number[] } = {}) {
  const playback = {
    hasMedia: o.hasMedia ?? true,
    toggleSessionPlay: vi.fn(async () => {}),
    handleToggleSelectedWaveformLoop: vi.fn(async () => {}),
    seekByDelta: vi.fn(),
  };
  const structure = {
    mergeSegmentRange: vi.fn(),
    mergeWithNextAt: vi.fn(),
    mergeWithPrevAt: vi.fn(),
    splitAtPlayhead: vi.fn(),
    requestDeleteSelection: vi.fn(),
    requestDeleteSelectedIndices: vi.fn(),
    requestDeleteSegmentAt: vi.fn(),
  };
  const ctx: EditorShortcutContext = {
    busy: false,
    currentFileId: "f1",
    segmentCount: () => o.segments ?? 3,
    getCurrentSegmentsSnapshot: () => Array.from({ length: o.segments ?? 3 }, (_, i) => ({ low_confidence: (o.lowConfidence ?? []).includes(i) })),
    selectedIdx: 1,
    setSelectedIdx: vi.fn(),
    structure,
    undo: vi.fn(),
    redo: vi.fn(),
    saveSegments: vi.fn(),
    toggleSegmentFrozen: vi.fn(),
    enqueueConfirmAdvance: vi.fn(() => true),
    closeFile: vi.fn(),
    openSettings: vi.fn(),
    openSegmentAnnotationDialog: vi.fn(),
    triggerFindReplaceShortcut: vi.fn(),
    playback,
  };
  const { unmount } = renderHook(() => useEditorShortcutDispatcher(true, ctx));
  return { playback, structure, ctx, unmount };
}

function press(where: Where, init: KeyboardEventInit): KeyboardEvent {
  const host = document.createElement("div");
  host.innerHTML = {
    body: "<span tabindex='0'>x</span>",
    button: "<button>按钮</button>",
    option: "<div role='listbox'><div role='option' tabindex='0'>1.5×</div></div>",
    dialog: "<div role='dialog'><button>确定</button></div>",
    input: "<input type='text' />",
    text: "<div data-transcript-editor-core='1'><div contenteditable='true'>正文</div></div>",
  }[where];
  document.body.appendChild(host);
  const target = host.querySelector("span, button, [role='option'], input, [contenteditable]") as HTMLElement;
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("the editor's playback keys", () => {
  test.each([
    { name: "Space outside the text plays once", where: "body", key: " ", plays: 1 },
    { name: "a held Space does not restart", where: "body", key: " ", repeat: true, plays: 0 },
    { name: "Space on a focused button plays instead of pressing it", where: "button", key: " ", plays: 1 },
    { name: "Space on a focused menu option plays instead of picking it", where: "option", key: " ", plays: 1 },
    { name: "Space on a dialog's button stays the dialog's", where: "dialog", key: " ", plays: 0 },
    { name: "Space in another form field types", where: "input", key: " ", plays: 0 },
    { name: "Space in the transcript text types", where: "text", key: " ", plays: 0 },
    { name: "Ctrl+Space in the transcript text plays", where: "text", key: " ", ctrlKey: true, plays: 1 },
    { name: "Shift+Space outside the text plays", where: "body", key: " ", shiftKey: true, plays: 1 },
  ] as const)("$name", ({ where, plays, ...init }) => {
    const { playback } = mount();
    const event = press(where, init);
    expect(playback.toggleSessionPlay).toHaveBeenCalledTimes(plays);
    expect(event.defaultPrevented).toBe(plays > 0);
  });

  test("Ctrl+L loops the selected segment, in the text too; without media or segments it does nothing", () => {
    const live = mount();
    press("text", { key: "l", ctrlKey: true });
    expect(live.playback.handleToggleSelectedWaveformLoop).toHaveBeenCalledTimes(1);
    live.unmount();
    for (const o of [{ hasMedia: false }, { segments: 0 }]) {
      const idle = mount(o);
      const event = press("body", { key: "l", ctrlKey: true });
      press("body", { key: " " });
      expect(idle.playback.handleToggleSelectedWaveformLoop).not.toHaveBeenCalled();
      expect(idle.playback.toggleSessionPlay).toHaveBeenCalledTimes(o.hasMedia === false ? 0 : 1);
      expect(event.defaultPrevented).toBe(true);
      idle.unmount();
    }
  });

  test("Ctrl+D splits at the playhead through the structure controller", () => {
    const { structure, playback } = mount();
    press("text", { key: "d", ctrlKey: true });
    expect(structure.splitAtPlayhead).toHaveBeenCalledWith();
    expect(playback.toggleSessionPlay).not.toHaveBeenCalled();
  });
});

describe("the waveform's keys", () => {
  const pressInPane = (init: KeyboardEventInit) => {
    const pane = document.createElement("section");
    pane.className = "editor-waveform-pane";
    pane.innerHTML = "<div tabindex='0'>波形</div>";
    document.body.appendChild(pane);
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    pane.querySelector("div")!.dispatchEvent(event);
    return event;
  };

  test("= and - step the mounted waveform's zoom only inside the waveform", () => {
    const steps: string[] = [];
    const off = registerWaveformZoomStep((d) => void steps.push(d));
    const { unmount } = mount();
    expect(pressInPane({ key: "=" }).defaultPrevented).toBe(true);
    pressInPane({ key: "-", ctrlKey: true });
    press("body", { key: "=" });
    expect(steps).toEqual(["in", "out"]);
    off();
    unmount();
  });

  test("comma and full stop move the playhead one frame; the bracket keys find low-confidence segments, wrapping", () => {
    const picks: [number, string][] = [];
    const off = registerWaveformSegmentSelect((idx, source) => void picks.push([idx, source]));
    const live = mount({ segments: 4, lowConfidence: [0, 2] });
    pressInPane({ key: "." });
    pressInPane({ key: "," });
    expect(live.playback.seekByDelta.mock.calls.map(([d]) => Math.round(d * 30))).toEqual([1, -1]);
    pressInPane({ key: "]" });
    pressInPane({ key: "[" });
    expect(picks).toEqual([
      [2, "waveform"],
      [0, "waveform"],
    ]);
    live.unmount();
    expect(nextLowConfidenceIdx([{ low_confidence: true }, { low_confidence: false }, { low_confidence: true }], 2, 1)).toBe(0);
    expect(nextLowConfidenceIdx([{ low_confidence: false }], 0, -1)).toBe(-1);
    const none = mount({ segments: 2 });
    pressInPane({ key: "]" });
    expect(getToastSnapshot()[0]?.message).toBe(NO_LOW_CONFIDENCE_HINT);
    none.unmount();
    off();
  });

  test("the arrows select the neighbouring segment through the waveform's selection operation", () => {
    const picks: [number, string, boolean][] = [];
    const off = registerWaveformSegmentSelect((idx, source, o) => void picks.push([idx, source, Boolean(o.burst)]));
    const { unmount } = mount();
    pressInPane({ key: "ArrowRight" });
    pressInPane({ key: "ArrowLeft", repeat: true });
    expect(picks).toEqual([
      [2, "waveformKeyboard", false],
      [0, "waveformKeyboard", true],
    ]);
    off();
    unmount();
  });
});

describe("the note key", () => {
  test("Ctrl+N opens the note of the selected segment, from the text and from another field; without segments it does nothing", () => {
    const live = mount();
    press("text", { key: "n", ctrlKey: true });
    press("input", { key: "n", ctrlKey: true });
    expect(live.ctx.openSegmentAnnotationDialog).toHaveBeenCalledTimes(2);
    expect(live.ctx.openSegmentAnnotationDialog).toHaveBeenCalledWith(1);
    live.unmount();
    const empty = mount({ segments: 0 });
    press("body", { key: "n", ctrlKey: true });
    expect(empty.ctx.openSegmentAnnotationDialog).not.toHaveBeenCalled();
  });
});

describe("the find key", () => {
  test("Ctrl+F opens find from the text and another field, and still reaches it while the find panel is open; Ctrl+S then does nothing", () => {
    const live = mount();
    press("text", { key: "f", ctrlKey: true });
    press("input", { key: "f", ctrlKey: true });
    expect(live.ctx.triggerFindReplaceShortcut).toHaveBeenCalledTimes(2);
    const panel = document.createElement("div");
    panel.id = "find-replace-v2";
    document.body.appendChild(panel);
    const find = press("input", { key: "f", ctrlKey: true });
    const save = press("input", { key: "s", ctrlKey: true });
    expect(find.defaultPrevented).toBe(true);
    expect(live.ctx.triggerFindReplaceShortcut).toHaveBeenCalledTimes(3);
    expect(save.defaultPrevented).toBe(false);
    expect(live.ctx.saveSegments).not.toHaveBeenCalled();
    live.unmount();
  });
});
