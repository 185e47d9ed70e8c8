import type { Mock } from "vitest";

type Answer = null | string | number | boolean | readonly unknown[] | { [key: string]: unknown };
export type CommandRoute = Answer | ((args: Record<string, any>) => unknown);

// Answers each command from the table (a value, or a function of the arguments that may throw);
// any other command rejects the way the bridge does.
export function answerCommands(mock: Mock, routes: Record<string, CommandRoute>): void {
  mock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (!(cmd in routes)) throw `Command ${cmd} not found`;
    const route = routes[cmd];
    return typeof route === "function" ? route(args) : route;
  });
}

export const SERVE_URL = "http://127.0.0.1:43117/?token=t";
export const BROWSER_URL = "http://localhost:5173/";
