// One busy flag and one reason for the whole workspace; a second begin replaces the first.
// A user's action that arrives while busy waits and runs once busy ends, in the order they came;
// a newer action of the same kind replaces the one waiting (the newest click wins).
import { useCallback, useEffect, useRef, useState } from "react";
import type { BusyReason } from "./useProjectCrudController";

// Resolves true once the action ran (and what it returned settled; a rejection passes on), false
// when a newer action of its kind replaced it while it waited.
export type RunWhenIdle = (kind: string, action: () => unknown) => Promise<boolean>;

export type ProjectBusyState = {
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  runWhenIdle: RunWhenIdle;
};

type Waiting = { kind: string; action: () => unknown; settle: (ran: Promise<boolean> | boolean) => void };

// The action runs now; a throw becomes the rejection.
const runSettling = ({ action, settle }: Waiting) => settle(new Promise((done) => done(action())).then(() => true));

export function useProjectBusyState(): ProjectBusyState {
  const [busyReason, setBusyReason] = useState<BusyReason | null>(null);
  // Follows begin and end at once; the rendered state follows them a render later.
  const busyNow = useRef(false);
  const busyShown = useRef(false);
  busyShown.current = busyReason !== null;
  const waiting = useRef<Waiting[]>([]);
  const beginBusy = useCallback((reason: BusyReason) => {
    busyNow.current = true;
    setBusyReason(reason);
  }, []);
  const endBusy = useCallback(() => {
    busyNow.current = false;
    setBusyReason(null);
  }, []);
  const runWhenIdle = useCallback<RunWhenIdle>(
    (kind, action) =>
      new Promise<boolean>((settle) => {
        const next = { kind, action, settle };
        if (!busyNow.current && !busyShown.current) return runSettling(next);
        for (const older of waiting.current.filter((w) => w.kind === kind)) older.settle(false);
        waiting.current = [...waiting.current.filter((w) => w.kind !== kind), next];
      }),
    [],
  );
  // After the idle render, so that the waiting actions read the workspace as it now is; one that
  // makes the workspace busy again leaves the rest waiting for the next idle spell.
  useEffect(() => {
    while (busyReason === null && !busyNow.current && waiting.current.length > 0) {
      const [next, ...rest] = waiting.current;
      waiting.current = rest;
      runSettling(next);
    }
  }, [busyReason]);
  return { busy: busyReason !== null, busyReason, beginBusy, endBusy, runWhenIdle };
}

// `body` as a user action that waits for an idle workspace (see RunWhenIdle); `runWhenIdle` is
// read when the action is called. The promise settles once the action ran or was replaced.
export function idleAction<A extends unknown[]>(runWhenIdle: () => RunWhenIdle, kind: string, body: (...args: A) => unknown) {
  return (...args: A): Promise<void> => runWhenIdle()(kind, () => body(...args)).then(() => undefined);
}

// The same for an action whose caller waits for nothing (a question opened, a dialog shown); a
// failure has no one to reach but the log.
export function idleRequest<A extends unknown[]>(runWhenIdle: () => RunWhenIdle, kind: string, body: (...args: A) => void) {
  const action = idleAction(runWhenIdle, kind, body);
  return (...args: A): void => {
    action(...args).catch((error: unknown) => console.error(`[busy] ${kind} failed`, error));
  };
}
