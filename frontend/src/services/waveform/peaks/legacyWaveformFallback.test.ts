import { describe, expect, test } from "vitest";
import type { FileSummary, FileType } from "../../../ipc/projectTypes";
import { fileSummaryFixture } from "../../../test/fixtures";
import { resolveLegacyWaveformFallbackFile } from "./legacyWaveformFallback";

const file = (id: string, file_type: FileType): FileSummary => fileSummaryFixture({ id, file_type });

describe("legacy waveform fallback", () => {
  const files = [file("t", "text"), file("t2", "text"), file("a", "audio_only"), file("p", "paired")];
  test.each<[string | null, FileSummary[], boolean, string | null]>([
    ["t", files, false, "a"],
    ["t", files, true, null],
    ["a", files, false, null],
    [null, files, false, null],
    ["t", [file("t", "text")], false, null],
    ["t", [], false, null],
  ])("case %#: current %s falls back to the expected file", (current, list, hasAudio, expected) => {
    expect(resolveLegacyWaveformFallbackFile(current, list, hasAudio)?.id ?? null).toBe(expected);
  });
});
