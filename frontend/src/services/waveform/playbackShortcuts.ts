// The playback keys of the editor: Space (outside the text; ⇧Space on macOS and Ctrl+Space
// elsewhere inside it) plays or pauses, ⌘/Ctrl+L loops the selected segment.
import { currentShortcutPlatform, type ShortcutPlatform } from "../editor/editorShortcuts";

export type PlaybackShortcut = "playback.toggle" | "playback.toggleSegmentLoop";

type KeyLike = Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">;

export function matchPlaybackShortcut(event: KeyLike, o: { editable: boolean }, platform: ShortcutPlatform = currentShortcutPlatform()): PlaybackShortcut | null {
  const mod = platform === "mac" ? event.metaKey : event.ctrlKey;
  if (mod && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "l") return "playback.toggleSegmentLoop";
  if (event.key !== " " && event.code !== "Space") return null;
  if (event.altKey) return null;
  if (!o.editable) return !event.metaKey && !event.ctrlKey && !event.shiftKey ? "playback.toggle" : null;
  if (platform === "mac") return event.shiftKey && !event.metaKey && !event.ctrlKey ? "playback.toggle" : null;
  return event.ctrlKey && !event.shiftKey && !event.metaKey ? "playback.toggle" : null;
}

// Text fields and editors take plain keys; buttons keep Space for themselves.
export function playbackKeyTarget(target: EventTarget | null): "editable" | "control" | "other" {
  if (!(target instanceof Element)) return "other";
  if (target.closest("input, textarea, select, [contenteditable='true'], [contenteditable='']")) return "editable";
  if (target.closest("button, [role='button'], [role='option'], a[href]")) return "control";
  return "other";
}
