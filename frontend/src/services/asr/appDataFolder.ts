// The app data folder (the engine's model cache lives in it), opened in the file manager.
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { openAppDataFolder } from "../../ipc/projectAsrMaintenanceApi";
import { showToast } from "../ui/toast";

/** Opens the folder; a failure shows as an error toast. */
export async function openAppDataFolderOrShowError(): Promise<void> {
  await openAppDataFolder().catch((error: unknown) => showToast({ variant: "error", message: shellCommandErrorMessage(error) }));
}
