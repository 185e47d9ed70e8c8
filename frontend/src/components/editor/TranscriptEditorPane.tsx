// The editor variant's main area: it holds the segment list filter for the open file; the transcript
// view, its toolbar and footer mount here once they exist.
import { useSegmentListFilter } from "../../hooks/useSegmentListFilter";
import { useEditorAutomationHook, type EditorAutomationSource } from "../../hooks/useEditorAutomationHook";

export type TranscriptEditorPaneProps = { c: EditorAutomationSource };

export function TranscriptEditorPane({ c }: TranscriptEditorPaneProps) {
  useSegmentListFilter(c.segments);
  useEditorAutomationHook(c);
  return <div className="editor-workspace-main" aria-label="转录" />;
}
