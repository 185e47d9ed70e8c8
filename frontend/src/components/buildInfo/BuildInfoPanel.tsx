import { use, type ReactNode } from "react";
import folderIcon from "../../assets/icons/folder.svg";
import versionIcon from "../../assets/icons/version.svg";
import type { AppBuildInfo } from "../../ipc/appInfoApi";
import type { BuildInfoResult } from "../../services/startup/buildInfo";
import { DataFolderValue } from "./DataFolderValue";

type Row = { label: string; value: ReactNode; icon?: string };

function buildInfoRows(info: AppBuildInfo): Row[] {
  return [
    { label: "产品名称", value: info.productName },
    { label: "版本", value: info.version, icon: versionIcon },
    { label: "平台", value: `${info.platformOs}-${info.platformArch}` },
    {
      label: "数据目录",
      value: info.appDataRoot ? <DataFolderValue path={info.appDataRoot} /> : "未知",
      icon: folderIcon,
    },
  ];
}

export function BuildInfoPanel({ result }: { result: Promise<BuildInfoResult> }) {
  const outcome = use(result);
  if (!outcome.ok) {
    return (
      <p className="build-info-error" role="alert">
        无法读取构建信息：{outcome.message}
      </p>
    );
  }
  return (
    <dl className="build-info-list">
      {buildInfoRows(outcome.info).map((row) => (
        <div className="build-info-row" key={row.label}>
          <dt>
            {row.icon ? (
              <img className="build-info-icon" src={row.icon} alt="" width={16} height={16} />
            ) : (
              <span className="build-info-icon" />
            )}
            {row.label}
          </dt>
          <dd>{row.value}</dd>
        </div>
      ))}
    </dl>
  );
}
