// Layout constants shared by the welcome, hub and editor views.
export const WORKSPACE_SHELL_LAYOUT = {
  editorToolbarHeight: "3rem",
  statusFooterHeightPx: 30,
  contentMaxWidthPx: 672,
  sidebarWidth: "20rem",
  topBarDropdownWidth: "min(28rem, calc(100vw - 5rem))",
  searchResultsDropdownWidth: "min(18rem, calc(100vw - 5rem))",
  ledgerRowBudgetPx: 56,
  sidebarNavGapPx: 24,
  sidebarNavPaddingXPx: 20,
  navItemMinHeightPx: 36,
  subNavItemMinHeightPx: 32,
  subNavIndentPx: 32,
} as const;

export const SIDEBAR_COLLAPSED_STORAGE_KEY = "kerno.editor-workspace-sidebar-collapsed";
