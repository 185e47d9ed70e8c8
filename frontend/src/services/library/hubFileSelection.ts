// The file the hub's list marks as selected: the one just imported while the user stayed where
// they were.
import { createModuleStore, useModuleStore } from "../shared/createModuleStore";

export type HubFileSelection = { projectId: string; fileId: string } | null;

const store = createModuleStore<HubFileSelection>(() => null);

export const selectHubFile = (selection: HubFileSelection) => store.setState(selection, true);
export const useHubFileSelection = (): HubFileSelection => useModuleStore(store);
