// The scripted engine's window hold: as each window of a job ends, the engine writes the number of
// windows finished before it into a marker file and waits while that file is there (a cancel cuts
// the wait). A test holds the run at the state it wants to read and lets it go afterwards.
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect } from "vitest";

export type EngineWindowHold = {
  // The variable that hands the marker to the engine.
  env: { KERNO_ASR_SCRIPT_WINDOW_HOLD: string };
  // Lets every window before `index` (counted from 0) go and waits until window `index` is held.
  reach: (index: number, timeout?: number) => Promise<void>;
  // Lets the held window go; the job's next window is held again.
  release: () => Promise<void>;
  // Holds no window from now on (the one held goes) until `holdAgain`.
  letAllGo: () => Promise<void>;
  holdAgain: () => Promise<void>;
  dispose: () => Promise<void>;
};

export async function engineWindowHold(): Promise<EngineWindowHold> {
  const root = await mkdtemp(join(tmpdir(), "kerno-e2e-window-hold-"));
  // Without its folder the engine can write no marker, so it holds nothing.
  const folder = join(root, "hold");
  const marker = join(folder, "window-held");
  await mkdir(folder);
  const release = () => rm(marker, { force: true });
  const held = async () => {
    const text = await readFile(marker, "utf8").catch(() => "");
    return /^\d+$/.test(text) ? Number(text) : null;
  };
  return {
    env: { KERNO_ASR_SCRIPT_WINDOW_HOLD: marker },
    reach: async (index, timeout = 120_000) => {
      await expect
        .poll(
          async () => {
            const window = await held();
            if (window !== null && window < index) await release();
            return window;
          },
          { timeout, interval: 100 },
        )
        .toBe(index);
    },
    release,
    letAllGo: () => rm(folder, { recursive: true, force: true }),
    holdAgain: () => mkdir(folder, { recursive: true }).then(() => undefined),
    dispose: () => rm(root, { recursive: true, force: true }),
  };
}
