// Accent colours: normalising, the brand colour, and the ramp of shades derived from a base.

export const BRAND_ACCENT_HEX = "#c58a43";

export type AccentRamp = {
  base: string;
  mid: string;
  deep: string;
  light: string;
  surface: string;
  border: string;
  h: number;
  s: number;
  l: number;
};

type Hsl = { h: number; s: number; l: number };

export function normalizeAccentHex(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  const match = /^#([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(text);
  if (!match) return null;
  const digits = match[1].length === 3 ? [...match[1]].map((d) => d + d).join("") : match[1];
  return `#${digits.toLowerCase()}`;
}

export function isBrandAccentHex(value: unknown): boolean {
  return normalizeAccentHex(value) === BRAND_ACCENT_HEX;
}

function hexToHsl(hex: string): Hsl {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = ((g - b) / d + (g < b ? 6 : 0)) * 60;
  else if (max === g) h = ((b - r) / d + 2) * 60;
  else h = ((r - g) / d + 4) * 60;
  return { h, s, l };
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

function hslToHex({ h, s, l }: Hsl): string {
  const sat = clamp01(s);
  const light = clamp01(l);
  const c = (1 - Math.abs(2 * light - 1)) * sat;
  const hp = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  const [r1, g1, b1] =
    hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] : hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
  const m = light - c / 2;
  return `#${[r1, g1, b1].map((v) => Math.round((v + m) * 255).toString(16).padStart(2, "0")).join("")}`;
}

const brandHsl = hexToHsl(BRAND_ACCENT_HEX);

export const BRAND_ACCENT_RAMP: AccentRamp = {
  base: BRAND_ACCENT_HEX,
  mid: "#85530f",
  deep: "#452800",
  light: "#ffddba",
  surface: "#f9f3ec",
  border: "#eedcc7",
  h: Math.round(brandHsl.h),
  s: Math.round(brandHsl.s * 100),
  l: Math.round(brandHsl.l * 100),
};

export function deriveAccentRamp(value: unknown): AccentRamp {
  const base = normalizeAccentHex(value);
  if (base === null || base === BRAND_ACCENT_HEX) return BRAND_ACCENT_RAMP;
  const { h, s, l } = hexToHsl(base);
  const lift = (share: number, floor: number) => Math.max(floor, l + (1 - l) * share);
  return {
    base,
    mid: hslToHex({ h, s, l: l * 0.62 }),
    deep: hslToHex({ h, s, l: l * 0.38 }),
    light: hslToHex({ h, s: s * 0.55, l: lift(0.75, 0.88) }),
    surface: hslToHex({ h, s: s * 0.35, l: lift(0.85, 0.94) }),
    border: hslToHex({ h, s: s * 0.45, l: lift(0.55, 0.82) }),
    h: Math.round(h),
    s: Math.round(s * 100),
    l: Math.round(l * 100),
  };
}
