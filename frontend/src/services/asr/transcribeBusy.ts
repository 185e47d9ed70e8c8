// The busy reasons of a running transcription, during which engine views hold their last state.
import type { BusyReason } from "../../controllers/useProjectCrudController";

export function isTranscribeBusyReason(reason: BusyReason | null | undefined): boolean {
  return reason === "transcribe" || reason === "batch_transcribe";
}
