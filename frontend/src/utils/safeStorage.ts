// Local storage where every failure (no storage, quota, privacy mode) is ignored.

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // ignored
  }
}

export function removeStorage(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored
  }
}

// The stored JSON value; a missing or unparsable entry reads as undefined.
export function readStorageJson(key: string): unknown {
  const raw = readStorage(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

// The stored number; a missing, blank or non-numeric entry reads as undefined.
export function readStorageNumber(key: string): number | undefined {
  const raw = readStorage(key)?.trim() ?? "";
  const value = raw === "" ? Number.NaN : Number(raw);
  return Number.isFinite(value) ? value : undefined;
}
