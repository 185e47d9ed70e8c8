// A page index kept inside the page count; it returns to the first page whenever the reset key changes.
import { useEffect, useRef, useState } from "react";
import { clampProjectLibraryPage, projectLibraryPageCount } from "../services/library/projectLibraryPagination";

export function useLedgerPage(itemCount: number, pageSize: number, resetKey: unknown) {
  const [page, setPage] = useState(0);
  const pageCount = projectLibraryPageCount(itemCount, pageSize);
  const lastResetKey = useRef(resetKey);
  useEffect(() => {
    if (lastResetKey.current !== resetKey) {
      lastResetKey.current = resetKey;
      setPage(0);
      return;
    }
    setPage((p) => clampProjectLibraryPage(p, pageCount));
  }, [pageCount, resetKey]);
  return { page: clampProjectLibraryPage(page, pageCount), pageCount, setPage };
}
