// The editor's status footer: a three-column grid whose centre, a polite live region, shows the
// waveform status while its data is being prepared.
import { useModuleStore } from "../../services/shared/createModuleStore";
import { waveformFooterStatusStore } from "../../services/waveform/waveformFooterStatus";

export function EditorStatusFooter() {
  const { label } = useModuleStore(waveformFooterStatusStore);
  return (
    <footer className="editor-status-footer" aria-label="编辑器状态">
      <div className="editor-status-footer-start" />
      <div className="editor-status-footer-centre" aria-live="polite" title={label ?? undefined}>
        {label ?? ""}
      </div>
      <div className="editor-status-footer-end" />
    </footer>
  );
}
