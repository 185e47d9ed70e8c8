// The zoom bar of the waveform: overview switch, fit to the selected segment, whole file, one step
// out and in, and the file's default scale.
import { IconArrowAutofitWidth, IconBoxMargin, IconLayoutBottombar, IconZoomIn, IconZoomOut, IconZoomReset } from "@tabler/icons-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useWorkbenchToolbarCompact } from "../../hooks/useWorkbenchToolbarCompact";
import { FIT_SELECTION_VIEWPORT_RATIO, PX_PER_SEC_MAX, PX_PER_SEC_MIN, type WaveformZoomLayoutIntent } from "../../services/waveform/viewport/pxPerSec";
import { computeWaveformZoomBarUiState } from "../../services/waveform/viewport/waveformZoomBarState";
import { computeZoomInPxPerSec, computeZoomOutPxPerSec, resolveWaveformZoomSliderRange } from "../../services/waveform/viewport/waveformZoomSlider";

const PCT = `${Math.round(FIT_SELECTION_VIEWPORT_RATIO * 100)}%`;

export const WAVEFORM_ZOOM_BAR_TITLES = {
  fitSelectionNone: "请先在语段列表或波形上选中一条语段",
  fitSelectionActive: `语段适配（已激活）：选中语段约占视口 ${PCT} 宽，并已滚入可见区域`,
  fitSelection: `语段适配：将选中语段缩放到约占视口 ${PCT} 宽，并滚入可见区域`,
  fitAllActive: "整段可见（已激活）：整段音频时间轴已贴满视口宽度",
  fitAll: "整段可见：缩小至整段音频贴满视口宽度（本文件最宽可见）",
  zoomOutAtMin: "已为本文件最宽可见（整段贴满视口）",
  zoomOut: "缩小一级",
  zoomInAtMax: "已为本文件最大缩放",
  zoomIn: "放大一级",
  resetActive: "默认比例（已激活）：当前为本文件编辑默认缩放（标签约 100%）",
  reset: "默认比例：恢复本文件编辑默认（几何中点；±5 步可达最宽/最大）",
  minimapOn: "关闭波形总览条",
  minimapOff: "显示波形总览条",
} as const;

export type WaveformZoomBarProps = {
  disabled: boolean;
  isReady: boolean;
  minimapEnabled?: boolean;
  onToggleMinimap?: () => void;
  pxPerSec: number;
  layoutIntent: WaveformZoomLayoutIntent;
  viewportWidthPx: number;
  durationSec: number;
  selectedStartSec: number | null;
  selectedEndSec: number | null;
  onFitSelection: () => void;
  onFitAll: () => void;
  onResetDefaultZoom: () => void;
  onPxPerSecChange: (pxPerSec: number) => void;
  // Forces the compact layout; otherwise it follows the toolbar's compact width.
  compactLayout?: boolean;
};

type CompactItem = { key: string; label: string; title: string; disabled: boolean; active: boolean; run: () => void };

