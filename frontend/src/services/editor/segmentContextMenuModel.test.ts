import { describe, expect, it } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import { buildSegmentRowContextMenuItems, parseFontSizeFromContextMenuKey, type SegmentRowMenuInput } from "./segmentContextMenuModel";

const list = (frozen: number[] = []): SegmentDto[] =>
  Array.from({ length: 5 }, (_, i) => segmentFixture(`u${i}`, i, i + 1, { idx: i, text: `第${i}句`, frozen: frozen.includes(i), annotation: i === 1 ? "注" : undefined }));

const single = (idx: number, over: Partial<SegmentRowMenuInput> = {}): SegmentRowMenuInput => ({
  idx,
  list: list(),
  busy: false,
  pointerTimeSec: idx + 0.5,
  origin: "segmentList",
  canMarkFirstProof: true,
  canFinalize: true,
  selection: { lo: idx, hi: idx, count: 1, contiguous: true, anyFrozen: false },
  selectedText: "",
  clipboardHasText: false,
  platform: "win",
  ...over,
});

const keys = (m: SegmentRowMenuInput) => buildSegmentRowContextMenuItems(m).map((i) => i.key);

describe("segment context menu", () => {
  it.each<[string, SegmentRowMenuInput, string[]]>([
    ["the first row offers no merge with the previous", single(0), ["toggleFreeze", "editAnnotation", "markFirstProof", "markFinalized", "mergeNext", "delete"]],
    ["a row before a frozen one offers no merge with the next", single(2, { list: list([3]) }), ["toggleFreeze", "editAnnotation", "markFirstProof", "markFinalized", "mergePrev", "delete"]],
    [
      "three contiguous rows: freeze, note, range merge and delete",
      single(2, { selection: { lo: 1, hi: 3, count: 3, contiguous: true, anyFrozen: false } }),
      ["toggleFreeze", "editAnnotation", "mergeRange", "delete"],
    ],
    ["three scattered rows: no merge", single(2, { selection: { lo: 0, hi: 4, count: 3, contiguous: false, anyFrozen: false, indices: [0, 2, 4] } }), ["toggleFreeze", "editAnnotation", "delete"]],
    ["a frozen row with selected text: freeze, note and copy only", single(3, { list: list([3]), selectedText: "第3" }), ["toggleFreeze", "editAnnotation", "copyText"]],
    ["selected text and a clipboard", single(1, { selectedText: "第", clipboardHasText: true, canFinalize: false }), ["toggleFreeze", "editAnnotation", "copyText", "cutText", "pasteText", "addCorrectionMemory", "markFirstProof", "mergePrev", "mergeNext", "delete"]],
    ["busy: nothing", single(1, { busy: true }), []],
    ["the waveform offers a split at the pointer", single(1, { origin: "waveform" }), ["toggleFreeze", "markFirstProof", "markFinalized", "mergePrev", "mergeNext", "delete", "splitAtPointer"]],
  ])("%s", (_name, input, want) => expect(keys(input)).toEqual(want));

  it("labels carry counts and Linux key hints, and the freeze label follows the selection", () => {
    const items = buildSegmentRowContextMenuItems(single(2, { selection: { lo: 1, hi: 3, count: 3, contiguous: true, anyFrozen: false } }));
    expect(items.map((i) => [i.label, i.shortcutHint])).toEqual([
      ["冻结选中语段", "Shift+Ctrl+F"],
      ["添加备注…", "Ctrl+N"],
      ["合并 3 条语段", "Ctrl+J"],
      ["删除 3 条语段", "Ctrl+Backspace"],
    ]);
    expect(buildSegmentRowContextMenuItems(single(1, { list: list([1]) }))[0].label).toBe("解冻语段");
    expect(buildSegmentRowContextMenuItems(single(1))[1].label).toBe("编辑备注…");
    expect(buildSegmentRowContextMenuItems(single(1, { platform: "mac" })).find((i) => i.key === "mergeNext")?.shortcutHint).toBe("⌘J");
  });

  it("offers the appearance submenu for one unfrozen row without selected text", () => {
    const appearance = { fonts: [], fontFamily: "", fontPx: 13.4, fontWeight: 700, fontItalic: false };
    const sub = buildSegmentRowContextMenuItems(single(1, { appearance })).at(-1)!;
    expect(sub.key).toBe("appearance");
    expect(sub.children!.map((c) => [c.key, c.checked])).toEqual([["fontMenu", undefined], ["fontSizeMenu", undefined], ["toggleBold", true], ["toggleItalic", false]]);
    expect(sub.children![0].children).toEqual([{ key: "font:__empty", label: "无可用字体", disabled: true }]);
    expect(sub.children![1].children!.filter((c) => c.checked).map((c) => c.key)).toEqual(["fontSize:13"]);
    expect(keys(single(1, { appearance, selectedText: "x" }))).not.toContain("appearance");
    expect([parseFontSizeFromContextMenuKey("fontSize:14.6"), parseFontSizeFromContextMenuKey("fontSize:x"), parseFontSizeFromContextMenuKey("font:a")]).toEqual([15, null, null]);
  });

  it.each([
    ["an installed family is checked in its place", "Noto Serif CJK SC", [["font:Noto Sans CJK SC", "思源黑体-简", false], ["font:Noto Serif CJK SC", "思源宋体-简", true]]],
    [
      "a chosen family that is not installed stays checked at the top, marked",
      "PingFang SC",
      [["font:PingFang SC", "苹方-简（未安装）", true], ["font:Noto Sans CJK SC", "思源黑体-简", false], ["font:Noto Serif CJK SC", "思源宋体-简", false]],
    ],
  ])("the font submenu: %s", (_name, fontFamily, want) => {
    const fonts = [{ family: "Noto Sans CJK SC", label: "思源黑体-简" }, { family: "Noto Serif CJK SC", label: "思源宋体-简" }];
    const sub = buildSegmentRowContextMenuItems(single(1, { appearance: { fonts, fontFamily, fontPx: 13, fontWeight: 500, fontItalic: false } })).at(-1)!;
    expect(sub.children![0].children!.map((c) => [c.key, c.label, c.checked])).toEqual(want);
  });
});
