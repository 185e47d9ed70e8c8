// The text selected in the transcript editor, for toolbar actions and the find shortcut: a press on a
// button takes the focus (and with it the live selection) away, so the text is captured on press and
// remembered.
import { readTranscriptEditorSelectedText } from "./transcriptEditorRegistry";

const RECENT_MS = 5000;
let remembered: { text: string; atMs: number } | null = null;

// The live text when there is one (remembered with the time), else the remembered text however old.
export function captureTranscriptTextareaSelection(now = Date.now()): string {
  const live = readTranscriptEditorSelectedText();
  if (live !== "") {
    remembered = { text: live, atMs: now };
    return live;
  }
  return remembered?.text ?? "";
}

// The live text, else the remembered text when it is younger than 5 s, else empty.
export function readTranscriptTextareaSelection(now = Date.now()): string {
  const live = readTranscriptEditorSelectedText();
  if (live !== "") return live;
  return remembered && now - remembered.atMs < RECENT_MS ? remembered.text : "";
}

export function forgetTranscriptTextareaSelection(): void {
  remembered = null;
}
