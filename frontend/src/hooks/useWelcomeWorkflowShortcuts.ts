// Workflow shortcuts outside the editor: the settings window and the activity inbox.
import { useEffect, useRef } from "react";
import { matchEditorShortcut } from "../services/editor/editorShortcuts";
import { requestToggleActivityInbox } from "../services/ui/activityInboxEvents";

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"]);

export function isEditableShortcutTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  return target.isContentEditable === true;
}

export function useWelcomeWorkflowShortcuts(enabled: boolean, openSettings: () => void): void {
  const openSettingsRef = useRef(openSettings);
  openSettingsRef.current = openSettings;
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const id = matchEditorShortcut(event, false);
      if (id === "workflow.openSettings") {
        event.preventDefault();
        openSettingsRef.current();
      } else if (id === "workflow.openActivityInbox") {
        event.preventDefault();
        requestToggleActivityInbox();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [enabled]);
}
