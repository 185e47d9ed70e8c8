// Makes the waveform widget a plain surface: its own animation timer and progress painting are
// switched off, so the visual playhead clock is the only playhead clock of the page.

type SilenceableWidget = {
  timer?: { stop(): void; start(): void };
  updateProgress?: (time?: number) => number;
  getCurrentTime?: () => number;
  renderer?: { renderProgress?: (progress: number, isPlaying?: boolean) => void };
};

const silenced = new WeakSet<object>();

// True when done; false on a second call for the same widget or on any failure.
export function silenceWidgetRendererClock(widget: object | null): boolean {
  if (!widget || silenced.has(widget)) return false;
  const w = widget as SilenceableWidget;
  try {
    const timer = w.timer;
    const renderer = w.renderer;
    if (!timer || !renderer || typeof timer.stop !== "function") return false;
    timer.stop();
    timer.start = () => {};
    w.updateProgress = (time?: number) => {
      const t = typeof time === "number" ? time : (w.getCurrentTime?.() ?? 0);
      return Number.isFinite(t) ? t : 0;
    };
    renderer.renderProgress = () => {};
    silenced.add(widget);
    return true;
  } catch {
    return false;
  }
}
