import { useEffect, useState, type ComponentType } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { useOnlineSttEnvNavTone } from "../../controllers/useOnlineSttEnvNavTone";
import { EnvOnlineSttPanel } from "../envOnlineStt/EnvOnlineSttPanel";
import { EnvLocalAsrPanel, type EnvLocalAsrPanelSource } from "../envLocalAsr/EnvLocalAsrPanel";
import { EnvLlmConfigPanel } from "../llm/EnvLlmConfigPanel";
import { EnvAboutPanel } from "./EnvAboutPanel";
import { EnvEditorShortcutsPanel } from "./EnvEditorShortcutsPanel";
import { ENV_NAV_ITEMS, isEnvCompactWidth, resolveEnvironmentFocusSection, type EnvFocusCounters, type EnvNavId } from "../../services/env/envNav";
import { EnvPreferencesPanel } from "./EnvPreferencesPanel";
import { EnvProfileActions } from "./EnvProfileActions";
import { EnvQualityPanel } from "./EnvQualityPanel";

// The pages that exist in this build; a page may take the workspace's busy flag.
const ENV_PAGES: Partial<Record<EnvNavId, ComponentType<{ busy?: boolean }>>> = {
  "online-stt": EnvOnlineSttPanel,
  llm: EnvLlmConfigPanel,
  preferences: EnvPreferencesPanel,
  shortcuts: EnvEditorShortcutsPanel,
  profile: EnvProfileActions,
  quality: EnvQualityPanel,
  about: EnvAboutPanel,
};

// `localAsr`: the workspace's engine fields; the page "本机 ASR" exists when they are given.
export type EnvironmentPanelProps = EnvFocusCounters & { localAsr?: EnvLocalAsrPanelSource };

function useCompactWidth(): [(node: HTMLElement | null) => void, boolean] {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const [compact, setCompact] = useState(false);
  useEffect(() => {
    if (!node) return;
    const measure = () => setCompact(isEnvCompactWidth(node.getBoundingClientRect().width));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [node]);
  return [setNode, compact];
}

export function EnvironmentPanel(props: EnvironmentPanelProps) {
  const { localAsr } = props;
  const hasPage = (id: EnvNavId) => Boolean(ENV_PAGES[id]) || (id === "local-asr" && localAsr !== undefined);
  const items = ENV_NAV_ITEMS.filter((item) => hasPage(item.id));
  const [page, setPage] = useState<EnvNavId>(() => items[0].id);
  const [rootRef, compact] = useCompactWidth();
  const { focusLocalAsrSeq, focusOnlineSttSeq, focusLlmSeq } = props;

  useEffect(() => {
    const requested = resolveEnvironmentFocusSection({ focusLocalAsrSeq, focusOnlineSttSeq, focusLlmSeq });
    if (requested && hasPage(requested)) setPage(requested);
  }, [focusLocalAsrSeq, focusOnlineSttSeq, focusLlmSeq]);

  const Page = ENV_PAGES[page];
  const onlineSttTone = useOnlineSttEnvNavTone(0);
  const tones: Partial<Record<EnvNavId, string>> = { "local-asr": localAsr?.asrPresentation.tone, "online-stt": onlineSttTone };
  const top = items.filter((item) => item.id !== "about");
  const about = items.find((item) => item.id === "about");
  const navButton = (item: (typeof items)[number]) => {
    const Icon = item.icon;
    return (
      <button
        key={item.id}
        type="button"
        className={item.id === page ? "env-nav-item env-nav-item-active" : "env-nav-item"}
        aria-current={item.id === page ? "page" : undefined}
        onClick={() => setPage(item.id)}
      >
        <Icon size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
        <span className="env-nav-text">
          <span className="env-nav-label">{item.label}</span>
          <span className="env-nav-caption">{item.caption}</span>
        </span>
        {tones[item.id] ? <span className={`status-dot env-nav-status-dot status-tone-${tones[item.id]}`} data-tone={tones[item.id]} aria-hidden="true" /> : null}
      </button>
    );
  };

  return (
    <div ref={rootRef} className={compact ? "env-panel env-panel-compact" : "env-panel"}>
      <nav className="env-nav" aria-label="设置导航">
        <div className="env-nav-list">{top.map(navButton)}</div>
        {about ? <div className="env-nav-bottom">{navButton(about)}</div> : null}
      </nav>
      <div className="env-content">
        <div className="env-content-inner">{page === "local-asr" && localAsr ? <EnvLocalAsrPanel c={localAsr} /> : Page ? <Page busy={localAsr?.busy ?? false} /> : null}</div>
      </div>
    </div>
  );
}
