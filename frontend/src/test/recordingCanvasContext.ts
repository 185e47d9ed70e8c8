// A 2D context that records what was filled, cleared and stroked.
export function recordingContext() {
  const fills: Array<{ style: string; x: number; y: number; w: number; h: number }> = [];
  const clears: number[][] = [];
  let strokes = 0;
  let fillStyle = "";
  const ctx = {
    get fillStyle() {
      return fillStyle;
    },
    set fillStyle(v: string) {
      fillStyle = v;
    },
    strokeStyle: "",
    lineWidth: 1,
    globalAlpha: 1,
    fillRect: (x: number, y: number, w: number, h: number) => fills.push({ style: fillStyle, x, y, w, h }),
    clearRect: (...a: number[]) => clears.push(a),
    setTransform: () => {},
    save: () => {},
    restore: () => {},
    beginPath: () => {},
    rect: () => {},
    clip: () => {},
    moveTo: () => {},
    lineTo: () => {},
    stroke: () => void strokes++,
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, fills, clears, strokes: () => strokes };
}
