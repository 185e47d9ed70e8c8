// The autosave status of the open file, outside the view tree: a keystroke that turns it to
// "pending" redraws the footer that shows it, not the workspace.
import { createModuleStore, useModuleStore } from "../shared/createModuleStore";

export type AutoSaveStatus = "idle" | "pending" | "saving" | "saved";

const statusStore = createModuleStore<AutoSaveStatus>(() => "idle");

export const getAutoSaveStatus = (): AutoSaveStatus => statusStore.getState();

export function setAutoSaveStatus(status: AutoSaveStatus): void {
  statusStore.setState(status, true);
}

export const subscribeAutoSaveStatus = (listener: (status: AutoSaveStatus) => void): (() => void) => statusStore.subscribe(listener);

export const useAutoSaveStatus = (): AutoSaveStatus => useModuleStore(statusStore);
