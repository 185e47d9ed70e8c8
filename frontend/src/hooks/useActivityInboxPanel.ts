import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { clearActivityFeedHistory, markActivityFeedRead } from "../services/ui/activityFeed";
import { ACTIVITY_INBOX_CLOSE_EVENT, ACTIVITY_INBOX_TOGGLE_EVENT } from "../services/ui/activityInboxEvents";
import { usePanelAutoCollapse } from "./usePanelAutoCollapse";

export type ActivityInboxPanel = {
  open: boolean;
  rootRef: RefObject<HTMLDivElement | null>;
  close: () => void;
  openPanel: () => void;
  toggle: () => void;
  markAllRead: () => void;
  clearHistory: () => void;
  onBellKeyDown: (event: KeyboardEvent) => void;
};

// Opening marks the whole feed read first; a press outside the bell's root closes the panel.
export function useActivityInboxPanel(onOpen?: () => void): ActivityInboxPanel {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const openRef = useRef(open);
  openRef.current = open;
  const onOpenRef = useRef(onOpen);
  onOpenRef.current = onOpen;

  const close = useCallback(() => setOpen(false), []);
  const openPanel = useCallback(() => {
    markActivityFeedRead();
    onOpenRef.current?.();
    setOpen(true);
  }, []);
  const toggle = useCallback(() => (openRef.current ? close() : openPanel()), [close, openPanel]);

  useEffect(() => {
    window.addEventListener(ACTIVITY_INBOX_TOGGLE_EVENT, toggle);
    window.addEventListener(ACTIVITY_INBOX_CLOSE_EVENT, close);
    return () => {
      window.removeEventListener(ACTIVITY_INBOX_TOGGLE_EVENT, toggle);
      window.removeEventListener(ACTIVITY_INBOX_CLOSE_EVENT, close);
    };
  }, [toggle, close]);

  usePanelAutoCollapse({ expanded: open, collapse: close, panelRef: rootRef });

  const onBellKeyDown = useCallback(
    (event: KeyboardEvent) => {
      if (event.key === "Escape" && openRef.current) {
        event.preventDefault();
        close();
      } else if (event.key === "ArrowDown" && !openRef.current) {
        event.preventDefault();
        openPanel();
      }
    },
    [close, openPanel],
  );

  return { open, rootRef, close, openPanel, toggle, markAllRead: markActivityFeedRead, clearHistory: clearActivityFeedHistory, onBellKeyDown };
}
