// The waveform's status label for the editor footer, published by the waveform pane.
import { createModuleStore } from "../shared/createModuleStore";

export const waveformFooterStatusStore = createModuleStore<{ label: string | null }>(() => ({ label: null }));

export function publishWaveformFooterStatus(label: string | null): void {
  if (waveformFooterStatusStore.getState().label !== label) waveformFooterStatusStore.setState({ label });
}
