// Every keyboard shortcut of the editor workspace: the table, the matcher, the key text printed
// beside menu items, the sections of the shortcuts page and the footer hints.

export type ShortcutPlatform = "mac" | "win";

export type ShortcutBinding = {
  key: string;
  mod?: boolean;
  alt?: boolean;
  shift?: boolean;
  platform?: ShortcutPlatform;
  allowInTextarea?: boolean;
  textareaOnly?: boolean;
};

export type EditorShortcutDefinition = {
  id: string;
  bindings: readonly ShortcutBinding[];
  keysLabel: string;
  footer?: string;
  panel: string;
  allowInTextarea?: boolean;
  scope?: "waveform";
  requiresOpenFile?: boolean;
};

const inText = { allowInTextarea: true } as const;
const textOnly = (b: ShortcutBinding): ShortcutBinding => ({ ...b, textareaOnly: true });

export const EDITOR_SHORTCUTS: readonly EditorShortcutDefinition[] = [
  { id: "segment.mergeNext", bindings: [{ key: "j", mod: true }], keysLabel: "Ctrl + J", footer: "与下一条合并", panel: "与下一条语段合并；连续多选时为批量合并", ...inText },
  { id: "segment.mergePrev", bindings: [{ key: "k", mod: true }], keysLabel: "Ctrl + K", footer: "与上一条合并", panel: "与上一条语段合并", ...inText },
  { id: "segment.advancePrev", bindings: [{ key: "ArrowUp" }], keysLabel: "↑", footer: "上一条语段", panel: "选中上一条语段（语段正文内由正文键处理；失焦时全局生效）" },
  { id: "segment.advanceNext", bindings: [{ key: "ArrowDown" }], keysLabel: "↓", footer: "下一条语段", panel: "选中下一条语段（语段正文内由正文键处理；失焦时全局生效）" },
  { id: "segment.splitPlayhead", bindings: [{ key: "d", mod: true }], keysLabel: "Ctrl + D", footer: "在播放头拆分", panel: "在当前播放头位置拆分语段", ...inText },
  { id: "segment.focusText", bindings: [{ key: "e", mod: true }], keysLabel: "Ctrl + E", footer: "聚焦语段正文", panel: "聚焦当前语段正文输入框" },
  { id: "segment.delete", bindings: [{ key: "Backspace", mod: true }], keysLabel: "Ctrl + Backspace", footer: "删除语段", panel: "删除选中语段（多选时为批量删除）", ...inText },
  {
    id: "segment.freezeToggle",
    bindings: [{ key: "f", mod: true, shift: true }],
    keysLabel: "Ctrl + Shift + F",
    footer: "冻结/解冻语段",
    panel: "冻结或解冻当前选中语段（全局通读跳过；正文不可改）",
    ...inText,
  },
  {
    id: "playback.toggle",
    bindings: [
      { key: " " },
      { key: " ", shift: true, platform: "mac", allowInTextarea: true },
      { key: " ", shift: true, platform: "win" },
      { key: " ", mod: true, platform: "win", allowInTextarea: true, textareaOnly: true },
    ],
    keysLabel: "Space · 正文内 Ctrl + Space",
    footer: "播放/暂停",
    panel:
      "会话粘性播放或暂停（正文外 Space；正文内 Ctrl + Space）。无会话且有选中语段时起播=段播；已在全局通读会话中则暂停后再 Space 从停点续通读。语段会话=续播/重播该句。工具条「全局播放」可进入/退出语段会话。旁侧/浮层亦可开段播",
  },
  { id: "playback.toggleSegmentLoop", bindings: [{ key: "l", mod: true }], keysLabel: "Ctrl + L", footer: "循环播放本语段", panel: "开关当前选中语段的循环播放（与波形/列表循环钮一致）", ...inText },
  { id: "edit.undo", bindings: [{ key: "z", mod: true }], keysLabel: "Ctrl + Z", panel: "撤销", ...inText },
  { id: "edit.redo", bindings: [{ key: "z", mod: true, shift: true }], keysLabel: "Ctrl + Shift + Z", panel: "重做", ...inText },
  { id: "edit.copy", bindings: [textOnly({ key: "c", mod: true })], keysLabel: "Ctrl + C", footer: "复制", panel: "复制语段正文选区（无选区时复制当前行）", ...inText },
  { id: "edit.cut", bindings: [textOnly({ key: "x", mod: true })], keysLabel: "Ctrl + X", footer: "剪切", panel: "剪切语段正文选区（无选区时剪切当前行文本，不拆段）", ...inText },
  { id: "edit.paste", bindings: [textOnly({ key: "v", mod: true })], keysLabel: "Ctrl + V", footer: "粘贴", panel: "粘贴到语段正文（多行保留为段内换行，不拆段）", ...inText },
  // Plain saves and autosaves learn from the edits, so the texts say so.
  { id: "workflow.save", bindings: [{ key: "s", mod: true }], keysLabel: "Ctrl + S", footer: "保存语段", panel: "保存语段（计入纠错记忆）", ...inText },
  { id: "workflow.advanceSegment", bindings: [textOnly({ key: "Tab" })], keysLabel: "Tab", footer: "跳下一条语段", panel: "跳到下一语段（不定稿；语段正文内生效）", ...inText },
  { id: "workflow.firstProofAdvance", bindings: [textOnly({ key: "Enter" })], keysLabel: "Enter", footer: "一校并跳下一条", panel: "标记一校并跳到下一语段（语段正文内生效）", ...inText },
  {
    id: "workflow.confirmAdvance",
    bindings: [textOnly({ key: "Enter", mod: true })],
    keysLabel: "Ctrl + Enter",
    footer: "定稿并跳下一条",
    panel: "定稿：落库（有未保存改词时写入纠错记忆）并跳到下一语段",
    ...inText,
  },
  { id: "workflow.find", bindings: [{ key: "f", mod: true }], keysLabel: "Ctrl + F", footer: "查找与替换", panel: "查找与替换", ...inText },
  { id: "workflow.closeFile", bindings: [{ key: "e", mod: true, shift: true }], keysLabel: "Ctrl + Shift + E", panel: "关闭当前文件（返回文件列表）", ...inText },
  { id: "workflow.openSettings", bindings: [{ key: ",", mod: true }], keysLabel: "Ctrl + ,", footer: "打开设置", panel: "打开环境与快捷键设置面板", ...inText, requiresOpenFile: false },
  {
    id: "workflow.openActivityInbox",
    bindings: [{ key: "n", mod: true, shift: true }],
    keysLabel: "Ctrl + Shift + N",
    footer: "活动与提醒",
    panel: "打开活动与提醒收件箱",
    ...inText,
    requiresOpenFile: false,
  },
  { id: "workflow.segmentAnnotation", bindings: [{ key: "n", mod: true }], keysLabel: "Ctrl + N", footer: "添加/编辑备注", panel: "为当前语段添加或编辑备注", ...inText },
  {
    id: "workflow.addCorrectionMemory",
    bindings: [{ key: "l", mod: true, shift: true }],
    keysLabel: "Ctrl + Shift + L",
    footer: "纳入更正记忆",
    panel: "将正文选区纳入更正记忆（需先选中文字）",
    ...inText,
  },
  { id: "waveform.clearSelection", bindings: [{ key: "Escape" }], keysLabel: "Esc", panel: "（波形区）清除多选或取消焦点", scope: "waveform" },
  { id: "waveform.selectSegmentPrev", bindings: [{ key: "ArrowLeft" }], keysLabel: "←（Shift 扩选）", panel: "（波形区）选中上一条语段", scope: "waveform" },
  { id: "waveform.selectSegmentNext", bindings: [{ key: "ArrowRight" }], keysLabel: "→（Shift 扩选）", panel: "（波形区）选中下一条语段", scope: "waveform" },
  { id: "waveform.seekFramePrev", bindings: [{ key: "," }], keysLabel: ",", panel: "（波形区）播放头后退一帧", scope: "waveform" },
  { id: "waveform.seekFrameNext", bindings: [{ key: "." }], keysLabel: ".", panel: "（波形区）播放头前进一帧", scope: "waveform" },
  {
    id: "waveform.zoomIn",
    bindings: [{ key: "=" }, { key: "+" }, { key: "=", mod: true }, { key: "+", mod: true }],
    keysLabel: "+ / Ctrl + +",
    panel: "（波形区）放大时间轴",
    scope: "waveform",
  },
  { id: "waveform.zoomOut", bindings: [{ key: "-" }, { key: "-", mod: true }], keysLabel: "- / Ctrl + -", panel: "（波形区）缩小时间轴", scope: "waveform" },
  { id: "waveform.lowConfidencePrev", bindings: [{ key: "[" }], keysLabel: "[", panel: "（波形区）跳转到上一条低置信度语段", scope: "waveform" },
  { id: "waveform.lowConfidenceNext", bindings: [{ key: "]" }], keysLabel: "]", panel: "（波形区）跳转到下一条低置信度语段", scope: "waveform" },
];

