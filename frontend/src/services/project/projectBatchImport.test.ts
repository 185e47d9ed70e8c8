import { describe, expect, test, vi } from "vitest";
import { importAudioPathsToProject, importDroppedPathsToProject, resolveDroppedFileKind, type ImportFileToProjectFn } from "./projectBatchImport";

describe("dropped file kinds", () => {
  test.each([
    ["/a/talk.MP3", "audio"],
    ["/a/talk.m4a", "audio"],
    ["/a/talk.flac", null],
    ["/a/subs.vtt", "transcript"],
    ["/a/subs.SRT", "transcript"],
    ["/a/recording", null],
    ["/dir.wav/recording", null],
  ] as const)("%s is %s", (path, kind) => {
    expect(resolveDroppedFileKind(path)).toBe(kind);
  });
});

// Imports whose answer is looked up by path; a missing path rejects like a failed command.
function importer(answers: Record<string, boolean>) {
  return vi.fn<ImportFileToProjectFn>(async (_kind, path) => {
    if (!(path in answers)) throw new Error("导入音频失败");
    return answers[path];
  });
}

describe("batches", () => {
  test("dropped paths: repeats import once, flac and dot-less names are unsupported, vtt goes as text", async () => {
    const importFile = importer({ "/a/one.wav": true, "/a/subs.vtt": true });
    const reload = vi.fn(async () => undefined);
    const paths = ["/a/one.wav", "/a/two.flac", "/a/subs.vtt", "/a/one.wav", "/a/noext"];
    expect(await importDroppedPathsToProject(importFile, paths, reload)).toEqual({ imported: 2, skipped: 2, unsupported: 2 });
    expect(importFile.mock.calls).toEqual([
      ["audio", "/a/one.wav", { skipReload: true }],
      ["text", "/a/subs.vtt", { skipReload: true }],
    ]);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  test("three recordings with the second declined import two and reload once at the end", async () => {
    const order: string[] = [];
    const importFile = vi.fn<ImportFileToProjectFn>(async (_kind, path) => {
      order.push(path);
      return path !== "/b.wav";
    });
    const reload = vi.fn(async () => void order.push("reload"));
    expect(await importAudioPathsToProject(importFile, ["/a.wav", "/b.wav", "/c.flac"], reload)).toEqual({ imported: 2, skipped: 1 });
    expect(order).toEqual(["/a.wav", "/b.wav", "/c.flac", "reload"]);
  });

  test("a failing import counts as skipped and the batch goes on; nothing imported means no reload", async () => {
    const reload = vi.fn(async () => undefined);
    expect(await importAudioPathsToProject(importer({ "/b.wav": false }), ["/a.wav", "/b.wav"], reload)).toEqual({ imported: 0, skipped: 2 });
    expect(reload).not.toHaveBeenCalled();
  });
});
