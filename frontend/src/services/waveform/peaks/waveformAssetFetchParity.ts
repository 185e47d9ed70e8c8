// Compares the size of a file on disk with what the web view receives through the asset protocol.
import { isShellRuntime } from "../../../ipc/runtime";
import { scopedWaveformFileMeta } from "../../../ipc/waveformPeaksApi";
import { logRuntimeParity } from "../../log/desktopLog";

// A fetch this much shorter than the file counts as truncated.
const TRUNCATION_SLACK_BYTES = 64;

export async function probeWaveformAssetFetchParity(label: string, diskPath: string, assetUrl: string): Promise<void> {
  if (!isShellRuntime() || !diskPath || !assetUrl) return;
  try {
    const { diskBytes } = await scopedWaveformFileMeta(diskPath);
    const response = await fetch(assetUrl);
    if (!response.ok) {
      await logRuntimeParity("waveform", `asset_fetch_parity label=${label} disk=${diskBytes} fetch_status=${response.status}`, "WARN");
      return;
    }
    const fetched = (await response.arrayBuffer()).byteLength;
    const ratio = diskBytes === 0 ? 0 : fetched / diskBytes;
    const level = fetched + TRUNCATION_SLACK_BYTES < diskBytes ? "WARN" : "INFO";
    await logRuntimeParity("waveform", `asset_fetch_parity label=${label} disk=${diskBytes} fetched=${fetched} ratio=${ratio.toFixed(4)}`, level);
  } catch (error) {
    const message = (error instanceof Error ? error.message : String(error)).slice(0, 120);
    await logRuntimeParity("waveform", `asset_fetch_parity label=${label} err=${message}`, "WARN");
  }
}
