// The transcript's font labels, style stack, stored settings and catalogue.
import { afterEach, describe, expect, test } from "vitest";
import {
  buildNativeFontLabels,
  buildTranscriptFontOptions,
  readStoredTranscriptAppearance,
  resolveTranscriptFontDisplayLabel,
  TRANSCRIPT_FONT_KEYS,
  transcriptFontFamilyCssStack,
  transcriptFontFamilyDisplayLabel,
  writeStoredTranscriptAppearance,
  type FontFaceSetLike,
} from "./transcriptFontCatalog";
import { createFontCoverageProbe } from "./fontCoverageProbe";

afterEach(() => localStorage.clear());

describe("the label of a family", () => {
  test.each([
    ["Noto Sans SC", "思源黑体-简"],
    ["Noto Sans CJK SC", "思源黑体-简"],
    ['"Noto Sans CJK SC"', "思源黑体-简"],
    ["'  LXGW WenKai '", "霞鹜文楷"],
    ["", "默认字体"],
    ["霞鹜新晰黑", "霞鹜新晰黑"],
    ["PingFang", "苹方"],
    ["Noto Sans CJK KR", "思源黑体-韩"],
    ["Noto Serif Display TC", "思源宋体-繁"],
    ["Hiragino Sans W3 GB", "冬青黑体-简"],
    ["Source Han Sans K", "Source Han Sans K"],
    ["Foo Sans CJK TC", "Foo Sans-繁"],
    ["Foo Sans hk", "Foo Sans-港"],
    ["DejaVu Sans", "DejaVu Sans"],
  ])("%s → %s", (family, label) => {
    expect(transcriptFontFamilyDisplayLabel(family)).toBe(label);
  });

  test("a label the system gives wins, by family or by PostScript name without its style", () => {
    const native = buildNativeFontLabels([
      { family: "Foo Song", fullName: "福宋 常规", postscriptName: "FooSong-Regular", style: "Regular" },
      { family: "Bar Hei", fullName: "Bar Hei", postscriptName: "BarHei", style: "Regular" },
      { family: "Baz", fullName: "巴兹体", postscriptName: "Baz-BoldItalic", style: "Bold Italic" },
    ]);
    expect(resolveTranscriptFontDisplayLabel("Foo Song", native)).toBe("福宋 常规");
    expect(resolveTranscriptFontDisplayLabel("Baz", native)).toBe("巴兹体");
    expect(resolveTranscriptFontDisplayLabel("Bar Hei", native)).toBe("Bar Hei");
    expect(resolveTranscriptFontDisplayLabel("Noto Sans SC", null)).toBe("思源黑体-简");
  });
});

test("the style stack puts the family before the fallbacks", () => {
  const fallback = '"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif';
  expect(transcriptFontFamilyCssStack("'LXGW WenKai'")).toBe(`"LXGW WenKai", ${fallback}`);
  expect(transcriptFontFamilyCssStack("")).toBe(fallback);
});

describe("the stored settings", () => {
  test.each([
    [{}, { family: "Noto Sans CJK SC", weight: 500, italic: false }],
    [{ family: "Noto Sans SC", weight: "700", italic: "1" }, { family: "Noto Sans SC", weight: 700, italic: true }],
    [{ family: '"Songti SC"', weight: "600", italic: "true" }, { family: "Songti SC", weight: 500, italic: false }],
  ])("%j reads as %j", (stored, want) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(TRANSCRIPT_FONT_KEYS[k as keyof typeof TRANSCRIPT_FONT_KEYS], v);
    expect(readStoredTranscriptAppearance()).toEqual(want);
  });

  test("an empty family is never written", () => {
    writeStoredTranscriptAppearance({ family: "  ", weight: 700, italic: true });
    expect(localStorage.getItem(TRANSCRIPT_FONT_KEYS.family)).toBeNull();
    expect([localStorage.getItem(TRANSCRIPT_FONT_KEYS.weight), localStorage.getItem(TRANSCRIPT_FONT_KEYS.italic)]).toEqual(["700", "1"]);
  });
});

// A font set that renders Chinese only in the given families.
function fontSet(renders: string[], loaded: string[] = []): FontFaceSetLike {
  return {
    check: (font) => renders.some((f) => font === `16px "${f}"`),
    load: async (font) => {
      loaded.push(font);
      if (font.includes("Georgia")) throw new Error("load failed");
      return [];
    },
  };
}

