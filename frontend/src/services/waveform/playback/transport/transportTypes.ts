// The vocabulary of playback requests: every click, key, list selection, toolbar button and
// segment play button becomes one transport intent.

export type TransportSource =
  | "segmentTap"
  | "blankTap"
  | "minimap"
  | "keyboardFrame"
  | "keyboardSegment"
  | "list"
  | "doubleClick"
  | "toolbar"
  | "shortcut"
  | "boundLoop"
  | "peaksReload"
  | "seekWithin"
  | "segmentSelect";

export type SelectSegmentSeekPolicy = "segmentStart" | "none" | "pointerTime";

export type TransportIntent =
  | { kind: "seek"; timeSec: number; source: TransportSource; suppressFollow?: boolean }
  | { kind: "playSegment"; idx: number; fromSec?: number; loop?: boolean }
  | { kind: "toggleSegmentPlay" }
  | { kind: "pause" }
  | { kind: "selectSegmentTransport"; idx: number; source: string; seekPolicy: SelectSegmentSeekPolicy; pointerTimeSec?: number };

export type SegmentPlayFromResolution = { kind: "seek"; timeSec: number } | { kind: "resumeSkipSeek" };

export type SegmentRange = { start: number; end: number };
