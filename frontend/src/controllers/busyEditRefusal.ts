// Editing refuses while the workspace is busy, and says so on the workspace error line.
export const BUSY_EDIT_REFUSAL = "处理中，请稍候再编辑。";

export function refusedWhileBusy(workspace: { busy: boolean; setError: (text: string) => void }): boolean {
  if (workspace.busy) workspace.setError(BUSY_EDIT_REFUSAL);
  return workspace.busy;
}
