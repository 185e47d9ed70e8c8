// A developer console object "__kernoWfProfile" that switches the zoom profile on and off and keeps
// the last lines it emitted.
import { logDesktop } from "../../log/desktopLog";
import { readStorage, removeStorage, writeStorage } from "../../../utils/safeStorage";

export const WAVEFORM_ZOOM_PROFILE_KEY = "kerno.dev.waveformZoomProfile";
const MAX_LINES = 48;
const EMPTY = "[wf-profile] (no lines yet — run enable(), then zoom)";

export type WaveformZoomProfileConsole = {
  help: () => string;
  enable: () => void;
  disable: () => void;
  enabled: () => boolean;
  recent: () => string[];
  print: () => void;
};

const lines: string[] = [];

export function emitWaveformProfileLine(line: string): void {
  lines.push(line);
  if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES);
  console.info(line);
  void logDesktop("INFO", line);
}

export const isWaveformZoomProfileEnabled = () => readStorage(WAVEFORM_ZOOM_PROFILE_KEY) === "1";

export function createWaveformZoomProfileConsole(): WaveformZoomProfileConsole {
  return {
    help: () => "__kernoWfProfile.enable() / disable() / enabled() / recent() / print()",
    enable: () => {
      writeStorage(WAVEFORM_ZOOM_PROFILE_KEY, "1");
      emitWaveformProfileLine("[wf-profile] enabled (zoom frames are logged while on)");
    },
    disable: () => {
      removeStorage(WAVEFORM_ZOOM_PROFILE_KEY);
      emitWaveformProfileLine("[wf-profile] disabled");
    },
    enabled: isWaveformZoomProfileEnabled,
    recent: () => [...lines],
    print: () => console.info(lines.length > 0 ? lines.join("\n") : EMPTY),
  };
}

export function installWaveformZoomProfileConsole(): void {
  (window as unknown as { __kernoWfProfile?: WaveformZoomProfileConsole }).__kernoWfProfile = createWaveformZoomProfileConsole();
}
