// What the editor uses of the waveform widget: a view that takes precomputed peaks and a duration,
// reports ready and render events and exposes its renderer's scroll container and layers.

export type WaveformWidgetOptionsPatch = {
  peaks?: Array<Float32Array | number[]>;
  duration?: number;
  minPxPerSec?: number;
  fillParent?: boolean;
  height?: number;
};

export type WaveformWidgetLike = {
  options: { minPxPerSec?: number; fillParent?: boolean };
  getDuration(): number;
  setOptions(patch: WaveformWidgetOptionsPatch): void;
  getWrapper(): HTMLElement;
  setScroll?(px: number): void;
  getDecodedData?(): { length: number; sampleRate: number; getChannelData?(channel: number): Float32Array } | null;
  on(event: string, handler: (...args: unknown[]) => void): () => void;
  // The renderer's private parts, present at run time.
  renderer?: { scrollContainer?: HTMLElement; canvasWrapper?: HTMLElement; progressWrapper?: HTMLElement; cursor?: HTMLElement; isScrollable?: boolean };
};
