// Whether a named font is installed and draws Chinese, judged by what the page actually draws. The
// page's font set cannot tell: it answers "can render" for any family name that is no web font,
// installed or not. A family is drawn in front of each generic family; an installed one changes
// the pixels of the sample against the generic family alone. Where the Chinese glyphs come out the
// same, the font may be the very one the platform falls back to for Chinese: its own Latin letters
// then tell that it is installed, and its name that it is a Chinese font.
export type FontCoverageProbe = (family: string, looksChinese: boolean) => boolean;

const GENERIC_FAMILIES = ["serif", "sans-serif", "monospace"] as const;
const CHINESE_SAMPLE = "语段";
const LATIN_SAMPLE = "Ag";
const WIDTH = 80;
const HEIGHT = 44;

type Canvas2D = Pick<CanvasRenderingContext2D, "clearRect" | "fillText" | "getImageData"> & { font: string; textBaseline: CanvasTextBaseline; fillStyle: string | CanvasGradient | CanvasPattern };

const quoted = (family: string) => `"${family.replace(/["\\]/g, "")}"`;

function samePixels(a: Uint8ClampedArray, b: Uint8ClampedArray): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

export function createFontCoverageProbe(ctx: Canvas2D): FontCoverageProbe {
  const draw = (fontList: string, text: string) => {
    ctx.clearRect(0, 0, WIDTH, HEIGHT);
    ctx.font = `32px ${fontList}`;
    ctx.textBaseline = "top";
    ctx.fillStyle = "#000";
    ctx.fillText(text, 2, 4);
    return ctx.getImageData(0, 0, WIDTH, HEIGHT).data;
  };
  const references = new Map<string, Uint8ClampedArray>();
  const reference = (generic: string, text: string) => {
    const key = `${generic}\u0000${text}`;
    let pixels = references.get(key);
    if (!pixels) references.set(key, (pixels = draw(generic, text)));
    return pixels;
  };
  const changes = (family: string, text: string) => GENERIC_FAMILIES.some((g) => !samePixels(draw(`${quoted(family)}, ${g}`, text), reference(g, text)));
  return (family, looksChinese) => changes(family, CHINESE_SAMPLE) || (looksChinese && changes(family, LATIN_SAMPLE));
}

// The probe on a canvas of this page, or null where the page cannot draw (then only the font set is asked).
export function createCanvasFontCoverageProbe(): FontCoverageProbe | null {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    return ctx ? createFontCoverageProbe(ctx) : null;
  } catch {
    return null;
  }
}
