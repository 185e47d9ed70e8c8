// One busy flag and one reason for the whole workspace; a second begin replaces the first.
// A user's action that arrives while busy waits and runs once busy ends; a newer one replaces
// the one waiting.
import { useCallback, useEffect, useRef, useState } from "react";
import type { BusyReason } from "./useProjectCrudController";

// Resolves true once the action ran (and what it returned settled; a rejection passes on), false
// when a newer one replaced it while it waited.
export type RunWhenIdle = (action: () => unknown) => Promise<boolean>;

export type ProjectBusyState = {
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  runWhenIdle: RunWhenIdle;
};

type Waiting = { action: () => unknown; settle: (ran: Promise<boolean> | boolean) => void };

// The action runs now; a throw becomes the rejection.
const runSettling = ({ action, settle }: Waiting) => settle(new Promise((done) => done(action())).then(() => true));

export function useProjectBusyState(): ProjectBusyState {
  const [busyReason, setBusyReason] = useState<BusyReason | null>(null);
  // Follows begin and end at once; the rendered state follows them a render later.
  const busyNow = useRef(false);
  const busyShown = useRef(false);
  busyShown.current = busyReason !== null;
  const waiting = useRef<Waiting | null>(null);
  const beginBusy = useCallback((reason: BusyReason) => {
    busyNow.current = true;
    setBusyReason(reason);
  }, []);
  const endBusy = useCallback(() => {
    busyNow.current = false;
    setBusyReason(null);
  }, []);
  const runWhenIdle = useCallback<RunWhenIdle>(
    (action) =>
      new Promise<boolean>((settle) => {
        const next = { action, settle };
        if (!busyNow.current && !busyShown.current) return runSettling(next);
        waiting.current?.settle(false);
        waiting.current = next;
      }),
    [],
  );
  // After the idle render, so that the waiting action reads the workspace as it now is.
  useEffect(() => {
    if (busyReason !== null || busyNow.current || !waiting.current) return;
    const next = waiting.current;
    waiting.current = null;
    runSettling(next);
  }, [busyReason]);
  return { busy: busyReason !== null, busyReason, beginBusy, endBusy, runWhenIdle };
}
