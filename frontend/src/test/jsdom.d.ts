// The jsdom instance of Vitest's jsdom environment (used to move the page to another URL).
declare const jsdom: { reconfigure(options: { url: string }): void };
