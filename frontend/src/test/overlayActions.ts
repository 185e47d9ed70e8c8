// Recording stand-ins for the waveform overlay's actions, shared by the gesture and view tests.
import { vi } from "vitest";

export function mockOverlayActions(timeAtClientX: (x: number) => number) {
  return {
    timeAtClientX,
    selectGestureDown: vi.fn((_idx: number, _sessionId: string) => true),
    selectGestureUp: vi.fn(),
    selectWithModifiers: vi.fn(),
    selectIndices: vi.fn(),
    selectedIndices: vi.fn((): number[] => []),
    focusShell: vi.fn(),
    commitBounds: vi.fn(),
    createRange: vi.fn(),
    playSegment: vi.fn(),
    seekBlank: vi.fn(),
    suppressFollow: vi.fn(),
    isMultiSelectActive: vi.fn(() => false),
    clearMultiSelection: vi.fn(),
  };
}
