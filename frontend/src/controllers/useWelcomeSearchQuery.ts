// The typed query, its settled form after 320 ms of quiet, and both searches for the settled form.
import { useCallback, useEffect, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { welcomeSearchContent, welcomeSearchFiles, type WelcomeContentSearchHit, type WelcomeFileSearchHit } from "../ipc/welcomeSearchApi";
import { SEARCH_DEBOUNCE_MS } from "../services/welcome/welcomeSearch";

export function useWelcomeSearchQuery() {
  const [query, setQueryText] = useState("");
  const [debouncedQuery, setDebouncedQuery] = useState("");
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [fileResults, setFileResults] = useState<WelcomeFileSearchHit[]>([]);
  const [contentResults, setContentResults] = useState<WelcomeContentSearchHit[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const setQuery = useCallback((text: string) => {
    setQueryText(text);
    stopTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      setDebouncedQuery(text.trim());
    }, SEARCH_DEBOUNCE_MS);
  }, []);

  const resetQuery = useCallback(() => {
    stopTimer();
    setQueryText("");
    setDebouncedQuery("");
  }, []);

  useEffect(() => stopTimer, []);

  useEffect(() => {
    const seq = ++searchSeq.current;
    if (debouncedQuery === "") {
      setFileResults([]);
      setContentResults([]);
      setLoading(false);
      setError("");
      return;
    }
    setLoading(true);
    setError("");
    Promise.all([welcomeSearchFiles(debouncedQuery), welcomeSearchContent(debouncedQuery)]).then(
      ([files, content]) => {
        if (seq !== searchSeq.current) return;
        setFileResults(files);
        setContentResults(content);
        setLoading(false);
      },
      (failure: unknown) => {
        if (seq !== searchSeq.current) return;
        setError(shellCommandErrorMessage(failure));
        setFileResults([]);
        setContentResults([]);
        setLoading(false);
      },
    );
  }, [debouncedQuery]);

  return { query, setQuery, debouncedQuery, loading, error, fileResults, contentResults, resetQuery };
}
