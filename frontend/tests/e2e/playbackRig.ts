// The playback browser tests' set-up: `kerno --serve` playing into SDL's "disk" driver, a
// workspace page, and a project holding one recording of stepped tones split into rows of equal
// length, opened in the editor.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { steppedToneWav } from "./wavFixture";
import { invokeInPage, openWorkspacePage, recentFileButton, waitForWelcome, turnTestHooksOn } from "./workspacePage";

export type PlaybackSnapshot = { playing: boolean; currentTimeSec: number; rate: number };

export type PlaybackRig = {
  kerno: KernoServe;
  page: Page;
  capturePath: string;
  file: { id: string; name: string };
  policyErrors: string[];
  // Reloads the page and opens the recording from the welcome page; `beforeOpen` runs on the fresh page.
  openRecording(beforeOpen?: () => Promise<void>): Promise<void>;
  snapshot(): Promise<PlaybackSnapshot>;
  // The engine's position and playing flag, and the controls the tests press.
  position(): Promise<number>;
  playing(): Promise<boolean>;
  globalPlay(): Locator;
  globalPause(): Locator;
  rowText(idx: number): Locator;
  close(): Promise<void>;
};

type Detail = { id: string; files: { id: string; name: string }[] };

export async function startPlaybackRig(o: { tones: number[]; secondsEach: number; rows: string[]; fileName: string }): Promise<PlaybackRig> {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  const workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-playback-"));
  const capturePath = join(workDir, "capture.raw");
  const recording = join(workDir, o.fileName);
  await writeFile(recording, steppedToneWav(o.tones, o.secondsEach));
  const kerno = await startKernoServe({ env: { SDL_AUDIODRIVER: "disk", SDL_DISKAUDIOFILE: capturePath } });
  const browser = await launchChromium();
  const policyErrors: string[] = [];
  // The editor's segment list is read through the handle the page installs for tests.
  const page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => void (await turnTestHooksOn(p)));
  const project = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "播放测试", srcPath: recording });
  const file = project.files[0];
  const rowSec = (o.tones.length * o.secondsEach) / o.rows.length;
  const segments: Partial<SegmentDto>[] = o.rows.map((text, i) => ({
    uid: null,
    idx: i,
    start_sec: i * rowSec,
    end_sec: (i + 1) * rowSec,
    text,
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: null,
    text_stage: "auto_transcribe",
    frozen: false,
  }));
  await invokeInPage(page, "file_save_segments", { fileId: file.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });

  const openRecording = async (beforeOpen?: () => Promise<void>) => {
    await page.reload();
    await waitForWelcome(page);
    await beforeOpen?.();
    await recentFileButton(page, file.name).click();
    await page.locator("[data-transcript-editor-core='1']").waitFor();
    // The sidebar lies over the editor's left edge until it is folded away.
    const fold = page.getByRole("button", { name: "折叠侧栏" });
    if (await fold.isVisible()) await fold.click();
  };
  await openRecording();
  const snapshot = () => invokeInPage<PlaybackSnapshot>(page, "native_audio_snapshot");
  const toolbar = () => page.getByRole("toolbar", { name: "播放控制" });
  return {
    kerno,
    page,
    capturePath,
    file,
    policyErrors,
    openRecording,
    snapshot,
    position: async () => (await snapshot()).currentTimeSec,
    playing: async () => (await snapshot()).playing,
    globalPlay: () => toolbar().getByRole("button", { name: "全局播放", exact: true }),
    globalPause: () => toolbar().getByRole("button", { name: "暂停全局播放", exact: true }),
    rowText: (idx) => page.locator(".cm-line").nth(idx),
    close: async () => {
      await browser.close();
      await kerno.stop();
      await rm(workDir, { recursive: true, force: true });
    },
  };
}
