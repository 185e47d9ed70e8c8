// The library search: an input whose panel lists recent queries or the hits of both searches.
import type { WelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import { CONTROL_TEXT_INPUT_COMPACT } from "../../services/theme/styleConstants";
import { requestCloseActivityInbox } from "../../services/ui/activityInboxEvents";
import { welcomeSearchItemId } from "./WelcomeSearchHitRows";
import { WelcomeSearchResults } from "./WelcomeSearchResults";

export type WelcomeSearchFieldProps = { search: WelcomeSearchController; disabled: boolean; inputClassName?: string };

export function WelcomeSearchField({ search, disabled, inputClassName }: WelcomeSearchFieldProps) {
  return (
    <div ref={search.searchRootRef} className="welcome-search">
      <input
        type="search"
        className={[CONTROL_TEXT_INPUT_COMPACT, "welcome-search-input", inputClassName].filter(Boolean).join(" ")}
        placeholder="搜索文件与转写内容…"
        aria-label="搜索文件与转写内容"
        aria-controls="welcome-search-panel"
        aria-expanded={search.showPanel}
        aria-activedescendant={search.activeIndex >= 0 ? welcomeSearchItemId(search.activeIndex) : undefined}
        autoComplete="off"
        disabled={disabled}
        value={search.query}
        onFocus={() => {
          requestCloseActivityInbox();
          search.setOpen(true);
        }}
        onChange={(e) => {
          search.setQuery(e.target.value);
          search.setOpen(true);
        }}
        onKeyDown={search.handleInputKeyDown}
      />
      {search.showPanel && !disabled ? <WelcomeSearchResults search={search} disabled={disabled} /> : null}
    </div>
  );
}