// The compact layout's "缩放" menu: a floating panel under the button, closed before an item acts.
function WaveformZoomCompactMenu({ items, engaged }: { items: CompactItem[]; engaged: boolean }) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
  return (
    <div ref={rootRef} className="waveform-zoom-compact-menu">
      <button
        type="button"
        className={engaged ? "workbench-overflow-trigger icon-btn-state-active" : "workbench-overflow-trigger"}
        aria-label="缩放菜单"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        缩放
      </button>
      {open ? (
        <div className="waveform-zoom-compact-panel" role="menu">
          {items.map((item) => (
            <button
              key={item.key}
              type="button"
              role="menuitem"
              className={item.active ? "workbench-dropdown-item workbench-dropdown-item-active" : "workbench-dropdown-item"}
              title={item.title}
              disabled={item.disabled}
              onClick={() => {
                setOpen(false);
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

function BarButton(p: { label: string; title: string; disabled: boolean; pressed?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={p.pressed ? "icon-btn waveform-zoom-btn icon-btn-state-active" : "icon-btn waveform-zoom-btn"}
      aria-label={p.label}
      title={p.title}
      aria-pressed={p.pressed}
      disabled={p.disabled}
      onClick={p.onClick}
    >
      {p.children}
    </button>
  );
}

export function WaveformZoomBar(p: WaveformZoomBarProps) {
  const off = p.disabled || !p.isReady;
  const measurable = p.viewportWidthPx > 0 && p.durationSec >= 0.5;
  const range = measurable ? resolveWaveformZoomSliderRange(p.viewportWidthPx, p.durationSec) : { minPxPerSec: PX_PER_SEC_MIN, maxPxPerSec: PX_PER_SEC_MAX };
  const ui = computeWaveformZoomBarUiState({ pxPerSec: p.pxPerSec, viewportWidthPx: p.viewportWidthPx, durationSec: p.durationSec, layoutIntent: p.layoutIntent, range });
  const hasSelection = Number.isFinite(p.selectedStartSec) && Number.isFinite(p.selectedEndSec);
  const t = WAVEFORM_ZOOM_BAR_TITLES;
  const toolbarCompact = useWorkbenchToolbarCompact();
  const compact = p.compactLayout ?? toolbarCompact;
  const fitSelectionTitle = !hasSelection ? t.fitSelectionNone : ui.atFitSelectionZoom ? t.fitSelectionActive : t.fitSelection;
  const stepButtons = (
    <>
      <BarButton label="缩小" title={ui.atMinZoom ? t.zoomOutAtMin : t.zoomOut} disabled={off || ui.atMinZoom} onClick={() => p.onPxPerSecChange(computeZoomOutPxPerSec(p.pxPerSec, range))}>
        <IconZoomOut size={16} aria-hidden="true" />
      </BarButton>
      <BarButton label="放大" title={ui.atMaxZoom ? t.zoomInAtMax : t.zoomIn} disabled={off || ui.atMaxZoom} onClick={() => p.onPxPerSecChange(computeZoomInPxPerSec(p.pxPerSec, range))}>
        <IconZoomIn size={16} aria-hidden="true" />
      </BarButton>
    </>
  );
  if (compact) {
    const items: CompactItem[] = [];
    if (p.onToggleMinimap) {
      const toggle = p.onToggleMinimap;
      items.push({ key: "minimap", label: p.minimapEnabled ? "关闭波形总览" : "波形总览", title: p.minimapEnabled ? t.minimapOn : t.minimapOff, disabled: false, active: Boolean(p.minimapEnabled), run: toggle });
    }
    items.push(
      { key: "fitSelection", label: "适配语段", title: fitSelectionTitle, disabled: off || !hasSelection, active: ui.atFitSelectionZoom, run: p.onFitSelection },
      { key: "fitAll", label: "整段可见", title: ui.atFitAllZoom ? t.fitAllActive : t.fitAll, disabled: off, active: ui.atFitAllZoom, run: p.onFitAll },
      { key: "reset", label: "重置缩放", title: ui.atDefaultZoom ? t.resetActive : t.reset, disabled: off, active: ui.atDefaultZoom, run: p.onResetDefaultZoom },
    );
    const engaged = Boolean(p.minimapEnabled) || ui.atFitAllZoom || ui.atFitSelectionZoom || ui.atDefaultZoom;
    return (
      <div className="waveform-zoom-bar waveform-zoom-bar-compact" role="toolbar" aria-label="波形时间轴缩放">
        <WaveformZoomCompactMenu items={items} engaged={engaged} />
        <span className="waveform-zoom-separator" aria-hidden="true" />
        {stepButtons}
      </div>
    );
  }
  return (
    <div className="waveform-zoom-bar" role="toolbar" aria-label="波形时间轴缩放">
      {p.onToggleMinimap ? (
        <button
          type="button"
          role="switch"
          aria-checked={Boolean(p.minimapEnabled)}
          aria-label="波形总览"
          title={p.minimapEnabled ? t.minimapOn : t.minimapOff}
          className={p.minimapEnabled ? "icon-btn waveform-zoom-btn icon-btn-state-active" : "icon-btn waveform-zoom-btn"}
          onClick={p.onToggleMinimap}
        >
          <IconLayoutBottombar size={16} aria-hidden="true" />
        </button>
      ) : null}
      <BarButton
        label="适配语段"
        title={fitSelectionTitle}
        disabled={off || !hasSelection}
        pressed={ui.atFitSelectionZoom}
        onClick={p.onFitSelection}
      >
        <IconBoxMargin size={16} aria-hidden="true" />
      </BarButton>
      <BarButton label="整段可见" title={ui.atFitAllZoom ? t.fitAllActive : t.fitAll} disabled={off} pressed={ui.atFitAllZoom} onClick={p.onFitAll}>
        <IconArrowAutofitWidth size={16} aria-hidden="true" />
      </BarButton>
      <span className="waveform-zoom-separator" aria-hidden="true" />
      {stepButtons}
      <BarButton label="重置缩放" title={ui.atDefaultZoom ? t.resetActive : t.reset} disabled={off} pressed={ui.atDefaultZoom} onClick={p.onResetDefaultZoom}>
        <IconZoomReset size={16} aria-hidden="true" />
      </BarButton>
    </div>
  );
}
