// The items of the segment context menu (editor rows and waveform): which actions a right click
// offers for the selection, the frozen state, the selected text and the clipboard.
import type { SegmentDto } from "../../ipc/projectTypes";
import { editorShortcutMenuHint, type ShortcutPlatform } from "./editorShortcuts";
import { SPLIT_MARGIN_SEC } from "./segmentStructureRecords";
import { transcriptFontFamilyDisplayLabel } from "./transcriptFontCatalog";

export type SegmentMenuItem = { key: string; label: string; disabled: boolean; shortcutHint?: string; checked?: boolean; children?: SegmentMenuItem[] };
export type SegmentMenuOrigin = "segmentList" | "waveform";

export type SegmentMenuSelection = { lo: number; hi: number; count: number; contiguous: boolean; anyFrozen: boolean; indices?: readonly number[] };

export type SegmentStructureMenuInput = {
  idx: number;
  list: readonly SegmentDto[];
  busy: boolean;
  pointerTimeSec: number;
  origin: SegmentMenuOrigin;
  canMarkFirstProof: boolean;
  canFinalize: boolean;
  selection: SegmentMenuSelection;
  platform?: ShortcutPlatform;
};

export type SegmentTranscriptAppearanceMenu = {
  fonts: readonly { family: string; label: string }[];
  fontFamily: string;
  fontPx: number;
  fontWeight: number;
  fontItalic: boolean;
};

export type SegmentRowMenuInput = SegmentStructureMenuInput & {
  selectedText: string;
  clipboardHasText: boolean;
  // Absent while appearance changes are not allowed.
  appearance?: SegmentTranscriptAppearanceMenu | null;
};

const item = (key: string, label: string, shortcutId: string | null, platform?: ShortcutPlatform): SegmentMenuItem => ({
  key,
  label,
  disabled: false,
  ...(shortcutId ? { shortcutHint: editorShortcutMenuHint(shortcutId, platform) } : {}),
});

export function buildSegmentContextMenuItems(m: SegmentStructureMenuInput): SegmentMenuItem[] {
  if (m.busy) return [];
  const { list, idx, selection, platform } = m;
  const frozenAt = (i: number) => Boolean(list[i]?.frozen);
  if (selection.count > 1) {
    if (selection.anyFrozen || frozenAt(idx)) return [];
    const out: SegmentMenuItem[] = [];
    if (selection.contiguous && selection.lo < selection.hi) out.push(item("mergeRange", `合并 ${selection.count} 条语段`, "segment.mergeNext", platform));
    if (list.length > 0) out.push(item("delete", `删除 ${selection.count} 条语段`, "segment.delete", platform));
    return out;
  }
  if (frozenAt(idx) || selection.anyFrozen || !list[idx]) return [];
  const out: SegmentMenuItem[] = [];
  if (m.canMarkFirstProof) out.push(item("markFirstProof", "标记一校", "workflow.firstProofAdvance", platform));
  if (m.canFinalize) out.push(item("markFinalized", "标记定稿", "workflow.confirmAdvance", platform));
  if (idx > 0 && !frozenAt(idx - 1)) out.push(item("mergePrev", "与上一条合并", "segment.mergePrev", platform));
  if (idx < list.length - 1 && !frozenAt(idx + 1)) out.push(item("mergeNext", "与下一条合并", "segment.mergeNext", platform));
  out.push(item("delete", "删除", "segment.delete", platform));
  const s = list[idx];
  if (m.origin === "waveform" && m.pointerTimeSec > s.start_sec + SPLIT_MARGIN_SEC && m.pointerTimeSec < s.end_sec - SPLIT_MARGIN_SEC) {
    out.push(item("splitAtPointer", "在指针时间拆分", null));
  }
  return out;
}

const FONT_SIZES = Array.from({ length: 34 }, (_, i) => 11 + i);

