import { useState, useSyncExternalStore } from "react";
import {
  getOfficeAccentColorSnapshot,
  getOfficeShellThemeSnapshot,
  applyOfficeAccentColor,
  applyOfficeShellTheme,
  OFFICE_SHELL_THEME_PRESETS,
  resetOfficeAccentColor,
  subscribeOfficeAccentTheme,
  subscribeOfficeShellTheme,
  type OfficeShellThemeId,
} from "../../services/theme/officeTheme";
import { isBrandAccentHex } from "../../services/theme/accentRamp";
import { applyUiDisplayScale, getUiDisplayScaleSnapshot, subscribeUiDisplayScale, UI_DISPLAY_SCALES } from "../../services/theme/uiDisplayScale";
import { CONTROL_BTN_SECONDARY, CONTROL_TEXT_INPUT } from "../../services/theme/styleConstants";
import {
  readGlobalPlaybackRate,
  readPlaybackScrollFollow,
  readTabAdvanceLoop,
  readTranscriptFontPx,
  readTranscriptPlaybackFollow,
  readWaveformHeightPx,
  readWaveformMinimap,
  resetStoredEditorLayoutDefaults,
  subscribeWaveformPrefs,
  TRANSCRIPT_FONT_PX,
  WAVEFORM_HEIGHT_PX,
  WAVEFORM_PLAYBACK_RATE_PRESETS,
  WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES,
  writeGlobalPlaybackRate,
  writePlaybackScrollFollow,
  writeTabAdvanceLoop,
  writeTranscriptFontPx,
  writeTranscriptPlaybackFollow,
  writeWaveformHeightPx,
  writeWaveformMinimap,
  clampWhole,
} from "../../services/waveform/waveformPrefs";
import { CspLayout } from "../csp/CspLayout";
import { EnvLibraryLocationSection } from "./EnvLibraryLocationSection";
import { EnvPanelSelect } from "./EnvPanelSelect";
import { EnvPrefGroupShell, EnvPrefRow, EnvPrefSwitchRow } from "./EnvPrefBlocks";

const SCALE_OPTIONS = UI_DISPLAY_SCALES.map((scale) => ({ value: String(scale), label: `${Math.round(scale * 100)}%` }));
const RATE_OPTIONS = WAVEFORM_PLAYBACK_RATE_PRESETS.map((rate) => ({ value: String(rate), label: `${rate}x` }));
const FONT_OPTIONS = Array.from({ length: TRANSCRIPT_FONT_PX.max - TRANSCRIPT_FONT_PX.min + 1 }, (_, i) => {
  const px = TRANSCRIPT_FONT_PX.min + i;
  return { value: String(px), label: `${px} px` };
});
const THEME_OPTIONS = OFFICE_SHELL_THEME_PRESETS.map((preset) => ({
  value: preset.id,
  label: preset.label,
  preview: (
    <CspLayout
      as="span"
      className="env-theme-preview"
      aria-hidden="true"
      layout={{ background: `linear-gradient(${preset.previewTop} 0 40%, ${preset.previewBody} 40% 100%)` }}
    />
  ),
}));

function useStored<T>(subscribe: (listener: () => void) => () => void, read: () => T): T {
  return useSyncExternalStore(subscribe, read, read);
}

function WaveformHeightField() {
  const stored = useStored(subscribeWaveformPrefs, readWaveformHeightPx);
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    const value = draft === null || draft.trim() === "" ? Number.NaN : Number(draft);
    if (Number.isFinite(value)) writeWaveformHeightPx(clampWhole(value, WAVEFORM_HEIGHT_PX));
    setDraft(null);
  };
  return (
    <input
      type="text"
      inputMode="numeric"
      aria-label="波形高度"
      className={`${CONTROL_TEXT_INPUT} env-number-input`}
      value={draft ?? String(stored)}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === "Enter") commit();
      }}
    />
  );
}

