import { describe, expect, it } from "vitest";
import {
  assertShortcutTable,
  EDITOR_SHORTCUTS,
  editorShortcutFooterHints,
  editorShortcutMenuHint,
  formatEditorShortcutPanelSections,
  getEditorShortcutDefinition,
  matchEditorShortcut,
  type ShortcutPlatform,
} from "./editorShortcuts";

type Ev = { key: string; code?: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };
const ev = (e: Ev) => ({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...e });

describe("shortcut matcher", () => {
  it.each<[string, Ev, boolean, ShortcutPlatform, string | null]>([
    ["Ctrl+J in the text merges with the next", { key: "j", ctrlKey: true }, true, "win", "segment.mergeNext"],
    ["⌘J on a Mac merges too", { key: "j", metaKey: true }, true, "mac", "segment.mergeNext"],
    ["a layout giving another character still matches by physical key", { key: "ж", code: "KeyJ", ctrlKey: true }, true, "win", "segment.mergeNext"],
    ["↓ in the text is left to the editor", { key: "ArrowDown" }, true, "win", null],
    ["↓ outside the text advances", { key: "ArrowDown" }, false, "win", "segment.advanceNext"],
    ["Space in the text types", { key: " " }, true, "win", null],
    ["Space outside the text plays", { key: " ", code: "Space" }, false, "win", "playback.toggle"],
    ["Shift+Space in the text plays on a Mac", { key: " ", shiftKey: true }, true, "mac", "playback.toggle"],
    ["Shift+Space in the text does not play elsewhere", { key: " ", shiftKey: true }, true, "win", null],
    ["Ctrl+Space in the text plays elsewhere", { key: " ", ctrlKey: true }, true, "win", "playback.toggle"],
    ["Ctrl+Space outside the text does nothing", { key: " ", ctrlKey: true }, false, "win", null],
    ["Ctrl+Backspace by code deletes", { key: "Unidentified", code: "Backspace", ctrlKey: true }, true, "win", "segment.delete"],
    ["Ctrl+Shift+Z redoes", { key: "Z", shiftKey: true, ctrlKey: true }, true, "win", "edit.redo"],
    ["Ctrl+C copies only in the text", { key: "c", ctrlKey: true }, false, "win", null],
    ["Enter in the text marks first proof", { key: "Enter" }, true, "win", "workflow.firstProofAdvance"],
    ["Ctrl+Alt+J is no merge", { key: "j", ctrlKey: true, altKey: true }, true, "win", null],
    ["Shift+→ selects on the waveform", { key: "ArrowRight", shiftKey: true }, false, "win", "waveform.selectSegmentNext"],
    ["Ctrl+= zooms", { key: "=", ctrlKey: true }, false, "win", "waveform.zoomIn"],
  ])("%s", (_name, e, inText, platform, want) => expect(matchEditorShortcut(ev(e), inText, platform)).toBe(want));

  it("has 34 definitions, none binding more than three keys, and refuses a table that does", () => {
    expect(EDITOR_SHORTCUTS.length).toBe(34);
    expect(() => assertShortcutTable([{ id: "x", bindings: [{ key: "a", mod: true, alt: true, shift: true }], keysLabel: "", panel: "" }])).toThrow();
  });
});

describe("shortcut texts", () => {
  it.each<[string, ShortcutPlatform, string]>([
    ["segment.mergeNext", "win", "Ctrl+J"],
    ["segment.freezeToggle", "win", "Shift+Ctrl+F"],
    ["segment.delete", "win", "Ctrl+Backspace"],
    ["segment.delete", "mac", "⌘⌫"],
    ["playback.toggle", "win", "Space"],
    ["workflow.confirmAdvance", "mac", "⌘↩"],
  ])("%s prints as on %s", (id, platform, want) => expect(editorShortcutMenuHint(id, platform)).toBe(want));

  it("lists the settings sections and the footer hints, the save texts saying saves learn", () => {
    const sections = formatEditorShortcutPanelSections();
    expect(sections.map((s) => s.title)).toEqual(["语段正文", "播放", "编辑与工作流", "波形区（波形区域有焦点时）", "其它"]);
    expect(sections[0].rows[0].id).toBe("segment-arrows");
    expect(sections[0].rows.length).toBe(9);
    expect(sections[3].rows.length).toBe(9);
    expect(sections[2].rows.find((r) => r.id === "workflow.save")?.action).toBe("保存语段（计入纠错记忆）");
    const hints = editorShortcutFooterHints();
    expect(hints.slice(0, 3)).toEqual(["停笔约 2s · 自动保存语段", "↑ / ↓ · 语段间切换", "Ctrl + J · 与下一条合并"]);
  });

  it("prints every key text with this platform's key names, never the Mac's symbols", () => {
    const printed = [...EDITOR_SHORTCUTS.map((d) => d.keysLabel), ...editorShortcutFooterHints()];
    expect(printed.filter((text) => /[⌘⇧⌥]|Mac|Win/.test(text))).toEqual([]);
    expect(getEditorShortcutDefinition("segment.freezeToggle").keysLabel).toBe("Ctrl + Shift + F");
  });
});
