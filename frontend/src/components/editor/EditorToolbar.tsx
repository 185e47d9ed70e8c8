// The editor's top toolbar: the workspace breadcrumb, the model preparation status, the engine
// chips, the activity bell, the import and export menus, save and settings.
import { IconArrowLeft, IconChevronDown, IconSettings } from "@tabler/icons-react";
import { memo, useEffect, useRef, useState, type RefObject } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { isTranscribeBusyReason } from "../../services/asr/transcribeBusy";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY_COMPACT } from "../../services/theme/styleConstants";
import { toast } from "../../services/ui/toast";
import { WelcomeActivityBell } from "../activity/WelcomeActivityBell";
import { LlmTopStatusChip } from "../llm/LlmTopStatusChip";
import { resolveEffectiveTranscribeSource } from "../../services/transcribe/transcribeSource";
import { TranscribeTopStatusChips } from "../transcribe/TranscribeTopStatusChips";

export type EditorToolbarController = Pick<
  ProjectControllerApi,
  | "busy"
  | "busyReason"
  | "current"
  | "currentFileId"
  | "closeFile"
  | "saveSegments"
  | "setError"
  | "pickAndImportFileToProject"
  | "refreshProjects"
  | "loadProject"
  | "asrPresentation"
  | "prepareModelBusy"
  | "prepareModelCancelling"
  | "openFile"
  | "openWorkspaceFile"
  | "openLastEditorWorkspace"
  | "exportTxt"
  | "exportSrt"
  | "openDeliveryMode"
  | "openDeliveryExport"
  | "exportProjectBundle"
  | "exportDiagnosticBundle"
  | "importProjectBundle"
> &
  Partial<Pick<ProjectControllerApi, "requestTranscribe" | "transcribeSource" | "sttOnlineRuntimeEpoch" | "onlineTranscribeReady">>;

export type EditorToolbarProps = {
  controller: EditorToolbarController;
  exportKey: string;
  hasUnsavedEdits: boolean;
  projectName: string;
  currentFileName: string;
  onOpenSettings: () => void;
  onOpenAsrSettings?: () => void;
  onOpenOnlineSttSettings?: () => void;
  onOpenLlmSettings?: () => void;
};

export type EditorWorkspaceNavProps = {
  projectName: string;
  currentLabel: string;
  hasUnsavedEdits?: boolean;
  onBack: () => void;
  onProjectHome?: () => void;
  fileOpen: boolean;
  backLabel?: string;
  disabled?: boolean;
};

export function EditorWorkspaceNav({ projectName, currentLabel, hasUnsavedEdits = false, onBack, onProjectHome, fileOpen, backLabel, disabled = false }: EditorWorkspaceNavProps) {
  const back = backLabel ?? (fileOpen ? "返回项目文件列表" : "返回项目列表");
  const narrow = fileOpen ? currentLabel : projectName;
  return (
    <div className="editor-workspace-nav">
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} title={back} aria-label={back} disabled={disabled} onClick={onBack}>
        <IconArrowLeft size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      </button>
      <nav aria-label="当前位置" className="editor-workspace-crumbs">
        <span className="editor-crumbs-narrow" title={narrow}>
          {narrow}
        </span>
        <span className="editor-crumbs-wide">
          {fileOpen && onProjectHome ? (
            <button type="button" className="editor-crumb-project" title={`返回项目：${projectName}`} disabled={disabled} onClick={onProjectHome}>
              {projectName}
            </button>
          ) : (
            <span className="editor-crumb-muted">{projectName}</span>
          )}
          <span className="editor-crumb-separator" aria-hidden="true">
            /
          </span>
          {hasUnsavedEdits ? <span className="editor-crumb-unsaved-dot" title="有未保存修改" /> : null}
          <strong className="editor-crumb-current">{currentLabel}</strong>
        </span>
      </nav>
    </div>
  );
}

// Both menus close on a press outside them and on Escape.
function useMenuDismiss(open: boolean, root: RefObject<HTMLElement | null>, close: () => void) {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) closeRef.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open, root]);
}

type MenuItem = { key: string; label: string; disabled: boolean; title?: string; dimmed?: boolean; run: () => void };

