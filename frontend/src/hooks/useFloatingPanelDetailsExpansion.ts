import { useCallback, useState } from "react";

// Which collapsible sections of a dialog are open, kept for the session per dialog.
const remembered = new Map<string, Record<string, boolean>>();

export function useFloatingPanelDetailsExpansion(dialogId: string, defaults: Record<string, boolean> = {}) {
  const [open, setOpen] = useState<Record<string, boolean>>(() => ({ ...defaults, ...remembered.get(dialogId) }));
  const isOpen = useCallback((section: string) => open[section] ?? false, [open]);
  const setSectionOpen = useCallback(
    (section: string, value: boolean) => {
      setOpen((current) => {
        const next = { ...current, [section]: value };
        remembered.set(dialogId, next);
        return next;
      });
    },
    [dialogId],
  );
  return { isOpen, setSectionOpen };
}
