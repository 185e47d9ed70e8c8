// Loads of a file for the editor, in the order the user asked for them. A load may be asked for early
// (while the project it belongs to is still loading); each request takes a ticket when it is made,
// and only the newest request may reach the editor, so a slow answer for a file the user has since
// left is dropped instead of shown. Not the editor's open itself: that is useProjectEditorState.
import type { FileDetail } from "../../ipc/projectTypes";

export type FileLoadRequest = {
  readonly fileId: string;
  readonly ticket: number;
  readonly detail: Promise<FileDetail>;
};

export type FileLoadRequests = {
  request: (fileId: string) => FileLoadRequest;
  isNewest: (request: FileLoadRequest) => boolean;
};

export function createFileLoadRequests(load: (fileId: string) => Promise<FileDetail>): FileLoadRequests {
  let newest = 0;
  return {
    request: (fileId) => {
      const detail = load(fileId);
      // A request that is never opened (its project failed to load) must not leave a stray
      // rejection; whoever opens it still hears the failure from `detail`.
      detail.catch(() => undefined);
      return { fileId, ticket: ++newest, detail };
    },
    isNewest: (request) => request.ticket === newest,
  };
}
