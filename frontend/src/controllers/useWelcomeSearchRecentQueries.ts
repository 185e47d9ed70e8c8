// The stored recent queries, read again each time the panel opens.
import { useCallback, useEffect, useState } from "react";
import { pushRecentSearchQuery, readRecentSearchQueries } from "../services/welcome/welcomeSearch";

export function useWelcomeSearchRecentQueries(panelOpen: boolean) {
  const [recentQueries, setRecentQueries] = useState<string[]>(readRecentSearchQueries);
  const refreshRecentQueries = useCallback(() => setRecentQueries(readRecentSearchQueries()), []);
  const rememberQuery = useCallback((query: string) => setRecentQueries(pushRecentSearchQuery(query)), []);
  useEffect(() => {
    if (panelOpen) refreshRecentQueries();
  }, [panelOpen, refreshRecentQueries]);
  return { recentQueries, rememberQuery, refreshRecentQueries };
}
