import { useState, type MouseEvent } from "react";
import { openAppDataFolder } from "../../ipc/projectAsrMaintenanceApi";
import { toast } from "../../services/ui/toast";
import { copyText } from "../../utils/clipboard";
import { SegmentContextMenu, type ContextMenuItem } from "../contextMenu/SegmentContextMenu";

const MENU_ITEMS: ContextMenuItem[] = [
  { key: "copy", label: "复制路径" },
  { key: "open", label: "打开数据目录" },
];

// The data folder with its context menu: copy the path, or open the folder in the file manager.
export function DataFolderValue({ path }: { path: string }) {
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);

  const onSelect = (key: string) => {
    if (key === "copy") {
      copyText(path).then(() => toast.success("已复制数据目录路径"), toast.errorFromUnknown);
    } else if (key === "open") {
      openAppDataFolder().catch(toast.errorFromUnknown);
    }
  };

  return (
    <>
      <span
        className="build-info-path"
        tabIndex={0}
        onContextMenu={(event: MouseEvent) => {
          event.preventDefault();
          setMenuAt({ x: event.clientX, y: event.clientY });
        }}
      >
        {path}
      </span>
      {menuAt ? (
        <SegmentContextMenu x={menuAt.x} y={menuAt.y} items={MENU_ITEMS} onSelect={onSelect} onClose={() => setMenuAt(null)} />
      ) : null}
    </>
  );
}
