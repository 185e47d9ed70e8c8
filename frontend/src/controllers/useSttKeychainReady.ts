// The key-store check of the online secrets, again whenever the counter changes.
import { useEffect, useState } from "react";
import { checkSttKeychainReady } from "../services/stt/sttKeychainReady";

export function useSttKeychainReady(refreshCounter: number): { keychainReady: boolean | undefined; checking: boolean } {
  const [state, setState] = useState<{ keychainReady: boolean | undefined; checking: boolean }>({ keychainReady: undefined, checking: true });
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, checking: true }));
    void checkSttKeychainReady().then((ready) => {
      if (live) setState({ keychainReady: ready, checking: false });
    });
    return () => {
      live = false;
    };
  }, [refreshCounter]);
  return state;
}
