// Rows of the search panel: options of a list box, the active one named by the input.
import type { ReactNode } from "react";
import type { WelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../../ipc/welcomeSearchApi";
import { formatWelcomeFileMatchLabel, splitWelcomeContentSnippet } from "../../services/welcome/welcomeSearch";
import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";
import { formatMediaTime } from "../../services/text/formatMediaTime";
import { formatWorkspaceFileTime } from "../../services/library/projectFileDisplay";

export const welcomeSearchItemId = (index: number) => `welcome-search-item-${index}`;

export function WelcomeSearchOption(props: { index: number; active: boolean; onActivate: () => void; children: ReactNode }) {
  return (
    <li
      id={welcomeSearchItemId(props.index)}
      role="option"
      aria-selected={props.active}
      className={props.active ? "welcome-search-row welcome-search-row-active" : "welcome-search-row"}
      onClick={props.onActivate}
    >
      {props.children}
    </li>
  );
}

type RowProps<H> = { hit: H; index: number; search: WelcomeSearchController };

export function WelcomeSearchFileHitRow({ hit, index, search }: RowProps<WelcomeFileSearchHit>) {
  return (
    <WelcomeSearchOption index={index} active={search.activeIndex === index} onActivate={() => search.navigateToFileHub(hit)}>
      <span className="welcome-search-row-text">
        <span className="welcome-search-row-title">{hit.file_name}</span>
        <span className="welcome-search-row-meta">
          {`${hit.project_name} · ${formatWelcomeFileMatchLabel(hit.matched_field)} · ${formatWorkspaceFileTime(hit.updated_at_ms)}`}
        </span>
      </span>
      <button
        type="button"
        className={CONTROL_BTN_GHOST_COMPACT}
        onClick={(e) => {
          e.stopPropagation();
          search.openFileFromSearch(hit);
        }}
      >
        打开
      </button>
    </WelcomeSearchOption>
  );
}

export function WelcomeSearchContentHitRow({ hit, index, search }: RowProps<WelcomeContentSearchHit>) {
  const parts = splitWelcomeContentSnippet(hit);
  return (
    <WelcomeSearchOption index={index} active={search.activeIndex === index} onActivate={() => search.navigateToContentHit(hit)}>
      <span className="welcome-search-row-text">
        <span className="welcome-search-row-title welcome-search-snippet">
          {parts.before}
          {parts.match ? <mark className="welcome-search-mark">{parts.match}</mark> : null}
          {parts.after}
        </span>
        <span className="welcome-search-row-meta">{`${hit.project_name} / ${hit.file_name} · ${formatMediaTime(hit.start_sec)}`}</span>
      </span>
    </WelcomeSearchOption>
  );
}
