// How this page came to be loaded: after a page that ended without going away (its web process
// crashed or was killed) or normally, and which file the editor had open then. Read once, before the
// workspace renders and changes the stored open file.
import { readOpenEditorFile, type EditorFileTarget } from "../editor/unsavedDraftStore";

// The window's shell loads the page again with this query after its web process ended.
export const WEB_PROCESS_ENDED_QUERY = "after";
export const WEB_PROCESS_ENDED_VALUE = "web-process-ended";
// Set while a page of this tab lives, removed when it goes away: still there at a load, it tells of a
// page that died (a browser tab's renderer crash; the tab's session storage outlives it).
export const PAGE_LIVE_MARKER_KEY = "kerno.page.live.v1";

export type PageStart = { afterUnexpectedEnd: boolean; openFile: EditorFileTarget | null };

let captured: PageStart | null = null;

// Sets or removes the marker; whether it was there before.
function sessionMarker(action: "set" | "remove"): boolean {
  try {
    const had = window.sessionStorage.getItem(PAGE_LIVE_MARKER_KEY) !== null;
    if (action === "set") window.sessionStorage.setItem(PAGE_LIVE_MARKER_KEY, "1");
    else window.sessionStorage.removeItem(PAGE_LIVE_MARKER_KEY);
    return had;
  } catch {
    return false;
  }
}

function takeShellNotice(): boolean {
  const url = new URL(window.location.href);
  if (url.searchParams.get(WEB_PROCESS_ENDED_QUERY) !== WEB_PROCESS_ENDED_VALUE) return false;
  url.searchParams.delete(WEB_PROCESS_ENDED_QUERY);
  window.history.replaceState(window.history.state, "", `${url.pathname}${url.search}${url.hash}`);
  return true;
}

// Called once at start-up.
export function capturePageStart(): PageStart {
  const shellNotice = takeShellNotice();
  const markerLeft = sessionMarker("set");
  const afterUnexpectedEnd = shellNotice || markerLeft;
  const openFile = afterUnexpectedEnd ? readOpenEditorFile() : null;
  captured = { afterUnexpectedEnd, openFile };
  window.addEventListener("pagehide", () => sessionMarker("remove"));
  window.addEventListener("pageshow", () => sessionMarker("set"));
  return captured;
}

export const pageStart = (): PageStart => captured ?? { afterUnexpectedEnd: false, openFile: null };
