// Key bindings of the workflow shortcuts and the key text printed beside their menu items.

export type ShortcutPlatform = "mac" | "other";
type Binding = { key: string; mod?: boolean; shift?: boolean; alt?: boolean };

const SHORTCUT_BINDINGS: Record<string, readonly Binding[]> = {
  "workflow.openSettings": [{ key: ",", mod: true }],
  "workflow.openActivityInbox": [{ key: "N", mod: true, shift: true }],
};

export function currentShortcutPlatform(): ShortcutPlatform {
  return /mac/i.test(navigator.platform) ? "mac" : "other";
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
  const binding = SHORTCUT_BINDINGS[id]?.[0];
  if (!binding) return "";
  if (platform === "mac") {
    return `${binding.shift ? "⇧" : ""}${binding.mod ? "⌘" : ""}${binding.alt ? "⌥" : ""}${keyText(binding.key, platform)}`;
  }
  const parts = [binding.shift && "Shift", binding.mod && "Ctrl", binding.alt && "Alt", keyText(binding.key, platform)];
  return parts.filter(Boolean).join("+");
}

// The id of the shortcut a key press means, or null. In editable fields only bindings with a
// modifier count, so typing stays typing.
export function matchEditorShortcut(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">,
  options: { editable: boolean },
  platform: ShortcutPlatform = currentShortcutPlatform(),
): string | null {
  const mod = platform === "mac" ? event.metaKey : event.ctrlKey;
  for (const [id, bindings] of Object.entries(SHORTCUT_BINDINGS)) {
    for (const b of bindings) {
      if (options.editable && !b.mod && !b.alt) continue;
      if (event.key.toLowerCase() !== b.key.toLowerCase()) continue;
      if (mod === Boolean(b.mod) && event.shiftKey === Boolean(b.shift) && event.altKey === Boolean(b.alt)) return id;
    }
  }
  return null;
}