function DisclosureMenu(props: { label: string; title?: string; blocked: boolean; open: boolean; setOpen: (open: boolean) => void; items: MenuItem[]; className: string }) {
  const root = useRef<HTMLDivElement | null>(null);
  useMenuDismiss(props.open, root, () => props.setOpen(false));
  return (
    <div ref={root} className={props.blocked ? `${props.className} editor-menu editor-menu-blocked` : `${props.className} editor-menu`}>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-haspopup="menu" aria-expanded={props.open} title={props.title} onClick={() => !props.blocked && props.setOpen(!props.open)}>
        {props.label}
        <IconChevronDown size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
      </button>
      {props.open ? (
        <div className="editor-menu-panel" role="menu" aria-label={props.label}>
          {props.items.map((item) => (
            <button
              key={item.key}
              type="button"
              role="menuitem"
              className={item.dimmed ? "editor-menu-item editor-menu-item-dimmed" : "editor-menu-item"}
              disabled={item.disabled}
              title={item.title}
              onClick={() => {
                props.setOpen(false);
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function exportBlockedTitle(busy: boolean, busyReason: string | null): string | undefined {
  if (!busy) return undefined;
  return isTranscribeBusyReason(busyReason as never) ? "转写进行中，请稍后再导出" : "处理中，请稍后再导出";
}

// Memoised: its props keep their identity while only segment texts change.
export const EditorToolbar = memo(function EditorToolbar({ controller: c, exportKey, hasUnsavedEdits, projectName, currentFileName, onOpenSettings, onOpenAsrSettings, onOpenOnlineSttSettings, onOpenLlmSettings }: EditorToolbarProps) {
  const [importOpen, setImportOpen] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [pendingImport, setPendingImport] = useState<"audio" | "text" | null>(null);
  const transcribing = isTranscribeBusyReason(c.busyReason);
  const importBlocked = c.busy || pendingImport !== null;
  const exportBlocked = c.busy;
  useEffect(() => {
    if (exportBlocked) setExportOpen(false);
  }, [exportBlocked]);

  const runImport = (kind: "audio" | "text", action: () => Promise<unknown>) => {
    setPendingImport(kind);
    action()
      .catch((error: unknown) => c.setError(shellCommandErrorMessage(error)))
      .finally(() => setPendingImport(null));
  };
  const importItems: MenuItem[] = [
    { key: "audio", label: "导入音频", disabled: importBlocked, run: () => runImport("audio", () => c.pickAndImportFileToProject("audio")) },
    transcribing
      ? { key: "text", label: "导入字幕…", disabled: false, dimmed: true, title: "转写进行中，请稍后再导入字幕", run: () => void toast.error("转写进行中，请稍后再导入字幕。") }
      : { key: "text", label: "导入字幕…", disabled: importBlocked, run: () => runImport("text", () => c.pickAndImportFileToProject("text")) },
    { key: "bundle", label: "导入内容包（zip）", disabled: importBlocked, run: () => void c.importProjectBundle() },
  ];
  const exportItem = (key: string, label: string, run: () => unknown): MenuItem => ({ key, label, disabled: exportBlocked, run: () => void run() });
  const exportItems: MenuItem[] = [
    exportItem("txt", "导出 TXT", c.exportTxt),
    exportItem("srt", "导出 SRT", c.exportSrt),
    exportItem("delivery_mode", "定稿模式…", c.openDeliveryMode),
    exportItem("docx_delivery", "交付导出 Word…", c.openDeliveryExport),
    exportItem("bundle", "导出内容包（zip）…", c.exportProjectBundle),
    exportItem("diagnostics", "导出诊断包（zip）", c.exportDiagnosticBundle),
  ];
  const prepStatus = c.prepareModelCancelling ? "正在取消模型准备…" : c.prepareModelBusy ? "模型准备中，可继续编辑" : "";
  const settings = { openLocalAsr: onOpenAsrSettings ?? onOpenSettings, openOnlineStt: onOpenOnlineSttSettings ?? onOpenSettings };
  const settingsTitle = `设置 (${editorShortcutMenuHint("workflow.openSettings")})`;

  return (
    <header className="editor-toolbar">
      <EditorWorkspaceNav
        projectName={projectName}
        currentLabel={currentFileName}
        hasUnsavedEdits={hasUnsavedEdits}
        onBack={c.closeFile}
        onProjectHome={c.closeFile}
        fileOpen={c.currentFileId !== null}
        disabled={c.busy}
      />
      {prepStatus ? <span className="editor-toolbar-status">{prepStatus}</span> : null}
      <div className="editor-toolbar-end">
        <TranscribeTopStatusChips
          source={c.transcribeSource ?? "local"}
          presentation={c.asrPresentation}
          onlineRefresh={c.sttOnlineRuntimeEpoch ?? 0}
          onOpenAsrSettings={onOpenAsrSettings}
          onOpenOnlineSettings={onOpenOnlineSttSettings}
          disabled={c.busy}
          hideWhenReady
        />
        {onOpenLlmSettings ? <LlmTopStatusChip onOpenSettings={onOpenLlmSettings} disabled={c.busy} /> : null}
        <WelcomeActivityBell
          c={c}
          variant="toolbar"
          settings={settings}
          online={resolveEffectiveTranscribeSource(c.transcribeSource ?? "local", c.onlineTranscribeReady) === "online"}
          onStartTranscription={c.requestTranscribe}
        />
        <DisclosureMenu
          className="editor-import-menu"
          label={pendingImport ? "导入中..." : "导入"}
          blocked={importBlocked}
          open={importOpen}
          setOpen={(open) => {
            setImportOpen(open);
            if (open) setExportOpen(false);
          }}
          items={importItems}
        />
        <DisclosureMenu
          className="editor-export-menu"
          label="导出"
          title={exportBlockedTitle(c.busy, c.busyReason)}
          blocked={exportBlocked}
          open={exportOpen}
          setOpen={(open) => {
            setExportOpen(open);
            if (open) setImportOpen(false);
          }}
          items={exportItems}
        />
        <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={c.busy} onClick={() => void c.saveSegments()}>
          保存
        </button>
        <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label="设置" title={settingsTitle} onClick={onOpenSettings}>
          <IconSettings size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        </button>
        <input type="hidden" readOnly value={exportKey} data-export-key="1" />
      </div>
    </header>
  );
});