// The chosen family when it is not among the installed ones: it stays chosen, marked, while the
// transcript shows in the fallback font.
function missingChosenFont(a: SegmentTranscriptAppearanceMenu): SegmentMenuItem[] {
  if (a.fonts.length === 0 || a.fontFamily === "" || a.fonts.some((f) => f.family === a.fontFamily)) return [];
  return [{ key: `font:${a.fontFamily}`, label: `${transcriptFontFamilyDisplayLabel(a.fontFamily)}（未安装）`, disabled: false, checked: true }];
}

function appearanceMenu(a: SegmentTranscriptAppearanceMenu): SegmentMenuItem {
  const fonts: SegmentMenuItem[] =
    a.fonts.length === 0
      ? [{ key: "font:__empty", label: "无可用字体", disabled: true }]
      : [...missingChosenFont(a), ...a.fonts.map((f) => ({ key: `font:${f.family}`, label: f.label, disabled: false, checked: f.family === a.fontFamily }))];
  const sizes = FONT_SIZES.map((px) => ({ key: `fontSize:${px}`, label: `${px}px`, disabled: false, checked: px === Math.round(a.fontPx) }));
  return {
    key: "appearance",
    label: "文本外观",
    disabled: false,
    children: [
      { key: "fontMenu", label: "字体", disabled: false, children: fonts },
      { key: "fontSizeMenu", label: "字号", disabled: false, children: sizes },
      { key: "toggleBold", label: "加粗", disabled: false, checked: a.fontWeight >= 700 },
      { key: "toggleItalic", label: "斜体", disabled: false, checked: a.fontItalic },
    ],
  };
}

export function buildSegmentRowContextMenuItems(m: SegmentRowMenuInput): SegmentMenuItem[] {
  if (m.busy) return [];
  const { list, idx, selection, platform } = m;
  const several = selection.count > 1;
  const targets = several ? (selection.indices ?? Array.from({ length: selection.hi - selection.lo + 1 }, (_, i) => selection.lo + i)) : [idx];
  const freeze = targets.some((i) => !list[i]?.frozen);
  const out: SegmentMenuItem[] = [
    item("toggleFreeze", several ? (freeze ? "冻结选中语段" : "解冻选中语段") : freeze ? "冻结语段" : "解冻语段", "segment.freezeToggle", platform),
  ];
  const structure = buildSegmentContextMenuItems(m);
  if (m.origin === "waveform") return [...out, ...structure];
  const hasNote = (list[idx]?.annotation ?? "").trim() !== "";
  out.push(item("editAnnotation", hasNote ? "编辑备注…" : "添加备注…", "workflow.segmentAnnotation", platform));
  const frozen = Boolean(list[idx]?.frozen);
  const hasText = m.selectedText.trim() !== "";
  if (!several) {
    if (hasText) out.push(item("copyText", "复制", "edit.copy", platform));
    if (hasText && !frozen) out.push(item("cutText", "剪切", "edit.cut", platform));
    if (!frozen && m.clipboardHasText) out.push(item("pasteText", "粘贴", "edit.paste", platform));
    if (hasText && !frozen) out.push(item("addCorrectionMemory", "纳入更正记忆…", "workflow.addCorrectionMemory", platform));
  }
  out.push(...structure);
  if (!several && !hasText && !frozen && m.appearance) out.push(appearanceMenu(m.appearance));
  return out;
}

export const isSegmentTextContextMenuKey = (key: string) => ["copyText", "cutText", "pasteText", "addCorrectionMemory"].includes(key);
export const parseFontFamilyFromContextMenuKey = (key: string) => (key.startsWith("font:") && key !== "font:__empty" ? key.slice(5) : null);
export function parseFontSizeFromContextMenuKey(key: string): number | null {
  if (!key.startsWith("fontSize:")) return null;
  const n = Number(key.slice(9));
  return Number.isFinite(n) && key.slice(9).trim() !== "" ? Math.round(n) : null;
}
