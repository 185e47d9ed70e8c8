import { useId, type ReactNode } from "react";
import { DialogOverlay } from "../panel/DialogOverlay";

export type ImportModalCardProps = {
  title: string;
  body: ReactNode;
  role: "dialog" | "alertdialog";
  busy?: boolean;
  // Absent: Escape and a press on the backdrop do nothing.
  onDismiss?: () => void;
  className?: string;
  children?: ReactNode;
};

// A modal card over the workspace scrim, labelled by its title and described by its body.
export function ImportModalCard({ title, body, role, busy, onDismiss, className, children }: ImportModalCardProps) {
  const titleId = useId();
  const bodyId = useId();
  return (
    <DialogOverlay open layer="modal" onBackdropPress={onDismiss} onEscape={onDismiss}>
      <div
        className={className ? `gate-dialog ${className}` : "gate-dialog"}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={bodyId}
        aria-busy={busy ? "true" : undefined}
      >
        <h2 id={titleId} className="type-dialog-title">
          {title}
        </h2>
        <div id={bodyId} className="import-dialog-body">
          {body}
        </div>
        {children}
      </div>
    </DialogOverlay>
  );
}
