// The one settle window after a seek: the transport's stale-update guard, its no-jump window and the
// playhead's grounding all last this long, so every post-seek guard ends in the same frame.
export const SEEK_SETTLE_WINDOW_MS = 500;
