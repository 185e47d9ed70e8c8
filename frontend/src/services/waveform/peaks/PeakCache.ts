// The decoded peak levels of one open file: known levels from the peak status, levels loaded on
// demand under a 96 MiB budget, window peaks for the main canvas and downsampled minimap peaks.
import { loadWaveformDatFromPath, resampleWaveformToWidth, waveformDataToWidgetPeaks, waveformDurationSec, type WaveformPeakData } from "./audiowaveformDat";
import { extractViewportWindowPeaks } from "./extractViewportWindowPeaks";
import { ByteBudgetLruMap } from "./peakCacheByteBudget";
import { pickPeakLodLevel } from "./peakLevels";

export const PEAK_CACHE_BUDGET_BYTES = 96 * 1024 * 1024;

export type PeakLevelEntry = { level: number; pixelsPerSecond: number; path: string };
export type LoadedPeakLevel = { level: number; pixelsPerSecond: number; data: WaveformPeakData };
export type WidgetPeaksBundle = { peaks: Float32Array[]; durationSec: number };
export type PeakLevelLoader = (path: string) => Promise<WaveformPeakData>;

export type ViewportWindowPeaksRequest = {
  pxPerSec: number;
  durationSec: number;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
  scratch?: Float32Array;
};

const levelBytes = (data: WaveformPeakData) => 24 + Math.max(1, data.length) * Math.max(1, data.channels) * 4;

export function resolveViewportPeaksPxPerSec(pxPerSec: number, timelineWidthPx: number, durationSec: number): number {
  if (timelineWidthPx > 0 && durationSec > 0) return timelineWidthPx / durationSec;
  return pxPerSec > 0 ? pxPerSec : 1;
}

export class PeakCache {
  durationSec = 0;
  sampleRate = 0;
  private readonly known = new Map<number, PeakLevelEntry>();
  private readonly levels = new ByteBudgetLruMap<number, LoadedPeakLevel>(PEAK_CACHE_BUDGET_BYTES);
  private readonly pending = new Map<number, Promise<LoadedPeakLevel>>();

  constructor(private readonly load: PeakLevelLoader = loadWaveformDatFromPath) {}

  // Resolves as soon as the first of the levels is read (the waveform can be drawn from it); the
  // others go on loading, and the duration is taken from the finest level read so far.
  static async fromLevelUrls(entries: PeakLevelEntry[], load?: PeakLevelLoader): Promise<PeakCache | null> {
    if (entries.length === 0) return null;
    const cache = new PeakCache(load);
    cache.registerLevels(entries);
    let finestPxPerSec = 0;
    const adopt = (l: LoadedPeakLevel) => {
      if (l.pixelsPerSecond <= finestPxPerSec) return;
      finestPxPerSec = l.pixelsPerSecond;
      cache.durationSec = waveformDurationSec(l.data);
      cache.sampleRate = l.data.sampleRate;
    };
    const loads = entries.map((e) => cache.ensureLevel(e.level).then((l) => (adopt(l), l)));
    // A level that fails after the first one was read leaves the cache as it is.
    for (const l of loads) l.catch(() => undefined);
    await Promise.any(loads).catch(() => Promise.all(loads));
    return cache;
  }

  hasLoadedLevel(): boolean {
    return this.levels.values().length > 0;
  }

  registerLevels(entries: PeakLevelEntry[]): void {
    for (const e of entries) this.known.set(e.level, e);
  }

  knownLevels(): number[] {
    return [...this.known.keys()].sort((a, b) => a - b);
  }

  loadedLevels(): number[] {
    return this.levels.values().map((l) => l.level).sort((a, b) => a - b);
  }

  resolveKnownLevel(pxPerSec: number): number {
    const picked = pickPeakLodLevel(pxPerSec);
    if (this.known.has(picked) || this.known.size === 0) return picked;
    return Math.max(...this.known.keys());
  }

  ensureLevel(level: number): Promise<LoadedPeakLevel> {
    const loaded = this.levels.get(level);
    if (loaded) return Promise.resolve(loaded);
    const running = this.pending.get(level);
    if (running) return running;
    const entry = this.known.get(level);
    if (!entry) return Promise.reject(new Error(`PeakCache 缺少 LOD ${level}`));
    const task = this.load(entry.path)
      .then((data) => {
        const result = { level, pixelsPerSecond: entry.pixelsPerSecond, data };
        if (this.pending.get(level) === task) this.levels.set(level, result, levelBytes(data));
        return result;
      })
      .finally(() => {
        if (this.pending.get(level) === task) this.pending.delete(level);
      });
    this.pending.set(level, task);
    return task;
  }

  ensureLevelForPxPerSec(pxPerSec: number): Promise<LoadedPeakLevel> {
    return this.ensureLevel(this.resolveKnownLevel(pxPerSec));
  }

  async ensureCoarsestLevel(): Promise<LoadedPeakLevel | null> {
    const levels = this.knownLevels();
    return levels.length === 0 ? null : this.ensureLevel(levels[0]);
  }

  pickBaseLevel(pxPerSec: number): LoadedPeakLevel | null {
    const resolved = this.levels.get(this.resolveKnownLevel(pxPerSec));
    if (resolved) return resolved;
    const loaded = this.levels.values();
    if (loaded.length === 0) return null;
    return loaded.reduce((a, b) => (b.level > a.level ? b : a));
  }

  getViewportWindowPeaks(req: ViewportWindowPeaksRequest): Float32Array | null {
    const base = this.pickBaseLevel(resolveViewportPeaksPxPerSec(req.pxPerSec, req.timelineWidthPx, req.durationSec));
    if (!base) return null;
    return extractViewportWindowPeaks({
      data: base.data,
      timelineWidthPx: req.timelineWidthPx,
      windowLeftPx: req.windowLeftPx,
      windowWidthPx: req.windowWidthPx,
      scratch: req.scratch,
    });
  }

  getMinimapPeaks(widthPx: number, layoutDurationSec?: number): WidgetPeaksBundle | null {
    const level = [0, 1, 2, 3].find((l) => this.levels.has(l));
    const coarsest = level === undefined ? undefined : this.levels.get(level);
    if (!coarsest) return null;
    const peaks = waveformDataToWidgetPeaks(resampleWaveformToWidth(coarsest.data, widthPx));
    return { peaks, durationSec: layoutDurationSec !== undefined && layoutDurationSec > 0 ? layoutDurationSec : this.durationSec };
  }

  async getMinimapPeaksAsync(widthPx: number, layoutDurationSec?: number): Promise<WidgetPeaksBundle | null> {
    try {
      await this.ensureCoarsestLevel();
      return this.getMinimapPeaks(widthPx, layoutDurationSec);
    } catch {
      return null;
    }
  }

  dispose(): void {
    this.levels.clear();
    this.pending.clear();
  }
}
