// The place in the editor where a running transcription's progress card sits in the layout, above
// the segment list, so that it never covers the preview rows; absent while no file is open.
import { createModuleStore, useModuleStore } from "../shared/createModuleStore";

const slotStore = createModuleStore<HTMLElement | null>(() => null);

export const registerTranscribeProgressSlot = (element: HTMLElement | null) => slotStore.setState(element, true);
export const useTranscribeProgressSlot = () => useModuleStore(slotStore);
