// Whether the application manages the shipped speech engine: asked once, a failure counts as false.
import { isShellRuntime } from "../../ipc/runtime";
import { asrAppManagesBundledSidecar } from "../../ipc/projectAsrMaintenanceApi";

let answer: boolean | null = null;
let request: Promise<boolean> | null = null;

export function bootstrapShellCapabilities(): Promise<boolean> {
  request ??= asrAppManagesBundledSidecar().then(
    (managed) => (answer = managed === true),
    () => (answer = false),
  );
  return request;
}

export function readShellManagesBundledSidecarSync(): boolean {
  return isShellRuntime() && answer === true;
}

export function resetShellCapabilitiesForTests(): void {
  answer = null;
  request = null;
}
