// Module-level state outside the view tree; views read it through useModuleStore.
import { useSyncExternalStore } from "react";
import { createStore, type StoreApi } from "zustand/vanilla";

export type ModuleStore<T> = StoreApi<T>;

export function createModuleStore<T>(initialState: () => T): ModuleStore<T> {
  return createStore<T>()(() => initialState());
}

export function useModuleStore<T>(store: ModuleStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
