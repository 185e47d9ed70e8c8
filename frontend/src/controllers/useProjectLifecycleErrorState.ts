// The workspace's one error line; each new non-empty text is also shown as an error toast.
import { useCallback, useRef, useState } from "react";
import { toast } from "../services/ui/toast";

export type ProjectErrorState = { error: string; setError: (text: string) => void };

export function useProjectLifecycleErrorState(): ProjectErrorState {
  const [error, setErrorState] = useState("");
  const lastSeen = useRef("");
  const setError = useCallback((text: string) => {
    const trimmed = text.trim();
    if (trimmed !== "" && trimmed !== lastSeen.current) toast.errorFromUnknown(trimmed);
    lastSeen.current = trimmed;
    setErrorState(text);
  }, []);
  return { error, setError };
}
