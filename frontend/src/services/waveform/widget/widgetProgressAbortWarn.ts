// A console warning filter installed with the waveform widget: drops the widget's progress warning
// about a cancelled fetch and the shell bridge's warning about a callback id lost to a reload,
// tags the text editor's layout-measure warnings, and forwards everything else unchanged.

export function isWidgetAbortError(error: unknown): boolean {
  return (error instanceof DOMException || error instanceof Error) && error.name === "AbortError";
}

const CALLBACK_ID_WARNING = /Couldn't find callback id/i;
const LAYOUT_MEASURE_WARNING = /(Measure loop restarted more than|Viewport failed to stabilize)/;
const EDITOR_TOOLKIT_TAG = "[CodeMirror]";

type Warn = (...args: unknown[]) => void;

export function filterWidgetWarning(original: Warn): Warn {
  return (...args: unknown[]) => {
    if (args.some(isWidgetAbortError)) return;
    const text = args.map((a) => (typeof a === "string" ? a : "")).join(" ");
    if (CALLBACK_ID_WARNING.test(text)) return;
    if (LAYOUT_MEASURE_WARNING.test(text)) return original(EDITOR_TOOLKIT_TAG, ...args);
    original(...args);
  };
}

let installed = false;

export function installWidgetProgressAbortWarnFilter(): void {
  if (installed) return;
  installed = true;
  console.warn = filterWidgetWarning(console.warn.bind(console));
}
