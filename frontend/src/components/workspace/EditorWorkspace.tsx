import { useEditorShortcutDispatcher } from "../../controllers/useEditorShortcutDispatcher";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { EnvSection } from "../../controllers/useProjectPanelEnvironmentShell";
import { EditorPlaybackProvider, useEditorPlayback, type EditorPlaybackSource } from "../editor/EditorPlaybackProvider";
import { EditorView, type EditorViewSource } from "../editor/EditorView";

export type EditorShortcutsSource = Pick<
  ProjectControllerApi,
  | "busy"
  | "currentFileId"
  | "getCurrentSegmentsSnapshot"
  | "selectedIdx"
  | "setSelectedIdx"
  | "undo"
  | "redo"
  | "saveSegments"
  | "toggleSegmentFrozen"
  | "enqueueConfirmAdvance"
  | "closeFile"
  | "openSegmentAnnotationDialog"
  | "triggerFindReplaceShortcut"
  | "mergeSegmentRange"
  | "mergeWithNextAt"
  | "mergeWithPrevAt"
  | "splitAtPlayhead"
  | "requestDeleteSelection"
  | "requestDeleteSelectedIndices"
  | "requestDeleteSegmentAt"
>;

// The editor's key listener, inside the playback provider so that the playback keys reach it.
function EditorShortcuts({ c, openSettings }: { c: EditorShortcutsSource; openSettings: () => void }) {
  const playback = useEditorPlayback();
  useEditorShortcutDispatcher(true, { ...c, structure: c, segmentCount: () => c.getCurrentSegmentsSnapshot().length, openSettings, playback });
  return null;
}

export type EditorWorkspaceSource = EditorPlaybackSource & EditorShortcutsSource & EditorViewSource;

export type EditorWorkspaceProps = {
  c: EditorWorkspaceSource;
  openEnvironment: () => void;
  openEnvironmentAt: (section: EnvSection) => void;
};

// The editor with its playback and shortcuts: the part of the workspace loaded when a file opens.
export function EditorWorkspace({ c, openEnvironment, openEnvironmentAt }: EditorWorkspaceProps) {
  return (
    <EditorPlaybackProvider c={c}>
      <EditorShortcuts c={c} openSettings={openEnvironment} />
      <EditorView
        c={c}
        onOpenEnvironment={openEnvironment}
        onOpenAsrSettings={() => openEnvironmentAt("local-asr")}
        onOpenOnlineSttSettings={() => openEnvironmentAt("online-stt")}
        onOpenLlmSettings={() => openEnvironmentAt("llm")}
      />
    </EditorPlaybackProvider>
  );
}
