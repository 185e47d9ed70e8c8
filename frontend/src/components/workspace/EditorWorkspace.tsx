import { useEditorShortcutDispatcher } from "../../controllers/useEditorShortcutDispatcher";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import type { EnvSection } from "../../controllers/useProjectPanelEnvironmentShell";
import { EditorPlaybackProvider, useEditorPlayback } from "../editor/EditorPlaybackProvider";
import { EditorView } from "../editor/EditorView";

// The editor's key listener, inside the playback provider so that the playback keys reach it.
function EditorShortcuts({ c, openSettings }: { c: ProjectControllerApi; openSettings: () => void }) {
  const playback = useEditorPlayback();
  useEditorShortcutDispatcher(true, { ...c, structure: c, segmentCount: () => c.getCurrentSegmentsSnapshot().length, openSettings, playback });
  return null;
}

export type EditorWorkspaceProps = {
  c: ProjectControllerApi;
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
