import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

// Every error nobody handled while a file's tests run is kept with the name of the test that was
// running or had just finished, and fails that test's afterEach (or the file's afterAll when it
// arrives after the last test), so the report names the test that left the work running.
type StrayError = { test: string; error: unknown };

const strays: StrayError[] = [];
let lastTest = "(before the first test)";

const record = (error: unknown) => void strays.push({ test: lastTest, error });

// The errors kept so far; a test that expects none after its own late work asserts on this.
export function takeUnhandledErrors(): StrayError[] {
  return strays.splice(0);
}

function failOnStrays(): void {
  const found = takeUnhandledErrors();
  if (found.length === 0) return;
  const lines = found.map(({ test, error }) => `- after "${test}": ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`);
  throw new Error(`unhandled error(s) nobody awaited:\n${lines.join("\n")}`, { cause: found[0].error });
}

// Settled work runs its callbacks before the check: one macrotask drains the promise jobs and
// the rejections Node reports after them.
const nextMacrotask = () => new Promise<void>((resolve) => setImmediate(resolve));

export function installUnhandledErrorGuard(): void {
  beforeAll(() => {
    process.on("unhandledRejection", record);
    process.on("uncaughtException", record);
  });
  beforeEach(() => {
    lastTest = expect.getState().currentTestName ?? lastTest;
  });
  afterEach(async () => {
    await nextMacrotask();
    failOnStrays();
  });
  afterAll(async () => {
    await nextMacrotask();
    process.off("unhandledRejection", record);
    process.off("uncaughtException", record);
    failOnStrays();
  });
}
