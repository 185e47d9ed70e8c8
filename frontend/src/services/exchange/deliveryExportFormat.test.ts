import { describe, expect, test } from "vitest";
import {
  docxExportBasename,
  exportLabel,
  formatRecordingFileNameForExport,
  formatSrt,
  formatSrtTime,
  formatTxt,
  safeExportBasename,
  segmentsForDeliveryExport,
  type ExportSegment,
} from "./deliveryExportFormat";

const seg = (idx: number, text: string, start = idx, end = idx + 1, extra: Partial<ExportSegment> = {}): ExportSegment => ({ idx, start_sec: start, end_sec: end, text, ...extra });

describe("proposed file names", () => {
  test.each([
    ["a/b:c", "txt", "a_b_c.txt"],
    ["con", "txt", "con_.txt"],
    ["Lpt3", "srt", "Lpt3_.srt"],
    ["COM10", "txt", "COM10.txt"],
    [" . . ", "txt", "export.txt"],
    ["///", "zip", "export.zip"],
    ["a\u0001\u0002b", "txt", "a_b.txt"],
    ["..访谈?*%.. ", "docx", "访谈_.docx"],
    ["", "srt", "export.srt"],
  ] as const)("%j as %s gives %s", (name, ext, expected) => {
    expect(safeExportBasename(name, ext)).toBe(expected);
  });

  test("DOCX names carry the mode label; the label falls back to the project", () => {
    expect(docxExportBasename("访谈录音", "lecture")).toBe("访谈录音-讲稿.docx");
    expect(docxExportBasename("  ", "clean")).toBe("export-干净稿.docx");
    expect(docxExportBasename("x", "other")).toBe("x-导出.docx");
    expect(exportLabel("  第一场 ", "项目")).toBe("第一场");
    expect(exportLabel(" ", "项目")).toBe("项目");
    expect(exportLabel(null, "项目")).toBe("项目");
  });

  test.each([
    ["interview_garden", "projects/p/a0e63800-5b1c-4d2e-9f3a-7c8d9e0f1a2b.mp3", "interview_garden.mp3"],
    ["访谈", "projects/p/f1.WAV", "访谈.WAV"],
    ["访谈.wav", "C:\\media\\0b7d44aa.WAV", "访谈.wav"],
    ["v1.2 访谈", "/m/u.m4a", "v1.2 访谈.m4a"],
    ["访谈", "/m/.hidden", "访谈"],
    ["", "/a/b.mp3", ""],
    [" 访谈 ", "", "访谈"],
    ["", null, ""],
  ] as const)("recording name of %j and %j", (display, path, expected) => {
    expect(formatRecordingFileNameForExport(display, path)).toBe(expected);
  });
});

describe("plain text and subtitles", () => {
  test("TXT: annotations in full-width brackets, empty rows stay, frozen rows are left out", () => {
    const rows = [seg(0, "你好", 0, 1, { annotation: " 笑 " }), seg(1, "", 1, 2, { annotation: "  " }), seg(2, "冻结", 2, 3, { frozen: true })];
    expect(formatTxt(segmentsForDeliveryExport(rows))).toBe("你好（笑）\n");
  });

  test.each([
    [3725.5, "01:02:05,500"],
    [-1, "00:00:00,000"],
    [Number.NaN, "00:00:00,000"],
    [Number.POSITIVE_INFINITY, "00:00:00,000"],
    [360000, "100:00:00,000"],
    [59.9996, "00:01:00,000"],
    [0.0014, "00:00:00,001"],
  ])("SRT time of %s is %s", (sec, text) => {
    expect(formatSrtTime(sec)).toBe(text);
  });

  test("SRT cues are numbered from 1, separated by one empty line and end with one LF", () => {
    const srt = formatSrt([seg(0, "第一行\r\n第二行  ", 0, 1.25), seg(1, "", 2, 3, { annotation: "注" }), seg(2, " ", 4, 5)]);
    expect(srt).toBe("1\n00:00:00,000 --> 00:00:01,250\n第一行\n第二行\n\n2\n00:00:02,000 --> 00:00:03,000\n（注）\n\n3\n00:00:04,000 --> 00:00:05,000\n\n");
  });
});
