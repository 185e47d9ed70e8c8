// Texts of the playhead scroll mode control, shared by the editor toolbar and the preferences page.
export { WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES } from "../waveformPrefs";

export const WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL = "播放头滚屏方式";
