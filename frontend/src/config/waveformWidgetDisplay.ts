// How the waveform widget draws when it must draw at all, and the rate it decodes audio at itself.
export const WAVEFORM_WIDGET_BAR_DISPLAY = { barWidth: 2, barGap: 1, barRadius: 2, barHeight: 0.88 } as const;
export const WAVEFORM_DECODE_SAMPLE_RATE = 8000;
