// Open state of the "纳入更正记忆" dialog, opened from the transcript editor's menu and shortcut.
import { createModuleStore } from "../shared/createModuleStore";

export type ManualCorrectionMemoryDialogState =
  | { kind: "closed"; opening: number }
  | { kind: "confirm"; opening: number; wrong: string; right: string; alsoAddToGlossary: boolean };

export const manualCorrectionDialogStore = createModuleStore<ManualCorrectionMemoryDialogState>(() => ({ kind: "closed", opening: 0 }));

export function openManualCorrectionMemoryDialog(selectedText: string): void {
  const wrong = selectedText.trim();
  if (wrong === "") return;
  const opening = manualCorrectionDialogStore.getState().opening + 1;
  manualCorrectionDialogStore.setState({ kind: "confirm", opening, wrong, right: "", alsoAddToGlossary: false }, true);
}

export function closeManualCorrectionMemoryDialog(): void {
  manualCorrectionDialogStore.setState({ kind: "closed", opening: manualCorrectionDialogStore.getState().opening }, true);
}

export function updateManualCorrectionMemoryDialog(patch: Partial<{ right: string; alsoAddToGlossary: boolean }>): void {
  const s = manualCorrectionDialogStore.getState();
  if (s.kind === "confirm") manualCorrectionDialogStore.setState({ ...s, ...patch }, true);
}
