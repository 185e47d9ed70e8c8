// Fetching and decoding the waveform level files the backend writes (binary min/max peak data,
// header version 1 or 2), their conversion to interleaved floats and min/max downsampling.
import { peakLevelAssetUrl } from "../../../ipc/waveformPeaksApi";

export type WaveformPeakData = {
  length: number;
  sampleRate: number;
  scale: number;
  channels: number;
  // Channel 0 as min, max pairs in file order.
  minMax: Int16Array;
};

const FLAG_8_BIT = 1;
const PEAK_FULL_SCALE = 32767;

export function decodeWaveformDat(buffer: ArrayBuffer): WaveformPeakData {
  const view = new DataView(buffer);
  if (buffer.byteLength < 20) throw new Error("波形 peaks 文件头不完整");
  const version = view.getInt32(0, true);
  if (version !== 1 && version !== 2) throw new Error(`不支持的波形 peaks 文件版本: ${version}`);
  const flags = view.getUint32(4, true);
  const sampleRate = view.getInt32(8, true);
  const scale = view.getInt32(12, true);
  const length = view.getUint32(16, true);
  let headerBytes = 20;
  let channels = 1;
  if (version === 2) {
    if (buffer.byteLength < 24) throw new Error("波形 peaks 文件头不完整");
    channels = view.getInt32(20, true);
    headerBytes = 24;
  }
  if (channels < 1 || sampleRate <= 0 || scale <= 0) throw new Error("波形 peaks 文件头无效");
  const eightBit = (flags & FLAG_8_BIT) !== 0;
  const bytesPerValue = eightBit ? 1 : 2;
  const stride = channels * 2 * bytesPerValue;
  if (buffer.byteLength < headerBytes + length * stride) throw new Error("波形 peaks 文件数据不完整");
  const minMax = new Int16Array(length * 2);
  for (let i = 0; i < length; i++) {
    const at = headerBytes + i * stride;
    if (eightBit) {
      minMax[2 * i] = view.getInt8(at) * 256;
      minMax[2 * i + 1] = view.getInt8(at + 1) * 256;
    } else {
      minMax[2 * i] = view.getInt16(at, true);
      minMax[2 * i + 1] = view.getInt16(at + 2, true);
    }
  }
  return { length, sampleRate, scale, channels, minMax };
}

export async function loadWaveformDatFromPath(path: string): Promise<WaveformPeakData> {
  const response = await fetch(peakLevelAssetUrl(path));
  if (!response.ok) throw new Error(`加载 peaks 失败: ${response.status}`);
  return decodeWaveformDat(await response.arrayBuffer());
}

export const waveformDurationSec = (data: WaveformPeakData) => (data.length * data.scale) / data.sampleRate;

export function waveformDataToWidgetPeaks(data: WaveformPeakData): Float32Array[] {
  const out = new Float32Array(data.length * 2);
  for (let i = 0; i < out.length; i++) out[i] = data.minMax[i] / PEAK_FULL_SCALE;
  return [out];
}

export const waveformDataToWidgetPeaksAsync = async (data: WaveformPeakData) => waveformDataToWidgetPeaks(data);

// Down to `width` columns, each the min of the minima and max of the maxima it covers.
export function resampleWaveformToWidth(data: WaveformPeakData, width: number): WaveformPeakData {
  const w = Math.max(1, Math.floor(width));
  if (w >= data.length) return data;
  const per = Math.floor(data.length / w);
  const minMax = new Int16Array(w * 2);
  for (let x = 0; x < w; x++) {
    let lo = 32767;
    let hi = -32768;
    const end = x === w - 1 ? data.length : (x + 1) * per;
    for (let i = x * per; i < end; i++) {
      lo = Math.min(lo, data.minMax[2 * i]);
      hi = Math.max(hi, data.minMax[2 * i + 1]);
    }
    minMax[2 * x] = lo;
    minMax[2 * x + 1] = hi;
  }
  return { ...data, length: w, scale: data.scale * per, minMax };
}
