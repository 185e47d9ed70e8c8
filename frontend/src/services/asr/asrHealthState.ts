// Where the engine health check stands: still checking, answered healthy, or failed.
export type AsrHealthState = "checking" | "ok" | "error";
