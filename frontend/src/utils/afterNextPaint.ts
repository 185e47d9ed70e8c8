// Work that waits until the page has drawn its next frame: it runs in a task after that frame.
// A hidden page draws no frames; the work then runs after a short wait instead.
const WITHOUT_FRAME_MS = 250;

// Runs `run` in a task after the next frame; returns its cancel.
export function afterNextPaint(run: () => void): () => void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
    clearTimeout(task);
    run();
  };
  let task: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => void (task = setTimeout(once, 0)));
  const fallback = setTimeout(once, WITHOUT_FRAME_MS);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
    clearTimeout(task);
  };
}

export const nextPaint = (): Promise<void> => new Promise((resolve) => void afterNextPaint(resolve));
