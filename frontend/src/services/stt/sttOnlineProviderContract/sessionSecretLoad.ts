// One check that a stored secret exists at a time; concurrent callers share it. The secret
// itself stays in the backend, which sends it only to the host it was saved for.

export function singleFlightStoredCheck(
  readKeyId: () => string | undefined,
  hasStored: (keyId: string) => Promise<boolean>,
): () => Promise<boolean> {
  let running: Promise<boolean> | null = null;
  const check = async (): Promise<boolean> => {
    const keyId = readKeyId();
    if (!keyId) return false;
    try {
      return await hasStored(keyId);
    } catch {
      return false;
    }
  };
  return () => {
    running ??= check().finally(() => {
      running = null;
    });
    return running;
  };
}
