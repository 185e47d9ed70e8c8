// The busy flag, status line and error line of a glossary workspace, and the way every action uses
// them: busy while it runs, both lines cleared first, the failure's text on the error line.
import { useCallback, useState } from "react";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";

export type ActionLines = { setBusy: (b: boolean) => void; setStatus: (s: string) => void; setError: (s: string) => void };

export async function runWithActionLines(lines: ActionLines, work: () => Promise<void>): Promise<void> {
  lines.setBusy(true);
  lines.setError("");
  lines.setStatus("");
  try {
    await work();
  } catch (e) {
    lines.setError(humanizeInvokeError(e));
  } finally {
    lines.setBusy(false);
  }
}

export function useGlossaryActionState() {
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const run = useCallback((work: () => Promise<void>) => runWithActionLines({ setBusy, setStatus, setError }, work), []);
  return { busy, status, setStatus, error, setError, run };
}
