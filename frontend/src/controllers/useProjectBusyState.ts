// One busy flag and one reason for the whole workspace; a second begin replaces the first.
import { useCallback, useState } from "react";
import type { BusyReason } from "./useProjectCrudController";

export type ProjectBusyState = {
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
};

export function useProjectBusyState(): ProjectBusyState {
  const [busyReason, setBusyReason] = useState<BusyReason | null>(null);
  const beginBusy = useCallback((reason: BusyReason) => setBusyReason(reason), []);
  const endBusy = useCallback(() => setBusyReason(null), []);
  return { busy: busyReason !== null, busyReason, beginBusy, endBusy };
}
