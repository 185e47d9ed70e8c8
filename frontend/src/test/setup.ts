import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { installUnhandledErrorGuard } from "./unhandledErrors";

// findBy*/waitFor return as soon as the element appears; the long limit only matters on a
// loaded machine, where the first render of a file can take more than the default second.
configure({ asyncUtilTimeout: 10_000 });

installUnhandledErrorGuard();
afterEach(cleanup);
