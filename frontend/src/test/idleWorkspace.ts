// The busy state's waiting, for controllers tested on their own: with `busy` real (the hook)
// or always idle (every action runs at once).
import { renderHook } from "@testing-library/react";
import { useProjectBusyState, type RunWhenIdle } from "../controllers/useProjectBusyState";

export const runAtOnce: RunWhenIdle = async (_kind, action) => {
  await action();
  return true;
};

export const mountBusyState = () => renderHook(() => useProjectBusyState()).result;
