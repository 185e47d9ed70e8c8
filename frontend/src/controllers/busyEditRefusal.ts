// Editing (and starting a transcription) refuses while the workspace is busy, and says so on the
// workspace error line.
export const BUSY_EDIT_REFUSAL = "处理中，请稍候再编辑。";
export const BUSY_TRANSCRIBE_REFUSAL = "当前有任务进行中，请稍后再转录。";

export function refusedWhileBusy(workspace: { busy: boolean; setError: (text: string) => void }, why = BUSY_EDIT_REFUSAL): boolean {
  if (workspace.busy) workspace.setError(why);
  return workspace.busy;
}