function AppearanceGroup() {
  const theme = useStored(subscribeOfficeShellTheme, getOfficeShellThemeSnapshot);
  const accent = useStored(subscribeOfficeAccentTheme, getOfficeAccentColorSnapshot);
  const scale = useStored(subscribeUiDisplayScale, getUiDisplayScaleSnapshot);
  return (
    <EnvPrefGroupShell title="外观" description="界面主题、强调色与界面缩放；变更后立即生效。">
      <EnvPrefRow label="界面主题">
        <EnvPanelSelect label="界面主题" value={theme} options={THEME_OPTIONS} onChange={(id: OfficeShellThemeId) => applyOfficeShellTheme(id)} />
      </EnvPrefRow>
      <EnvPrefRow label="主题色">
        <input type="color" aria-label="主题色" className="env-color-well" value={accent} onChange={(event) => applyOfficeAccentColor(event.target.value)} />
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={isBrandAccentHex(accent)} onClick={resetOfficeAccentColor}>
          重置
        </button>
      </EnvPrefRow>
      <EnvPrefRow label="界面缩放" hint="当前为最小基准；放大后字号、按钮与间距一并适配（与下方「语段正文字号」无关）。">
        <EnvPanelSelect label="界面缩放" value={String(scale)} options={SCALE_OPTIONS} onChange={(v) => applyUiDisplayScale(Number(v))} />
      </EnvPrefRow>
    </EnvPrefGroupShell>
  );
}

function TranscribeWaveformGroup() {
  const loop = useStored(subscribeWaveformPrefs, readTabAdvanceLoop);
  const minimap = useStored(subscribeWaveformPrefs, readWaveformMinimap);
  const follow = useStored(subscribeWaveformPrefs, readTranscriptPlaybackFollow);
  const scrollFollow = useStored(subscribeWaveformPrefs, readPlaybackScrollFollow);
  const rate = useStored(subscribeWaveformPrefs, readGlobalPlaybackRate);
  const fontPx = useStored(subscribeWaveformPrefs, readTranscriptFontPx);
  return (
    <EnvPrefGroupShell
      title="转写与波形"
      description="与转写页工具条共用同一偏好；语段字体族等仍可在编辑器右键调整，语段高度可在悬停语段行底缘拖拽。"
    >
      <EnvPrefSwitchRow
        label="跳段后 loop 播新语段"
        hint="在语段正文按 Enter 一校、Ctrl + Enter 定稿或 Tab 跳到下一段后，自动 loop 播放新语段（默认关）。"
        checked={loop}
        onChange={writeTabAdvanceLoop}
      />
      <EnvPrefSwitchRow label="显示波形总览条" hint="主波形下方的 minimap 缩略导航。" checked={minimap} onChange={writeWaveformMinimap} />
      <EnvPrefSwitchRow
        label="文稿跟随播放"
        hint="播放时弱高亮当前播出语段并自动滚入视口；不改变选中。正在编辑或点选其他语段时暂停跟滚。"
        checked={follow}
        onChange={writeTranscriptPlaybackFollow}
      />
      <div className="env-pref-row env-pref-row-stacked" role="radiogroup" aria-label="播放头滚屏">
        <span className="env-pref-row-label">播放头滚屏</span>
        <div className="env-radio-cards">
          {WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES.map((mode) => (
            <button
              key={mode.id}
              type="button"
              role="radio"
              aria-checked={scrollFollow === mode.id}
              className={scrollFollow === mode.id ? "env-radio-card env-radio-card-on" : "env-radio-card"}
              onClick={() => writePlaybackScrollFollow(mode.id)}
            >
              <span className="env-pref-row-label">{mode.label}</span>
              <span className="env-note">{mode.hint}</span>
            </button>
          ))}
        </div>
      </div>
      <EnvPrefRow label="默认播放速度">
        <EnvPanelSelect label="默认播放速度" value={String(rate)} options={RATE_OPTIONS} onChange={(v) => writeGlobalPlaybackRate(Number(v))} />
      </EnvPrefRow>
      <EnvPrefRow label="语段正文字号">
        <EnvPanelSelect label="语段正文字号" value={String(fontPx)} options={FONT_OPTIONS} onChange={(v) => writeTranscriptFontPx(Number(v))} />
      </EnvPrefRow>
      <EnvPrefRow label={`波形高度（${WAVEFORM_HEIGHT_PX.min}–${WAVEFORM_HEIGHT_PX.max}）`}>
        <WaveformHeightField />
      </EnvPrefRow>
      <div className="env-button-row">
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={resetStoredEditorLayoutDefaults}>
          恢复字号与波形高度默认
        </button>
      </div>
    </EnvPrefGroupShell>
  );
}

// The "偏好设置" page; the library location is its last group.
export function EnvPreferencesPanel() {
  return (
    <div className="env-page">
      <h2 className="type-display env-page-title">偏好设置</h2>
      <AppearanceGroup />
      <TranscribeWaveformGroup />
      <EnvLibraryLocationSection />
    </div>
  );
}
