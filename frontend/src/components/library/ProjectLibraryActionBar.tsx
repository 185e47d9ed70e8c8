// Under an expanded project's files: its imports and the batch transcription.
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";

export type LibraryImportActions = { importAudio: () => void; importText: () => void };
export type LibraryBatchTranscribe = { count: number; canStart: boolean; start: () => void };

// The presses go through `run`, which waits for an idle workspace.
export type ProjectLibraryActionBarProps = {
  isOpenProject: boolean;
  imports?: LibraryImportActions;
  batch?: LibraryBatchTranscribe;
  run: (action: () => void) => void;
};

export function batchTranscribeButtonLabel(isOpenProject: boolean, count: number): string {
  return isOpenProject && count > 0 ? `批量转写 (${count})` : "批量转写";
}

// Only the open project knows whether its batch can start; another one is loaded first.
export function isBatchTranscribeBlocked(batch: LibraryBatchTranscribe | undefined, isOpenProject: boolean): boolean {
  return !batch || (isOpenProject && !batch.canStart);
}

export function ProjectLibraryActionBar({ isOpenProject, imports, batch, run }: ProjectLibraryActionBarProps) {
  const count = batch?.count ?? 0;
  const batchBlocked = isBatchTranscribeBlocked(batch, isOpenProject);
  return (
    <div className="ledger-action-bar" role="toolbar" aria-label="项目操作">
      <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={!imports} onClick={() => imports && run(imports.importAudio)}>
        导入音频
      </button>
      <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={!imports} onClick={() => imports && run(imports.importText)}>
        导入转录文本
      </button>
      <button
        type="button"
        className={CONTROL_BTN_SECONDARY_COMPACT}
        title={count === 0 ? "项目中暂无可转写音频" : "按顺序转写项目内全部音频"}
        disabled={batchBlocked}
        onClick={() => batch && run(batch.start)}
      >
        {batchTranscribeButtonLabel(isOpenProject, count)}
      </button>
    </div>
  );
}
