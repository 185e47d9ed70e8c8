// One file of the ledger: name, meta line, stage meter and, in the library, its hover actions.
import type { MouseEvent, PointerEvent, ReactNode } from "react";
import type { FileSummary } from "../../ipc/projectTypes";
import { HoverRevealText } from "../widgets/HoverRevealText";
import { HubFileStageMeter, type HubFileTranscribeState } from "./HubFileStageMeter";
import { formatHubFileAudioMetaLine } from "../../services/library/projectFileDisplay";

export type WelcomeFileLedgerRowProps = {
  file: FileSummary;
  projectName?: string;
  dragging?: boolean;
  onOpen: () => void;
  onPointerDown?: (event: PointerEvent) => void;
  onContextMenu?: (event: MouseEvent) => void;
  actions?: ReactNode;
  transcribe?: HubFileTranscribeState | null;
  // Marked as the hub's selected file (the one just imported).
  selected?: boolean;
};

export function WelcomeFileLedgerRow({ file, projectName, dragging, onOpen, onPointerDown, onContextMenu, actions, transcribe, selected }: WelcomeFileLedgerRowProps) {
  const rowClass = ["ledger-row", "ledger-file-row", "hover-reveal-row", dragging ? "ledger-file-row-dragging" : "", selected ? "ledger-file-row-selected" : ""].filter(Boolean).join(" ");
  return (
    <li className={rowClass} onPointerDown={onPointerDown} onContextMenu={onContextMenu} data-file-id={file.id} aria-current={selected ? "true" : undefined}>
      <button type="button" className="ledger-row-main" onClick={onOpen}>
        <HoverRevealText text={file.name} className="ledger-row-title" />
        <span className={file.media_missing ? "ledger-row-meta ledger-row-meta-warning" : "ledger-row-meta"}>
          {formatHubFileAudioMetaLine(file, projectName)}
        </span>
      </button>
      <span className="ledger-row-stage">
        <HubFileStageMeter file={file} variant="ledger" transcribe={transcribe} />
      </span>
      {actions ? <span className="ledger-row-actions">{actions}</span> : null}
    </li>
  );
}
