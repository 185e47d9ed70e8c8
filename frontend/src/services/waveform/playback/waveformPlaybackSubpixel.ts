// Sub-pixel playback follow: the content moves by a fractional offset between integer scroll writes.
export const PLAYBACK_SUBPIXEL_ENABLED = true;
export const SUBPIXEL_DEBUG_AMPLIFY = 1;
// Largest offset before its integer part moves into the scroll position; the canvases buffer about
// 1.5 viewports, so this stays inside them.
export const CENTER_FOLLOW_RECONCILE_PX = 200;

export const roundHalfUp = (x: number) => Math.floor(x + 0.5);
export const formatShiftPx = (px: number) => `translate3d(${(-px).toFixed(3)}px, 0, 0)`;
