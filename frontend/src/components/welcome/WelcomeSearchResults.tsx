// The search panel: scope chips, then loading, error, recent queries or the hits.
import { useEffect, useRef, type ReactNode } from "react";
import type { WelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import type { WelcomeSearchScope } from "../../services/welcome/welcomeSearch";
import { WelcomeSearchContentHitRow, WelcomeSearchFileHitRow, WelcomeSearchOption } from "./WelcomeSearchHitRows";

const SCOPE_CHIPS: { scope: WelcomeSearchScope; label: string }[] = [
  { scope: "all", label: "全部" },
  { scope: "file", label: "仅文件" },
  { scope: "content", label: "仅正文" },
];

type Props = { search: WelcomeSearchController; disabled: boolean };

export function WelcomeSearchScopeChips({ search, disabled }: Props) {
  return (
    <div className="welcome-search-chips" role="group" aria-label="结果筛选">
      {SCOPE_CHIPS.map((chip) => (
        <button
          key={chip.scope}
          type="button"
          className="welcome-search-chip"
          aria-pressed={search.scope === chip.scope}
          disabled={disabled}
          onClick={() => search.setScope(chip.scope)}
        >
          {chip.label}
        </button>
      ))}
    </div>
  );
}

export function WelcomeSearchEmptyQueryState({ search }: Props) {
  if (search.recentQueries.length === 0) return <p className="welcome-search-note">输入关键词，同时搜索文件名与转写正文</p>;
  return (
    <>
      <h3 className="welcome-search-heading">最近搜索</h3>
      <ul className="welcome-search-list" role="listbox" aria-label="最近搜索">
        {search.recentQueries.map((query, index) => (
          <WelcomeSearchOption key={query} index={index} active={search.activeIndex === index} onActivate={() => search.activateNavItem({ type: "recent-query", query })}>
            <span className="welcome-search-row-title">{query}</span>
          </WelcomeSearchOption>
        ))}
      </ul>
    </>
  );
}

export function WelcomeSearchQueryResultsState({ search }: Props) {
  const { shown } = search;
  const showsFiles = search.scope !== "content";
  const showsContent = search.scope !== "file";
  if (shown.files.length === 0 && shown.content.length === 0) {
    return (
      <>
        {showsFiles ? <p className="welcome-search-note">无匹配项目或文件</p> : null}
        {showsContent ? <p className="welcome-search-note">无匹配语段</p> : null}
      </>
    );
  }
  const section = (heading: string, rows: ReactNode[], none: string) => (
    <>
      <h3 className="welcome-search-heading">{heading}</h3>
      {rows.length === 0 ? (
        <p className="welcome-search-note">{none}</p>
      ) : (
        <ul className="welcome-search-list" role="listbox" aria-label={heading}>
          {rows}
        </ul>
      )}
    </>
  );
  const fileRows = shown.files.map((hit, index) => (
    <WelcomeSearchFileHitRow key={hit.file_id} hit={hit} index={index} search={search} />
  ));
  const contentRows = shown.content.map((hit, i) => (
    <WelcomeSearchContentHitRow key={`${hit.file_id}:${hit.segment_idx}`} hit={hit} index={shown.files.length + i} search={search} />
  ));
  return (
    <>
      {showsFiles ? section("文件", fileRows, "无文件名或元信息匹配") : null}
      {showsContent ? section("转写正文", contentRows, "无正文匹配") : null}
    </>
  );
}

function panelBody(props: Props): ReactNode {
  const { search } = props;
  if (search.loading) return <p className="welcome-search-note">搜索中...</p>;
  if (search.error) return <p className="welcome-search-note welcome-search-error">{search.error}</p>;
  if (search.queryEmpty) return <WelcomeSearchEmptyQueryState {...props} />;
  return <WelcomeSearchQueryResultsState {...props} />;
}

export function WelcomeSearchResults(props: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const { loading } = props.search;
  // In a short window the page scrolls just enough for the whole panel to show.
  useEffect(() => {
    if (!loading) panel.current?.scrollIntoView?.({ block: "nearest" });
  }, [loading]);
  return (
    <div
      ref={panel}
      id="welcome-search-panel"
      className="welcome-search-panel"
      role="region"
      aria-label="搜索结果"
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="welcome-search-panel-header">
        <WelcomeSearchScopeChips {...props} />
        <span className="welcome-search-hint">Tab 切换筛选</span>
      </div>
      <div className="welcome-search-panel-body">{panelBody(props)}</div>
    </div>
  );
}