const MAX_KEYS_PER_BINDING = 3;
const keyCount = (b: ShortcutBinding) => 1 + Number(Boolean(b.mod)) + Number(Boolean(b.alt)) + Number(Boolean(b.shift));

// Checked when the table loads: a binding of more than three keys is a programming error.
export function assertShortcutTable(table: readonly EditorShortcutDefinition[]): void {
  for (const d of table) {
    for (const b of d.bindings) if (keyCount(b) > MAX_KEYS_PER_BINDING) throw new Error(`shortcut ${d.id} binds more than ${MAX_KEYS_PER_BINDING} keys`);
  }
}
assertShortcutTable(EDITOR_SHORTCUTS);

const byId = new Map(EDITOR_SHORTCUTS.map((d) => [d.id, d]));

export function getEditorShortcutDefinition(id: string): EditorShortcutDefinition {
  const d = byId.get(id);
  if (!d) throw new Error(`unknown shortcut ${id}`);
  return d;
}

export function currentShortcutPlatform(): ShortcutPlatform {
  return /mac|ipod|iphone|ipad/i.test(navigator.platform) ? "mac" : "win";
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey"> & { code?: string };

function normalizedKey(e: KeyEventLike): string {
  if (e.key === " " || e.key === "Spacebar" || e.code === "Space") return " ";
  if (e.key === "Backspace" || e.code === "Backspace") return "Backspace";
  return e.key.length === 1 ? e.key.toLowerCase() : e.key;
}

const ARROWS_WITH_OPTIONAL_SHIFT = new Set(["waveform.selectSegmentPrev", "waveform.selectSegmentNext"]);

function modifiersMatch(e: KeyEventLike, b: ShortcutBinding, shiftOptional: boolean): boolean {
  if (!shiftOptional && e.shiftKey !== Boolean(b.shift)) return false;
  if (b.alt && b.mod) return (e.metaKey && e.altKey && !e.ctrlKey) || (e.ctrlKey && e.altKey && !e.metaKey);
  if (b.alt) return e.altKey && !e.metaKey && !e.ctrlKey;
  return e.metaKey || e.ctrlKey ? Boolean(b.mod) && !e.altKey : !b.mod && !e.altKey;
}

function keyMatches(e: KeyEventLike, b: ShortcutBinding): boolean {
  if (normalizedKey(e) === b.key.toLowerCase() || normalizedKey(e) === b.key) return true;
  // A letter with a modifier also matches by its physical key, whatever character the layout gives.
  const anyModifier = b.mod || b.alt || b.shift;
  return Boolean(anyModifier) && /^[a-z]$/.test(b.key) && e.code === `Key${b.key.toUpperCase()}`;
}

// The id of the first allowed binding the event matches, in table order; null for none.
export function matchEditorShortcut(event: KeyEventLike, inTranscriptText: boolean, platform: ShortcutPlatform = currentShortcutPlatform()): string | null {
  for (const d of EDITOR_SHORTCUTS) {
    for (const b of d.bindings) {
      if (b.textareaOnly && !inTranscriptText) continue;
      if (inTranscriptText && !(b.allowInTextarea ?? d.allowInTextarea ?? false)) continue;
      if (b.platform && b.platform !== platform) continue;
      if (keyMatches(event, b) && modifiersMatch(event, b, ARROWS_WITH_OPTIONAL_SHIFT.has(d.id))) return d.id;
    }
  }
  return null;
}

function keyText(key: string, platform: ShortcutPlatform): string {
  if (key === " ") return "Space";
  if (key === "Enter") return platform === "mac" ? "↩" : "Enter";
  if (key === "Backspace") return platform === "mac" ? "⌫" : "Backspace";
  if (key === "ArrowLeft") return "←";
  if (key === "ArrowRight") return "→";
  return key.length === 1 ? key.toUpperCase() : key;
}

export function editorShortcutMenuHint(id: string, platform: ShortcutPlatform = currentShortcutPlatform()): string {
  const bindings = byId.get(id)?.bindings ?? [];
  const b = bindings.find((x) => !x.platform || x.platform === platform) ?? bindings[0];
  if (!b) return "";
  if (platform === "mac") return `${b.shift ? "⇧" : ""}${b.mod ? "⌘" : ""}${b.alt ? "⌥" : ""}${keyText(b.key, platform)}`;
  return [b.shift && "Shift", b.mod && "Ctrl", b.alt && "Alt", keyText(b.key, platform)].filter(Boolean).join("+");
}

export type ShortcutPanelRow = { id: string; keys: string; action: string };
export type ShortcutPanelSection = { id: string; title: string; rows: ShortcutPanelRow[] };

const rowsWhere = (keep: (d: EditorShortcutDefinition) => boolean) =>
  EDITOR_SHORTCUTS.filter(keep).map((d) => ({ id: d.id, keys: d.keysLabel, action: d.panel }));

export function formatEditorShortcutPanelSections(): ShortcutPanelSection[] {
  return [
    {
      id: "transcript",
      title: "语段正文",
      rows: [
        { id: "segment-arrows", keys: "↑ / ↓", action: "切换到上一条 / 下一条语段（不 seek、不改播放；Shift + 方向键仍用于扩选文字）" },
        ...rowsWhere((d) => d.id.startsWith("segment.")),
      ],
    },
    { id: "playback", title: "播放", rows: rowsWhere((d) => d.id.startsWith("playback.")) },
    { id: "workflow", title: "编辑与工作流", rows: rowsWhere((d) => d.id.startsWith("edit.") || d.id.startsWith("workflow.")) },
    { id: "waveform", title: "波形区（波形区域有焦点时）", rows: rowsWhere((d) => d.scope === "waveform") },
    {
      id: "other",
      title: "其它",
      rows: [
        { id: "dialog-escape", keys: "Esc", action: "关闭最上层的浮动面板或确认对话框（处理中时不关闭）" },
        { id: "autosave", keys: "停笔约 2s", action: "自动保存语段（落库并计入纠错记忆）" },
      ],
    },
  ];
}

export function editorShortcutFooterHints(): string[] {
  return ["停笔约 2s · 自动保存语段", "↑ / ↓ · 语段间切换", ...EDITOR_SHORTCUTS.filter((d) => d.footer).map((d) => `${d.keysLabel} · ${d.footer}`)];
}
