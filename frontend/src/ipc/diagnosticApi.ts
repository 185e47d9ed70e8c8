import { invoke } from "./core";

// The saved zip's path, or null when the user cancels the dialog.
export async function exportDiagnosticBundle(): Promise<string | null> {
  return invoke<string | null>("export_diagnostic_bundle");
}
