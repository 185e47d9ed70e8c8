// The data folder's media library location: its current place, and changing it, which moves the
// media already there after the user confirms (or reconnects them when the old place is gone).
import { useCallback, useEffect, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import {
  commitMediaBaseDirChange,
  getMediaBaseDirInfo,
  getMediaBaseManagedSummary,
  pickMediaBaseDirPreview,
  type MediaBaseDirInfo,
  type MediaBaseManagedSummary,
} from "../ipc/projectAsrMaintenanceApi";
import { nextPaint } from "../utils/afterNextPaint";

type PendingChange = { path: string | null; summary: MediaBaseManagedSummary };

export function useMediaBaseDirController() {
  const [info, setInfo] = useState<MediaBaseDirInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusyState] = useState(false);
  const [pending, setPending] = useState<PendingChange | null>(null);
  const busyRef = useRef(false);
  const setBusy = (on: boolean) => {
    busyRef.current = on;
    setBusyState(on);
  };

  useEffect(() => {
    let live = true;
    getMediaBaseDirInfo().then(
      (next) => {
        if (!live) return;
        setInfo(next);
        setError(null);
      },
      (e: unknown) => live && setError(shellCommandErrorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  const runCommit = useCallback(async (path: string | null, relocate: boolean) => {
    setBusy(true);
    setError(null);
    await nextPaint();
    try {
      setInfo(await commitMediaBaseDirChange(path, relocate));
      setPending(null);
      setError(null);
    } catch (e) {
      setError(shellCommandErrorMessage(e));
    } finally {
      setBusy(false);
    }
  }, []);

  // Summarise, then change an empty library at once or ask about moving its media.
  const prepare = async (summarise: () => Promise<PendingChange | null>) => {
    if (busyRef.current) return;
    setBusy(true);
    setError(null);
    try {
      const change = await summarise();
      if (!change) return;
      if (!change.summary.needsRelocate) {
        await runCommit(change.path, false);
        return;
      }
      setPending(change);
    } catch (e) {
      setError(shellCommandErrorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const onPick = () => prepare(async () => pickMediaBaseDirPreview());
  const onReset = () => prepare(async () => ({ path: null, summary: await getMediaBaseManagedSummary() }));

  // While a change runs the confirmation neither closes nor starts another.
  const cancelPending = () => !busyRef.current && setPending(null);
  const confirmPending = () => {
    if (pending && !busyRef.current) void runCommit(pending.path, true);
  };

  return { info, error, busy, pending, onPick, onReset, cancelPending, confirmPending };
}
