// Checked keys of a list in checking order, kept to existing keys, with the select-all state over
// the shown rows and the two-step delete confirmation that any change of the selection disarms.
import { useCallback, useEffect, useMemo, useState } from "react";

export function useBatchSelection<K>(existingKeys: readonly K[], shownKeys: readonly K[]) {
  const [checked, setChecked] = useState<K[]>([]);
  const [deleteConfirm, setDeleteConfirm] = useState(false);

  const update = useCallback((next: K[] | ((prev: K[]) => K[])) => {
    setChecked(next);
    setDeleteConfirm(false);
  }, []);

  useEffect(() => {
    const keys = new Set(existingKeys);
    setChecked((prev) => (prev.every((k) => keys.has(k)) ? prev : prev.filter((k) => keys.has(k))));
  }, [existingKeys]);

  const checkedSet = useMemo(() => new Set(checked), [checked]);
  const shownSet = useMemo(() => new Set(shownKeys), [shownKeys]);
  const shownCheckedCount = shownKeys.filter((k) => checkedSet.has(k)).length;
  const allShownChecked = shownKeys.length > 0 && shownCheckedCount === shownKeys.length;

  const toggle = useCallback((key: K) => update((prev) => (prev.includes(key) ? prev.filter((k) => k !== key) : [...prev, key])), [update]);
  // All shown checked: clear everything (hidden keys too); otherwise exactly the shown keys.
  const toggleAllShown = useCallback(() => update(allShownChecked ? [] : [...shownKeys]), [allShownChecked, shownKeys, update]);
  const clear = useCallback(() => update([]), [update]);
  const armDelete = useCallback(() => setDeleteConfirm(true), []);

  return {
    checked,
    checkedSet,
    update,
    toggle,
    toggleAllShown,
    clear,
    allShownChecked,
    someShownChecked: shownCheckedCount > 0 && !allShownChecked,
    hiddenCheckedCount: checked.filter((k) => !shownSet.has(k)).length,
    deleteConfirm,
    armDelete,
  };
}
