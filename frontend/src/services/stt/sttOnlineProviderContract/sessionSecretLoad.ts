// One load of a stored secret into memory at a time; concurrent callers share it.

export function singleFlightSecretLoad(
  readKeyId: () => string | undefined,
  readSecret: (keyId: string) => Promise<string | null>,
  putInMemory: (secret: string) => void,
): () => Promise<boolean> {
  let running: Promise<boolean> | null = null;
  const load = async (): Promise<boolean> => {
    const keyId = readKeyId();
    if (!keyId) return false;
    try {
      const secret = (await readSecret(keyId)) ?? "";
      if (secret.trim() === "") return false;
      putInMemory(secret);
      return true;
    } catch {
      return false;
    }
  };
  return () => {
    running ??= load().finally(() => {
      running = null;
    });
    return running;
  };
}