describe("building the catalogue", () => {
  test("with local fonts refused, only the candidates that render Chinese, in candidate order", async () => {
    const catalog = await buildTranscriptFontOptions({
      queryLocalFonts: async () => {
        throw new DOMException("denied", "NotAllowedError");
      },
      fonts: fontSet(["Noto Serif SC", "Noto Sans CJK SC", "Georgia"]),
      storedFamily: null,
    });
    expect(catalog.families).toEqual(["Noto Sans CJK SC", "Noto Serif SC", "Georgia"]);
    expect(catalog.displayLabels["Noto Serif SC"]).toBe("思源宋体-简");
  });

  test("local Chinese fonts that are no candidates follow, sorted by label; the stored family is tested too", async () => {
    const catalog = await buildTranscriptFontOptions({
      queryLocalFonts: async () => [
        { family: "Zed Hei SC", fullName: "Zed Hei SC", postscriptName: "ZedHeiSC-Regular", style: "Regular" },
        { family: "Abc Song SC", fullName: "Abc Song SC", postscriptName: "AbcSongSC", style: "Regular" },
        { family: "Noto Sans CJK SC", fullName: "Noto Sans CJK SC", postscriptName: "NotoSansCJKsc-Regular", style: "Regular" },
        { family: "Plain Latin", fullName: "Plain Latin", postscriptName: "PlainLatin", style: "Regular" },
      ],
      fonts: fontSet(["Noto Sans CJK SC", "Zed Hei SC", "Abc Song SC", "Plain Latin", "My Kai"]),
      storedFamily: "My Kai",
    });
    expect(catalog.families).toEqual(["Noto Sans CJK SC", "Abc Song SC", "My Kai", "Zed Hei SC"]);
  });

  test("no font set or nothing that renders gives the default catalogue", async () => {
    const none = await buildTranscriptFontOptions({ fonts: null, storedFamily: null });
    const empty = await buildTranscriptFontOptions({ fonts: fontSet([]), storedFamily: "Gone" });
    expect(none.families).toEqual(["PingFang SC", "Songti SC", "Hiragino Sans GB", "Noto Sans CJK SC"]);
    expect(empty).toEqual(none);
  });

  test("the font set says yes to any name; only what the page draws in an installed font is offered", async () => {
    const catalog = await buildTranscriptFontOptions({
      fonts: { check: () => true, load: async () => [] },
      storedFamily: "PingFang SC",
      coverage: (family) => family === "Noto Sans CJK SC" || family === "LXGW WenKai",
    });
    expect(catalog.families).toEqual(["Noto Sans CJK SC", "LXGW WenKai"]);
  });
});

// A canvas that draws each character in the first listed font that has it: the generic families
// have Latin letters only, and Chinese falls back to the platform's Chinese font. Pixels name the
// fonts used, so equal pixels mean the same fonts.
function fallbackCanvas(installed: Record<string, { latin: boolean; chinese: boolean }>, platformChinese: string) {
  const generic = { serif: { latin: true, chinese: false }, "sans-serif": { latin: true, chinese: false }, monospace: { latin: true, chinese: false } };
  const fonts: Record<string, { latin: boolean; chinese: boolean }> = { ...generic, ...installed };
  let drawn = "";
  const ctx = {
    font: "",
    textBaseline: "top" as CanvasTextBaseline,
    fillStyle: "#000",
    clearRect: () => void (drawn = ""),
    fillText: (text: string) => {
      const list = ctx.font.replace(/^32px /, "").split(", ").map((f) => f.replace(/"/g, ""));
      drawn = [...text].map((ch) => list.find((f) => fonts[f]?.[/[\u4e00-\u9fff]/.test(ch) ? "chinese" : "latin"]) ?? platformChinese).join("|");
    },
    getImageData: () => ({ data: new Uint8ClampedArray([...drawn].map((c) => c.charCodeAt(0) & 255)) }) as ImageData,
  };
  return ctx;
}

describe("the coverage probe", () => {
  const probe = createFontCoverageProbe(
    fallbackCanvas({ "Noto Sans CJK SC": { latin: true, chinese: true }, "LXGW WenKai": { latin: true, chinese: true }, Arial: { latin: true, chinese: false } }, "Noto Sans CJK SC"),
  );
  test.each([
    ["a Chinese font of its own", "LXGW WenKai", true, true],
    ["the platform's own Chinese font, told by its Latin letters and its name", "Noto Sans CJK SC", true, true],
    ["a Latin font", "Arial", false, false],
    ["a name that is not installed", "PingFang SC", true, false],
  ])("%s: %s", (_case, family, looksChinese, offered) => {
    expect(probe(family, looksChinese)).toBe(offered);
  });
});
